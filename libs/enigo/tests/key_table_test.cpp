#include <map>
#include <set>

#include "fixture.h"

namespace enigo_test {
namespace {

using enigo::Key;

// The key codes written out by name, apart from the code's table.
const std::map<std::string_view, std::uint16_t> kExpectedCodes = {
    {"Alt", 58}, {"Option", 58}, {"RightAlt", 61}, {"Command", 55}, {"Meta", 55}, {"Super", 55},
    {"Windows", 55}, {"RWin", 54}, {"Control", 59}, {"RightControl", 62}, {"Shift", 56}, {"RightShift", 60},
    {"CapsLock", 57}, {"Backspace", 51}, {"Delete", 117}, {"Return", 36}, {"Tab", 48}, {"Space", 49},
    {"Escape", 53}, {"Home", 115}, {"End", 119}, {"PageUp", 116}, {"PageDown", 121}, {"LeftArrow", 123},
    {"RightArrow", 124}, {"DownArrow", 125}, {"UpArrow", 126}, {"F1", 122}, {"F2", 120}, {"F3", 99},
    {"F4", 118}, {"F5", 96}, {"F6", 97}, {"F7", 98}, {"F8", 100}, {"F9", 101}, {"F10", 109}, {"F11", 103},
    {"F12", 111}, {"Numpad0", 82}, {"Numpad1", 83}, {"Numpad2", 84}, {"Numpad3", 85}, {"Numpad4", 86},
    {"Numpad5", 87}, {"Numpad6", 88}, {"Numpad7", 89}, {"Numpad8", 91}, {"Numpad9", 92}, {"Multiply", 67},
    {"Add", 69}, {"Subtract", 78}, {"Decimal", 65}, {"Divide", 75}, {"Equals", 81}, {"NumpadEnter", 76},
    {"Clear", 71}, {"NumLock", 71}, {"Snapshot", 105}, {"Help", 114}, {"VolumeUp", 72}, {"VolumeDown", 73},
    {"Mute", 74},
};
const std::set<std::string_view> kWithoutCode = {
    "Cancel", "Pause", "Kana", "Hangul", "Junja", "Final", "Hanja", "Kanji", "Convert",
    "Select", "Print", "Execute", "Insert", "Sleep", "Separator", "Scroll", "Apps",
};

TEST_F(InjectionTest, EveryNamedKeyHasItsCode) {
    auto enigo = enigo::Enigo::create();
    ASSERT_EQ(kExpectedCodes.size() + kWithoutCode.size(), 80u);
    for (std::uint8_t i = 0; i < Key::layout; ++i) {
        const std::string_view name = enigo::kKeyNames[i];
        const auto code = impl::key_to_keycode(enigo, Key::named(i));
        if (kWithoutCode.contains(name)) {
            EXPECT_EQ(code, enigo::kNoKeyCode) << name;
        } else {
            ASSERT_TRUE(kExpectedCodes.contains(name)) << name;
            EXPECT_EQ(code, kExpectedCodes.at(name)) << name;
        }
    }
    EXPECT_EQ(impl::key_to_keycode(enigo, Key::from_raw(300)), 300);
    EXPECT_EQ(impl::key_to_keycode(enigo, Key::from_raw(0xFFFF)), 0xFFFF);
}

TEST(KeyNamesTest, OrderAndDebugText) {
    ASSERT_EQ(enigo::kKeyNames.size(), 82u);
    EXPECT_EQ(enigo::kKeyNames[9], "F1");
    EXPECT_EQ(enigo::kKeyNames[10], "F10");
    EXPECT_EQ(enigo::kKeyNames[Key::layout], "Layout");
    EXPECT_EQ(enigo::kKeyNames[Key::raw], "Raw");
    EXPECT_EQ(enigo::debug_text(Key::named(enigo::Named::Alt)), "Alt");
    EXPECT_EQ(enigo::debug_text(Key::from_layout(U'a')), "Layout('a')");
    EXPECT_EQ(enigo::debug_text(Key::from_layout(U'\0')), "Layout('\\0')");
    EXPECT_EQ(enigo::debug_text(Key::from_layout(U'\'')), "Layout('\\'')");
    EXPECT_EQ(enigo::debug_text(Key::from_layout(U'\u00e9')), "Layout('\u00e9')");
    EXPECT_EQ(enigo::debug_text(Key::from_raw(300)), "Raw(300)");
}

TEST(UsAnsiTableTest, UnshiftedCharactersOnly) {
    const std::string_view chars = "',-./0123456789;=[\\]`abcdefghijklmnopqrstuvwxyz";
    const std::uint16_t codes[] = {39, 43, 27, 47, 44, 29, 18, 19, 20, 21, 23, 22, 26, 28, 25, 41, 24, 33, 42, 30,
                                   50, 0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1,
                                   17, 32, 9,  13, 7,  16, 6};
    ASSERT_EQ(chars.size(), std::size(codes));
    std::map<char32_t, std::uint16_t> expected;
    for (std::size_t i = 0; i < chars.size(); ++i) expected[static_cast<char32_t>(chars[i])] = codes[i];
    for (char32_t c = 0; c < 0x200; ++c) {
        const auto want = expected.contains(c) ? expected[c] : enigo::kNoKeyCode;
        EXPECT_EQ(impl::builtin_keycode(c), want) << static_cast<std::uint32_t>(c);
    }
    EXPECT_EQ(impl::builtin_keycode(U'A'), enigo::kNoKeyCode);
    EXPECT_EQ(impl::builtin_keycode(U'\U0001F600'), enigo::kNoKeyCode);
}

}  // namespace
}  // namespace enigo_test
