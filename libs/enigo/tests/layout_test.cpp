#include "fixture.h"

namespace enigo_test {
namespace {

using enigo::Key;

tis::testing::Source source(std::string id, const tis::testing::Layout& layout) {
    return tis::testing::Source{std::move(id), tis::testing::encode(layout)};
}
void use(const tis::testing::Source& s) {
    tis::testing::set_current_sources(s, s, s);
}
tis::testing::KeyEntry typed(std::initializer_list<char16_t> units) {
    tis::testing::KeyEntry e;
    e.length = static_cast<std::uint8_t>(units.size());
    std::size_t i = 0;
    for (char16_t u : units) e.units[i++] = u;
    return e;
}

TEST_F(InjectionTest, CharactersOnTheCurrentLayout) {
    const auto us = source("com.apple.keylayout.US", tis::testing::us_ansi());
    const auto russian = source("com.apple.keylayout.Russian", tis::testing::without_a());
    const struct {
        const char* what;
        tis::testing::Source current;
        char32_t c;
        std::uint16_t code;
    } cases[] = {
        {"'a' on US", us, U'a', 0},
        {"'a' where no key types it: the built-in table", russian, U'a', 0},
        {"'A' is not typed unshifted", us, U'A', enigo::kNoKeyCode},
        {"a Cyrillic letter of that layout", russian, U'\u0430', 3},
        {"'q' on US", us, U'q', 12},
    };
    for (const auto& c : cases) {
        use(c.current);
        auto enigo = enigo::Enigo::create();
        EXPECT_EQ(impl::key_to_keycode(enigo, Key::from_layout(c.c)), c.code) << c.what;
    }
    EXPECT_EQ(tis::testing::live_input_sources(), 0u);
}

TEST_F(InjectionTest, DigitsAndFourSymbolsNeverAskTheLayout) {
    // A layout where every key types '5' would otherwise win.
    tis::testing::Layout fives{};
    for (auto& e : fives) e = typed({u'5'});
    use(source("fives", fives));
    auto enigo = enigo::Enigo::create();
    for (const auto& [c, code] : std::vector<std::pair<char32_t, std::uint16_t>>{
             {U'5', 23}, {U'0', 29}, {U'9', 25}, {U'-', 27}, {U'.', 47}, {U'/', 44}, {U'=', 24}}) {
        EXPECT_EQ(impl::key_to_keycode(enigo, Key::from_layout(c)), code);
    }
    EXPECT_TRUE(tis::testing::translate_calls().empty());
    EXPECT_EQ(map_builds(), 0u);
}

TEST_F(InjectionTest, OneMapPerSourceKeptAcrossSwitches) {
    const auto us = source("com.apple.keylayout.US", tis::testing::us_ansi());
    const auto russian = source("com.apple.keylayout.Russian", tis::testing::without_a());
    tis::testing::set_keyboard_type(44);
    auto enigo = enigo::Enigo::create();
    log.clear();
    use(us);
    impl::key_up(enigo, Key::from_layout(U'q'));
    impl::key_up(enigo, Key::from_layout(U'w'));
    EXPECT_EQ(infos(), std::vector<std::string>{"Create keyboard map for com.apple.keylayout.US"});
    use(russian);
    impl::key_up(enigo, Key::from_layout(U'\u0444'));
    use(us);
    impl::key_up(enigo, Key::from_layout(U'e'));
    EXPECT_EQ(map_builds(), 2u);
    EXPECT_EQ(enigo.layout_cache.size(), 2u);
    ASSERT_EQ(cg::testing::posted().size(), 4u);
    EXPECT_EQ(posted_code(0), 12);
    EXPECT_EQ(posted_code(1), 13);
    EXPECT_EQ(posted_code(2), 0);
    EXPECT_EQ(posted_code(3), 14);
    // Two maps of 128 key codes each, asked the way a display of the keys is.
    const auto calls = tis::testing::translate_calls();
    ASSERT_EQ(calls.size(), 256u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.key_action, tis::kUCKeyActionDisplay);
        EXPECT_EQ(call.modifiers, 0u);
        EXPECT_EQ(call.keyboard_type, 44u);
        EXPECT_EQ(call.options, 0x80000000u);
    }
    EXPECT_EQ(calls.front().key_code, 0);
    EXPECT_EQ(calls[127].key_code, 127);
}

TEST_F(InjectionTest, SourcesAreTriedInOrderAndReleased) {
    const auto us = source("us", tis::testing::us_ansi());
    tis::testing::Layout q_first = tis::testing::us_ansi();
    q_first[0] = typed({u'q'});
    q_first[12] = typed({u'a'});
    const auto swapped = source("swapped", q_first);
    const tis::testing::Source no_data{"no-data", std::nullopt};
    const struct {
        const char* what;
        std::optional<tis::testing::Source> keyboard, layout, ascii;
        std::uint16_t q;
    } cases[] = {
        {"keyboard source", swapped, us, us, 0},
        {"keyboard source without data: the layout source", no_data, swapped, us, 0},
        {"none, then the ASCII-capable source", std::nullopt, no_data, swapped, 0},
        {"no layout data anywhere: built-in", no_data, std::nullopt, no_data, 12},
        {"an id that is not UTF-8: built-in", tis::testing::Source{"bad\xff", swapped.layout_data}, us, us, 12},
        {"an id of 255 bytes does not fit: built-in", tis::testing::Source{std::string(255, 'x'), swapped.layout_data},
         us, us, 12},
        {"an id of 254 bytes fits", tis::testing::Source{std::string(254, 'x'), swapped.layout_data}, us, us, 0},
        {"empty layout data: built-in", tis::testing::Source{"empty", std::vector<std::uint8_t>{}}, us, us, 12},
    };
    for (const auto& c : cases) {
        tis::testing::set_current_sources(c.keyboard, c.layout, c.ascii);
        auto enigo = enigo::Enigo::create();
        EXPECT_EQ(impl::char_to_keycode(enigo, U'q'), c.q) << c.what;
        EXPECT_EQ(tis::testing::live_input_sources(), 0u) << c.what;
    }
}

TEST_F(InjectionTest, KeyboardMapSkipsEmptyAndBadTextAndKeepsTheLastCode) {
    tis::testing::Layout l{};
    l[1] = typed({u'x'});
    l[2] = typed({u'x'});                             // a later code wins
    l[3] = typed({0xD800});                           // a lone surrogate is skipped
    l[4] = typed({0xD83D, 0xDE00});                   // a pair is one character
    l[5] = typed({u'k', u'l', u'm', u'n'});           // four units: the first character
    l[6] = typed({0xDC00, u'z'});                     // bad text as a whole is skipped
    l[10].dead = true;                                // a dead key types nothing ...
    l[10].units[0] = u'\u00b4';
    l[11] = typed({u'e'});                            // ... and the next key its accent first
    const auto bytes = tis::testing::encode(l);
    const auto map = impl::create_keyboard_map(reinterpret_cast<const tis::UCKeyboardLayout*>(bytes.data()), "test");
    const std::map<char32_t, std::uint16_t> expected = {
        {U'x', 2}, {U'\U0001F600', 4}, {U'k', 5}, {U'\u00b4', 11},
    };
    EXPECT_EQ(map, expected);
    EXPECT_EQ(infos(), std::vector<std::string>{"Create keyboard map for test"});
}

}  // namespace
}  // namespace enigo_test
