#include "fixture.h"
#include "injected_input/marker.h"

namespace privacy_test {
namespace {

using privacy::MacSetPrivacyMode;
using Fate = cg::Fate;

TEST_F(PrivacyTest, TapDropsLocalInputAndLetsInjectedInputThrough) {
    ASSERT_TRUE(MacSetPrivacyMode(true));
    constexpr std::int64_t hid = cg::kCGEventSourceStateHIDSystemState;
    const struct {
        const char* what;
        cg::CGEventType type;
        std::int64_t user_data;
        std::int64_t state;
        Fate fate;
    } cases[] = {
        {"key down", cg::kCGEventKeyDown, 0, hid, Fate::dropped},
        {"key up", cg::kCGEventKeyUp, 0, hid, Fate::dropped},
        {"left click", cg::kCGEventLeftMouseDown, 0, hid, Fate::dropped},
        {"left release", cg::kCGEventLeftMouseUp, 0, hid, Fate::dropped},
        {"right click", cg::kCGEventRightMouseDown, 0, hid, Fate::dropped},
        {"other click", cg::kCGEventOtherMouseDown, 0, hid, Fate::dropped},
        {"move", cg::kCGEventMouseMoved, 0, hid, Fate::dropped},
        {"drag", cg::kCGEventLeftMouseDragged, 0, hid, Fate::dropped},
        {"scroll", cg::kCGEventScrollWheel, 0, hid, Fate::dropped},
        {"other user data", cg::kCGEventKeyDown, injected_input::kMarker + 1, hid, Fate::dropped},
        {"marked key", cg::kCGEventKeyDown, injected_input::kMarker, hid, Fate::passed},
        {"marked click", cg::kCGEventLeftMouseDown, injected_input::kMarker, hid, Fate::passed},
        {"private source", cg::kCGEventKeyDown, 0, cg::kCGEventSourceStatePrivate, Fate::passed},
        {"combined session source", cg::kCGEventScrollWheel, 0, cg::kCGEventSourceStateCombinedSessionState,
         Fate::passed},
        {"modifier flags", cg::kCGEventFlagsChanged, 0, hid, Fate::not_tapped},
        {"tablet", cg::kCGEventTabletPointer, 0, hid, Fate::not_tapped},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cg::testing::deliver(c.type, c.user_data, c.state), c.fate) << c.what;
    }
    EXPECT_EQ(lines(), Lines{});
    ASSERT_TRUE(MacSetPrivacyMode(false));
    EXPECT_EQ(cg::testing::deliver(cg::kCGEventKeyDown), Fate::not_tapped);
}

TEST_F(PrivacyTest, TapDisabledBySystemIsEnabledAgain) {
    ASSERT_TRUE(MacSetPrivacyMode(true));
    const struct {
        cg::CGEventType reason;
        const char* line;
    } cases[] = {
        {cg::kCGEventTapDisabledByTimeout, "EventTap was disabled by timeout, re-enabling"},
        {cg::kCGEventTapDisabledByUserInput, "EventTap was disabled by user input, re-enabling"},
    };
    for (const auto& c : cases) {
        cg::testing::disable_taps(c.reason);
        EXPECT_EQ(lines(), Lines{c.line});
        ASSERT_EQ(cg::testing::taps().size(), 1u);
        EXPECT_TRUE(cg::testing::taps()[0].enabled);
        EXPECT_EQ(cg::testing::deliver(cg::kCGEventKeyDown), Fate::dropped);
    }
}

TEST_F(PrivacyTest, DisabledEventWithoutAnInstalledTapOnlyLogs) {
    cg::CGEvent event;
    event.type = cg::kCGEventTapDisabledByTimeout;
    EXPECT_EQ(privacy::PrivacyEventTapCallback(nullptr, event.type, &event, nullptr), &event);
    EXPECT_EQ(lines(), Lines{"EventTap was disabled by timeout, re-enabling"});
}

}  // namespace
}  // namespace privacy_test
