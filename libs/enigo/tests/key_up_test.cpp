#include "fixture.h"
#include "injected_input/marker.h"
#include "privacy/blackout_internal.h"
#include "privacy/mac_blackout.h"

namespace enigo_test {
namespace {

using enigo::Key;
using enigo::Named;
using namespace std::chrono_literals;

TEST_F(InjectionTest, KeyUpPostsAtHidWithTheMarkerAndReleasesWhatItMade) {
    {
        auto enigo = enigo::Enigo::create();
        const std::size_t sources = cg::testing::live_event_sources();
        for (const Key key : {Key::named(Named::Shift), Key::from_layout(U'a'), Key::from_raw(300),
                              Key::named(Named::Insert)}) {
            impl::key_up(enigo, key);
        }
        EXPECT_EQ(cg::testing::live_event_sources(), sources);
    }
    const auto posted = cg::testing::posted();
    ASSERT_EQ(posted.size(), 4u);
    const std::int64_t codes[] = {56, 0, 300, 0xFFFF};
    for (std::size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].event.type, cg::kCGEventKeyUp);
        EXPECT_EQ(posted[i].location, cg::kCGHIDEventTap);
        EXPECT_EQ(cg::CGEventGetIntegerValueField(&posted[i].event, cg::kCGKeyboardEventKeycode), codes[i]);
        EXPECT_EQ(cg::CGEventGetIntegerValueField(&posted[i].event, cg::kCGEventSourceUserData),
                  injected_input::kMarker);
        EXPECT_EQ(cg::CGEventGetIntegerValueField(&posted[i].event, cg::kCGEventSourceStateID),
                  cg::kCGEventSourceStateCombinedSessionState);
    }
    EXPECT_EQ(cg::testing::live_events(), 0u);
    EXPECT_EQ(cg::testing::live_event_sources(), 0u);
}

TEST_F(InjectionTest, UnmappedKeyIsCountedAndStillPosted) {
    auto enigo = enigo::Enigo::create();
    const Key insert = Key::named(Named::Insert);
    impl::key_up(enigo, insert);
    impl::key_up(enigo, insert);
    impl::key_up(enigo, insert);
    EXPECT_EQ(errors(), std::vector<std::string>{"Cannot map macOS Enigo key-up to a keycode"});
    clock.advance(4999ms);
    impl::key_up(enigo, insert);
    EXPECT_EQ(errors().size(), 1u);
    clock.advance(1ms);
    impl::key_up(enigo, insert);
    EXPECT_EQ(errors().back(), "Cannot map macOS Enigo key-up to a keycode (x4)");
    ASSERT_EQ(cg::testing::posted().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(posted_code(i), 0xFFFF);
}

TEST_F(InjectionTest, MissingSourceAndFailedEventAreSeparateSites) {
    cg::testing::fail_source_creation(true, cg::kCGEventSourceStateCombinedSessionState);
    auto without_source = enigo::Enigo::create();
    cg::testing::fail_source_creation(false);
    EXPECT_FALSE(without_source.event_source);
    impl::key_up(without_source, Key::named(Named::Shift));
    impl::key_up(without_source, Key::named(Named::Shift));

    auto enigo = enigo::Enigo::create();
    cg::testing::fail_event_creation(true);
    impl::key_up(enigo, Key::named(Named::Shift));
    // A key without a code on a failing path writes both its lines.
    impl::key_up(enigo, Key::named(Named::Insert));
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "Failed to inject macOS Enigo key-up: event source is not initialized",
                            "Failed to inject macOS Enigo key-up: could not create keyboard event",
                            "Cannot map macOS Enigo key-up to a keycode",
                        }));
    EXPECT_TRUE(cg::testing::posted().empty());
    clock.advance(5s);
    impl::key_up(without_source, Key::named(Named::Shift));
    EXPECT_EQ(errors().back(), "Failed to inject macOS Enigo key-up: event source is not initialized (x2)");
}

TEST_F(InjectionTest, FlagsAreClearedExceptOnF11WithoutFlags) {
    cg::testing::set_modifier_flags(cg::kCGEventFlagMaskShift);  // the system's state at creation
    auto enigo = enigo::Enigo::create();
    const struct {
        const char* what;
        Named key;
        cg::CGEventFlags flags;
        bool suppress;
        cg::CGEventFlags posted;
    } cases[] = {
        {"F10 gets the cleared flags", Named::F10, 0, false, 0},
        {"F11 keeps its own when there are none", Named::F11, 0, false, cg::kCGEventFlagMaskShift},
        {"F11 takes flags that are set", Named::F11, cg::kCGEventFlagMaskCommand, false, cg::kCGEventFlagMaskCommand},
        {"suppressed flags stay as made", Named::Return, cg::kCGEventFlagMaskCommand, true, cg::kCGEventFlagMaskShift},
    };
    for (const auto& c : cases) {
        cg::testing::reset_events();
        cg::testing::set_modifier_flags(cg::kCGEventFlagMaskShift);
        enigo.flags = c.flags;
        enigo.ignore_flags = c.suppress;
        impl::key_up(enigo, Key::named(c.key));
        ASSERT_EQ(cg::testing::posted().size(), 1u) << c.what;
        EXPECT_EQ(cg::testing::posted()[0].event.flags, c.posted) << c.what;
    }
}

TEST_F(InjectionTest, DoubleClickInterval) {
    namespace objc = macos_standin::objc_runtime;
    const struct {
        const char* what;
        void (*arrange)();
        std::uint32_t interval;
        bool line;
    } cases[] = {
        {"system default", [] {}, 500, true},
        {"a quarter second", [] { objc::testing::set_double_click_interval(0.25); }, 250, true},
        {"truncated", [] { objc::testing::set_double_click_interval(0.3339); }, 333, true},
        {"zero", [] { objc::testing::set_double_click_interval(0.0); }, 500, false},
        {"negative", [] { objc::testing::set_double_click_interval(-1.0); }, 500, false},
        {"no NSEvent class", [] { objc::testing::hide_ns_event(true); }, 500, false},
        {"the send raises", [] { objc::testing::raise_on_double_click_interval("NSInternalInconsistency"); }, 500,
         false},
    };
    for (const auto& c : cases) {
        objc::testing::reset();
        log.clear();
        c.arrange();
        const auto enigo = enigo::Enigo::create();
        EXPECT_EQ(enigo.double_click_interval_ms, c.interval) << c.what;
        const auto lines = infos();
        if (c.line) {
            EXPECT_EQ(lines, std::vector<std::string>{"double click interval: " + std::to_string(c.interval) + "ms"})
                << c.what;
        } else {
            EXPECT_TRUE(lines.empty()) << c.what;
        }
        EXPECT_EQ(enigo.click_counter, 1);
        EXPECT_EQ(enigo.flags, 0u);
        EXPECT_FALSE(enigo.ignore_flags);
        EXPECT_FALSE(enigo.last_click);
        EXPECT_TRUE(enigo.layout_cache.empty());
    }
}

// Privacy mode drops local input at the HID level and lets marked events by.
TEST_F(InjectionTest, InjectedKeyUpPassesPrivacyModeWhileHardwareIsDropped) {
    privacy::testing::reset();
    ASSERT_TRUE(privacy::MacSetPrivacyMode(true));
    auto enigo = enigo::Enigo::create();
    impl::key_up(enigo, Key::named(Named::Shift));
    EXPECT_EQ(cg::testing::deliver(cg::kCGEventKeyUp), cg::Fate::dropped);

    // An event of the HID state passes only by the marker post_event writes.
    cg::CGEventSourceRef hid = cg::CGEventSourceCreate(cg::kCGEventSourceStateHIDSystemState);
    cg::CGEventRef unmarked = cg::CGEventCreateKeyboardEvent(hid, 56, false);
    cg::CGEventPost(cg::kCGHIDEventTap, unmarked);
    cg::CFRelease(unmarked);
    impl::post_event(0, false, cg::CGEventCreateKeyboardEvent(hid, 56, false), 56);
    cg::CFRelease(hid);

    const auto posted = cg::testing::posted();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].fate, cg::Fate::passed);
    EXPECT_EQ(posted[1].fate, cg::Fate::dropped);
    EXPECT_EQ(posted[2].fate, cg::Fate::passed);
    ASSERT_TRUE(privacy::MacSetPrivacyMode(false));
    privacy::testing::reset();
}

}  // namespace
}  // namespace enigo_test
