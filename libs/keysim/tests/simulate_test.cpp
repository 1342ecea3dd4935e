#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core_graphics/event_source.h"
#include "keysim/simulate.h"
#include "log/log.h"
#include "testkit/virtual_clock.h"

namespace {

namespace cg = macos_standin::core_graphics;
using namespace keysim;
using namespace std::chrono_literals;
using Level = zun_common::log::Level;

constexpr cg::CGEventFlags kNumericPad = cg::kCGEventFlagMaskNumericPad;
constexpr cg::CGEventFlags kSecondaryFn = cg::kCGEventFlagMaskSecondaryFn;
constexpr cg::CGEventFlags kHelp = cg::kCGEventFlagMaskHelp;
// Every flag bit a key event can carry, device-dependent low bits included.
constexpr cg::CGEventFlags kAllFlags = 0xFF01FF;

class SimulateTest : public ::testing::Test {
protected:
    SimulateTest() {
        cg::testing::reset_events();
        cg::testing::reset_taps();
        macos::testing::reset();
        macos::testing::set_clock(&clock);
    }
    ~SimulateTest() override {
        macos::testing::reset();
        macos::testing::set_clock(nullptr);
        cg::testing::reset_events();
    }
    // The flags a converted event ends with, when made with `flags`.
    static std::optional<cg::CGEventFlags> converted_flags(const SimulatedEvent& event, cg::CGEventFlags flags) {
        cg::testing::set_modifier_flags(flags);
        cg::CGEventRef e = simulate::convert_event(event, nullptr);
        if (e == nullptr) return std::nullopt;
        const auto out = cg::CGEventGetFlags(e);
        cg::CFRelease(e);
        return out;
    }
    std::vector<std::string> errors() const { return log.messages(Level::error, kTarget); }

    testkit::VirtualClock clock;
    zun_common::log::Capture log;
};

// The release masks and the text-key rule written out apart from the code.
cg::CGEventFlags expected_release(std::uint16_t c, cg::CGEventFlags flags) {
    static const std::set<std::uint16_t> fn_keys = {64,  71,  79,  80,  96,  97,  98,  99,  100, 101, 103,
                                                    105, 106, 107, 109, 111, 113, 115, 116, 117, 118, 119,
                                                    120, 121, 122, 129, 130, 131, 144, 145};
    if (fn_keys.contains(c)) flags &= 0x7F0100;
    if (c == 114) flags &= 0x3F0100;
    if (c >= 123 && c <= 126) flags &= 0x5F0100;
    return flags;
}
bool expected_text_key(std::uint16_t c) {
    static const std::set<std::uint16_t> text = [] {
        std::set<std::uint16_t> t = {93, 94};
        for (std::uint16_t k = 0; k <= 50; ++k) t.insert(k);
        t.erase(36);
        t.erase(48);
        return t;
    }();
    return text.contains(c);
}

TEST_F(SimulateTest, FlagRulesOverEveryCode) {
    for (std::uint16_t c = 0; c < 256; ++c) {
        cg::CGEventFlags release = expected_release(c, kAllFlags);
        cg::CGEventFlags press = kAllFlags;
        if (expected_text_key(c)) {
            release &= ~kNumericPad;
            press &= ~kNumericPad;
        }
        EXPECT_EQ(converted_flags(KeyRelease{Code{c}}, kAllFlags), release) << c;
        EXPECT_EQ(converted_flags(KeyPress{Code{c}}, kAllFlags), press) << c;
        EXPECT_EQ(simulate::is_text_key(c), expected_text_key(c)) << c;
    }
}

TEST_F(SimulateTest, ReleaseFlagCases) {
    const cg::CGEventFlags shift = cg::kCGEventFlagMaskShift;
    const struct {
        const char* what;
        SimulatedEvent event;
        cg::CGEventFlags made;
        cg::CGEventFlags out;
        bool debug_line;
    } cases[] = {
        {"left arrow loses NumericPad and SecondaryFn", KeyRelease{RawKey{RawKeyKind::MacVirtualKeycode, 123}},
         shift | kNumericPad | kSecondaryFn, shift, false},
        {"help loses Help and SecondaryFn", KeyRelease{Code{114}}, shift | kHelp | kSecondaryFn | kNumericPad,
         shift | kNumericPad, false},
        {"code 0 loses NumericPad", KeyRelease{Code{0}}, kNumericPad | shift, shift, true},
        {"Return keeps NumericPad", KeyRelease{Code{36}}, kNumericPad, kNumericPad, false},
        {"93 is a text key", KeyPress{Code{93}}, kNumericPad, 0, true},
        {"95 is not", KeyPress{Code{95}}, kNumericPad, kNumericPad, false},
        {"a raw code uses its low 16 bits", KeyRelease{RawKey{RawKeyKind::MacVirtualKeycode, 0x1007B}},
         kSecondaryFn, 0, false},
        {"a named key through its code", KeyRelease{NamedKey::F5}, kSecondaryFn | shift, shift, false},
    };
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(converted_flags(c.event, c.made), c.out) << c.what;
        const auto debug = log.messages(Level::debug, kTarget);
        EXPECT_EQ(debug.size(), c.debug_line ? 1u : 0u) << c.what;
        if (c.debug_line && !debug.empty()) {
            EXPECT_EQ(debug[0], "Clearing NumericPad flag from macOS text key event");
        }
    }
    cg::CGEventRef e = simulate::convert_event(KeyRelease{RawKey{RawKeyKind::MacVirtualKeycode, 0x1007B}}, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(cg::CGEventGetIntegerValueField(e, cg::kCGKeyboardEventKeycode), 123);
    EXPECT_EQ(cg::CGEventGetType(e), cg::kCGEventKeyUp);
    cg::CFRelease(e);
}

TEST_F(SimulateTest, FailuresAreCountedPerSite) {
    const SimulatedEvent windows_key = KeyRelease{RawKey{RawKeyKind::WinVirtualKeycode, 0x41}};
    const std::string not_mac = "Failed to convert macOS KeyRelease: raw key is not a MacVirtualKeycode";
    EXPECT_EQ(simulate::convert_event(windows_key, nullptr), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"1 failures at this log site since last report; latest error: " +
                                                 not_mac});
    EXPECT_EQ(simulate::convert_event(windows_key, nullptr), nullptr);
    clock.advance(4999ms);
    EXPECT_EQ(simulate::convert_event(windows_key, nullptr), nullptr);
    EXPECT_EQ(errors().size(), 1u);
    // Other sites write at once.
    EXPECT_EQ(simulate::convert_event(KeyPress{RawKey{RawKeyKind::ScanCode, 1}}, nullptr), nullptr);
    EXPECT_EQ(simulate::convert_event(KeyRelease{NamedKey::Insert}, nullptr), nullptr);
    cg::testing::fail_event_creation(true);
    EXPECT_EQ(simulate::convert_event(KeyPress{Code{0}}, nullptr), nullptr);
    cg::testing::fail_event_creation(false);
    clock.advance(1ms);
    EXPECT_EQ(simulate::convert_event(windows_key, nullptr), nullptr);
    const std::string head = " failures at this log site since last report; latest error: ";
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "1" + head + not_mac,
                            "1" + head + "Failed to convert macOS KeyPress: raw key is not a MacVirtualKeycode",
                            "1" + head + "Failed to convert macOS KeyRelease: no macOS keycode mapping",
                            "1" + head + "Failed to create macOS KeyPress: CGEventCreateKeyboardEvent returned null",
                            "3" + head + not_mac,
                        }));
}

TEST_F(SimulateTest, SimulatePostsAtTheTapLocationAndReleases) {
    const SimulatedEvent release = KeyRelease{RawKey{RawKeyKind::MacVirtualKeycode, 56}};
    EXPECT_FALSE(macos::tap_location());
    EXPECT_TRUE(macos::simulate(release));  // without a location nothing is posted
    EXPECT_TRUE(cg::testing::posted().empty());

    cg::CGEventSourceRef source = cg::CGEventSourceCreate(cg::kCGEventSourceStatePrivate);
    macos::testing::set_event_source(source);
    cg::CFRelease(source);
    macos::testing::set_tap_location(cg::kCGSessionEventTap);
    EXPECT_EQ(macos::tap_location(), cg::kCGSessionEventTap);
    EXPECT_FALSE(macos::simulate(release));
    EXPECT_FALSE(macos::simulate(MouseMove{10, 20}));
    EXPECT_TRUE(macos::simulate(KeyRelease{RawKey{RawKeyKind::ScanCode, 56}}));
    const auto posted = cg::testing::posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].location, cg::kCGSessionEventTap);
    EXPECT_EQ(cg::CGEventGetIntegerValueField(&posted[0].event, cg::kCGKeyboardEventKeycode), 56);
    EXPECT_EQ(cg::CGEventGetIntegerValueField(&posted[0].event, cg::kCGEventSourceStateID),
              cg::kCGEventSourceStatePrivate);
    EXPECT_EQ(log.messages(Level::trace, kTarget),
              std::vector<std::string>{"macOS CGEventPost returned for KeyRelease at Session; delivery is unconfirmed"});
    EXPECT_EQ(cg::testing::live_events(), 0u);
    macos::testing::reset();
    EXPECT_EQ(cg::testing::live_event_sources(), 0u);
    EXPECT_EQ(std::string(SimulateError::text), "Could not simulate event");
}

TEST_F(SimulateTest, PointerEvents) {
    cg::testing::set_pointer_location({300, 400});
    const auto convert = [](const SimulatedEvent& e) { return simulate::convert_event(e, nullptr); };
    const struct {
        const char* what;
        SimulatedEvent event;
        std::optional<cg::CGEventType> type;
        cg::CGPoint at;
    } cases[] = {
        {"left down at the pointer", ButtonPress{MouseButton::Left}, cg::kCGEventLeftMouseDown, {300, 400}},
        {"left up", ButtonRelease{MouseButton::Left}, cg::kCGEventLeftMouseUp, {300, 400}},
        {"right down", ButtonPress{MouseButton::Right}, cg::kCGEventRightMouseDown, {300, 400}},
        {"right up", ButtonRelease{MouseButton::Right}, cg::kCGEventRightMouseUp, {300, 400}},
        {"a third button has no event", ButtonPress{MouseButton::Middle}, std::nullopt, {}},
        {"move", MouseMove{1.5, -2}, cg::kCGEventMouseMoved, {1.5, -2}},
        {"wheel", Wheel{-3, 7}, cg::kCGEventScrollWheel, {300, 400}},
        {"wheel beyond 32 bits", Wheel{0, std::int64_t{1} << 31}, std::nullopt, {}},
        {"wheel at the 32-bit edge", Wheel{-(std::int64_t{1} << 31), 0}, cg::kCGEventScrollWheel, {300, 400}},
    };
    for (const auto& c : cases) {
        cg::CGEventRef e = convert(c.event);
        ASSERT_EQ(e != nullptr, c.type.has_value()) << c.what;
        if (e == nullptr) continue;
        EXPECT_EQ(cg::CGEventGetType(e), *c.type) << c.what;
        EXPECT_EQ(cg::CGEventGetLocation(e), c.at) << c.what;
        cg::CFRelease(e);
    }
    cg::CGEventRef wheel = convert(Wheel{-3, 7});
    EXPECT_EQ(cg::CGEventGetIntegerValueField(wheel, cg::kCGScrollWheelEventPointDeltaAxis1), 7);
    EXPECT_EQ(cg::CGEventGetIntegerValueField(wheel, cg::kCGScrollWheelEventPointDeltaAxis2), -3);
    EXPECT_EQ(cg::CGEventGetIntegerValueField(wheel, cg::kCGScrollWheelEventIsContinuous), 1);
    cg::CFRelease(wheel);
    // Without an HID-state source the pointer cannot be read: no click.
    cg::testing::fail_source_creation(true, cg::kCGEventSourceStateHIDSystemState);
    EXPECT_EQ(convert(ButtonPress{MouseButton::Left}), nullptr);
    cg::testing::fail_source_creation(false);
    EXPECT_EQ(cg::testing::live_events(), 0u);
    EXPECT_EQ(cg::testing::live_event_sources(), 0u);
}

}  // namespace
