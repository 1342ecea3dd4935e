#include <gtest/gtest.h>

#include <string>

#include "core_graphics/event_tap.h"

namespace {

namespace cg = macos_standin::core_graphics;

std::string trail;

template <char Name, bool Drop>
cg::CGEventRef tap(cg::CGEventTapProxy, cg::CGEventType, cg::CGEventRef event, void*) {
    trail.push_back(Name);
    return Drop ? nullptr : event;
}

class EventTaps : public ::testing::Test {
protected:
    EventTaps() {
        cg::testing::reset_taps();
        trail.clear();
    }
    ~EventTaps() override { cg::testing::reset_taps(); }

    static cg::CFMachPortRef install(cg::CGEventTapLocation location, cg::CGEventTapPlacement placement,
                                     cg::CGEventTapOptions options, cg::CGEventTapCallBack callback) {
        auto port = cg::CGEventTapCreate(location, placement, options, cg::CGEventMaskBit(cg::kCGEventKeyDown),
                                         callback, nullptr);
        auto source = cg::CFMachPortCreateRunLoopSource(nullptr, port, 0);
        cg::CFRunLoopAddSource(cg::CFRunLoopGetMain(), source, cg::kCFRunLoopCommonModes);
        return port;
    }
};

TEST_F(EventTaps, EventsMeetTapsByLocationThenPlacement) {
    install(cg::kCGSessionEventTap, cg::kCGHeadInsertEventTap, cg::kCGEventTapOptionDefault, tap<'s', false>);
    install(cg::kCGHIDEventTap, cg::kCGTailAppendEventTap, cg::kCGEventTapOptionDefault, tap<'t', false>);
    install(cg::kCGHIDEventTap, cg::kCGHeadInsertEventTap, cg::kCGEventTapOptionDefault, tap<'h', false>);
    install(cg::kCGHIDEventTap, cg::kCGHeadInsertEventTap, cg::kCGEventTapOptionListenOnly, tap<'l', true>);
    EXPECT_EQ(cg::testing::deliver(cg::kCGEventKeyDown), cg::Fate::passed);
    EXPECT_EQ(trail, "lhts");  // the listener's null is ignored
    trail.clear();
    cg::CGEvent event;
    event.type = cg::kCGEventKeyDown;
    EXPECT_EQ(cg::pass_through_taps(event, cg::kCGSessionEventTap), cg::Fate::passed);
    EXPECT_EQ(trail, "s");
    EXPECT_EQ(cg::testing::deliver(cg::kCGEventKeyUp), cg::Fate::not_tapped);  // not in any mask
}

TEST_F(EventTaps, OnlyEnabledTapsWithASourceOnTheMainLoopFilter) {
    auto port = cg::CGEventTapCreate(cg::kCGHIDEventTap, cg::kCGHeadInsertEventTap, cg::kCGEventTapOptionDefault,
                                     cg::CGEventMaskBit(cg::kCGEventKeyDown), tap<'d', true>, nullptr);
    EXPECT_EQ(cg::testing::deliver(cg::kCGEventKeyDown), cg::Fate::not_tapped);  // no source yet
    auto source = cg::CFMachPortCreateRunLoopSource(nullptr, port, 0);
    cg::CFRunLoopAddSource(cg::CFRunLoopGetMain(), source, cg::kCFRunLoopCommonModes);
    EXPECT_EQ(cg::testing::deliver(cg::kCGEventKeyDown), cg::Fate::dropped);
    cg::CGEventTapEnable(port, false);
    EXPECT_EQ(cg::testing::deliver(cg::kCGEventKeyDown), cg::Fate::not_tapped);
    cg::CGEventTapEnable(port, true);
    cg::testing::disable_taps(cg::kCGEventTapDisabledByTimeout);  // told through its callback
    EXPECT_EQ(trail, "dd");
    EXPECT_FALSE(cg::CGEventTapIsEnabled(port));
    cg::CFRunLoopRemoveSource(cg::CFRunLoopGetMain(), source, cg::kCFRunLoopCommonModes);
    cg::CFRelease(source);
    cg::CFRelease(port);
    EXPECT_TRUE(cg::testing::taps().empty());
    EXPECT_EQ(cg::testing::live_sources(), 0u);
    cg::testing::fail_tap_creation(true);
    EXPECT_EQ(cg::CGEventTapCreate(cg::kCGHIDEventTap, cg::kCGHeadInsertEventTap, cg::kCGEventTapOptionDefault, 0,
                                   tap<'x', false>, nullptr),
              nullptr);
}

}  // namespace
