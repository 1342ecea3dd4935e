/*
 * Exercises relative mouse mode, in which movements are sent as deltas instead of positions.
 * Requests go in through InputModel and RelativeMouse, and the outcome is read from the recorded
 * input calls, the host channel, the toasts and the window state. Two ways are covered: a native
 * lock whose deltas come from the host, and an emulated one that derives them from pointer
 * positions and puts the cursor back in the middle. The mode can be requested only once the image
 * widget has a size, and the host's answer takes effect only after settling.
 */
#include <gtest/gtest.h>

#include "models/ffi_model.h"
#include "models/input_model.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;

// Whole steps are handed out and the rest is kept: 0.4 + 0.7 = 1.1 gives 1 and leaves 0.1. One
// step is limited to 10000, so 25000 gives 10000 and keeps 15000 for later calls instead of losing
// it.
TEST(RelativeMouseAccumulator, KeepsFractionsAndTheExcessOverTheLimit) {
    RelativeMouseAccumulator a;
    EXPECT_FALSE(a.add(0.4, 0));
    auto d = a.add(0.7, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->x, 1);
    EXPECT_NEAR(a.x(), 0.1, 1e-9);
    // Without the reset, the 0.1 left over would be added to the next movement.
    a.reset();
    d = a.add(25000, -3);
    EXPECT_EQ(d->x, 10000);
    EXPECT_EQ(d->y, -3);
    EXPECT_DOUBLE_EQ(a.x(), 15000);
}

class RelativeMouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.start();
        h.core.pushEvent(SessionHarness::peerInfo({{1920, 1080}}, 0, "Mac OS"));
        h.settle();
        // Drops what starting the session recorded, so that each test sees only its own input
        // calls.
        h.input.calls.clear();
    }
    InputModel& in() { return *h.ffi->inputModel; }
    // The prefix is cut off, so the results are the bare JSON messages.
    std::vector<std::string> mouse() const { return h.input.with("mouse "); }
    SessionHarness h;
};

TEST_F(RelativeMouseTest, RefusalsShowTheirToasts) {
    // No widget size is known yet, which gives the "not ready" toast.
    EXPECT_FALSE(in().setRelativeMouseMode(true));
    in().updateImageWidgetSize(800, 600);
    struct Case {
        const char* platform;
        const char* version;
    };
    // Platform and version both count: Linux fails with a version that is accepted for Mac OS
    // elsewhere in these tests, Mac OS fails one version below it, and Windows fails without a
    // version.
    for (auto c : {Case{"Linux", "1.4.5"}, Case{"Mac OS", "1.4.4"}, Case{"Windows", ""}}) {
        h.ffi->ffiModel->pi->platform = c.platform;
        h.ffi->ffiModel->pi->version = c.version;
        EXPECT_FALSE(in().setRelativeMouseMode(true)) << c.platform << c.version;
    }
    (*h.ffi->ffiModel->permissions)["keyboard"] = false;
    EXPECT_FALSE(in().setRelativeMouseMode(true));
    // Five refusals leave four toasts, and none of them sends a mouse message.
    ASSERT_EQ(h.toasts.size(), 4u);
    EXPECT_EQ(h.toasts[0].first, "rel-mouse-not-ready-tip");
    EXPECT_EQ(h.toasts[3].first, "rel-mouse-not-supported-peer-tip");
    EXPECT_TRUE(mouse().empty());
}

TEST_F(RelativeMouseTest, NativeLockSendsMarkersDeltasAndIsHeldByOneSessionOnly) {
    h.host.answers["enableNativeRelativeMouseMode"] = true;
    in().updateImageWidgetSize(800, 600);
    ASSERT_TRUE(in().setRelativeMouseMode(true));
    // The request above only starts the lock; the mode is on once the host's answer has been
    // handled.
    h.settle();
    EXPECT_TRUE(in().relativeMouseMode->get());
    EXPECT_TRUE(in().relativeMouse().isNativeOwner());
    EXPECT_EQ(h.toasts.back(), (std::pair<std::string, bool>{"rel-mouse-exit-{Cmd+G}-tip", true}));
    EXPECT_EQ(h.window.relativeMouseState["123456789"], true);
    h.host.call_ui("onMouseDelta", {{"dx", 5}, {"dy", -2}});
    h.settle();
    // The first message announces the mode with a zero movement, and the host's delta follows as
    // text values.
    EXPECT_EQ(mouse(), (std::vector<std::string>{R"({"relative_mouse_mode":"1","type":"move_relative","x":"0","y":"0"})",
                                                 R"({"type":"move_relative","x":"5","y":"-2"})"}));

    // A second session of the window cannot take the lock.
    auto other = FFI::create(h.services, "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b");
    // This session never receives a peer_info, so the version that the support check needs is set
    // by hand.
    other->ffiModel->pi->version = "1.4.5";
    other->inputModel->updateImageWidgetSize(800, 600);
    // True means only that the request was started. The refusal shows after settling, when the
    // mode is still off, because the first session holds the lock of this window.
    EXPECT_TRUE(other->inputModel->setRelativeMouseMode(true));
    h.settle();
    EXPECT_FALSE(other->inputModel->relativeMouseMode->get());
    EXPECT_TRUE(h.logged("[RelMouse] Another model already has native relative mouse mode active"));

    // Closing disposes: the disable marker, the lock given back, once.
    h.input.calls.clear();
    in().disposeRelativeMouseMode();
    // The second call must do nothing: one marker and one release are expected in total.
    in().disposeRelativeMouseMode();
    h.settle();
    EXPECT_EQ(mouse(), (std::vector<std::string>{R"({"relative_mouse_mode":"0"})"}));
    EXPECT_EQ(h.host.count("disableNativeRelativeMouseMode"), 1u);
    EXPECT_FALSE(in().relativeMouse().isNativeOwner());
    // The entry is withdrawn rather than set to false, so the window keeps no state for this peer.
    EXPECT_FALSE(h.window.relativeMouseState.contains("123456789"));
}

TEST_F(RelativeMouseTest, EmulatedDeltasAreCoalescedAndTheCursorRecentred) {
    in().updateImageWidgetSize(800, 600);
    // On without the native lock: the emulated way.
    in().relativeMouseMode->set(true);
    ASSERT_FALSE(in().relativeMouse().isNativeOwner());
    h.input.calls.clear();
    // The recentring target adds up as frame origin + region offset + widget centre: 100 + 1 + 400
    // = 501 and 50 + 29 + 300 = 379.
    in().relativeMouse().updatePointerRegionTopLeftGlobal(Point{1, 29}, Point{0, 0});
    EXPECT_TRUE(in().relativeMouse().handleRelativeMouseMove(Point{400, 300}));
    h.settle();
    EXPECT_EQ(h.input.with("set_cursor "), (std::vector<std::string>{"501 379"}));
    in().relativeMouse().handleRelativeMouseMove(Point{400, 300});  // re-bases after the recentring
    // The two moves add 0.4 and 0.7. Of the sum 1.1 only the whole step is sent, in one message
    // when the 16 ms timer fires and not before.
    in().relativeMouse().handleRelativeMouseMove(Point{400.4, 300});
    in().relativeMouse().handleRelativeMouseMove(Point{401.1, 300});
    in().relativeMouse().handleRelativeMouseMove(Point{401.1, 300});  // no change, nothing
    EXPECT_TRUE(mouse().empty());
    h.scheduler.advance(16ms);
    EXPECT_EQ(mouse(), (std::vector<std::string>{R"({"type":"move_relative","x":"1","y":"0"})"}));
    // Buttons while on: single buttons only.
    ui_engine::spawn(in().relativeMouse().sendRelativeMouseButton({{"type", "mousedown"}, {"buttons", 3}}));
    ui_engine::spawn(in().relativeMouse().sendRelativeMouseButton({{"type", "mousedown"}, {"buttons", 1}}));
    h.settle();
    EXPECT_EQ(mouse().back(), R"({"type":"down","buttons":"left"})");
    EXPECT_EQ(mouse().size(), 2u);
}

// The first move tries at once, and each failure leads to another try 100 ms later. The third
// failure in a row ends the mode with a toast, so that the user is not left with a cursor that
// cannot be held.
TEST_F(RelativeMouseTest, ThreeFailedRecentringsTurnTheModeOff) {
    in().updateImageWidgetSize(800, 600);
    in().relativeMouseMode->set(true);
    h.input.cursorAnswers = {false, false, false};
    in().relativeMouse().handleRelativeMouseMove(Point{10, 10});
    h.settle();
    h.scheduler.advance(100ms);
    h.scheduler.advance(100ms);
    EXPECT_EQ(h.input.with("set_cursor ").size(), 3u);
    EXPECT_FALSE(in().relativeMouseMode->get());
    EXPECT_EQ(h.toasts.back().first, "rel-mouse-lock-failed-tip");
}

// No answer is prepared for the host call. The request still returns true, but the mode stays off
// and the peer gets no marker.
TEST_F(RelativeMouseTest, HostRefusalLeavesTheModeOff) {
    in().updateImageWidgetSize(800, 600);
    EXPECT_TRUE(in().setRelativeMouseMode(true));
    h.settle();
    EXPECT_FALSE(in().relativeMouseMode->get());
    EXPECT_TRUE(mouse().empty());
}

TEST_F(RelativeMouseTest, TogglesAreDebouncedAndCommandGExits) {
    h.host.answers["enableNativeRelativeMouseMode"] = true;
    in().updateImageWidgetSize(800, 600);
    in().toggleRelativeMouseMode();
    h.settle();
    ASSERT_TRUE(in().relativeMouseMode->get());
    h.scheduler.advance(100ms);
    // At 100 ms after the first toggle this one is ignored. It does not restart the wait, since
    // the next one, at 150 ms, is accepted only 50 ms after it.
    in().toggleRelativeMouseMode();
    EXPECT_TRUE(in().relativeMouseMode->get());
    h.scheduler.advance(50ms);
    in().toggleRelativeMouseMode();
    // Switching off takes effect at once, with no settling in between.
    EXPECT_FALSE(in().relativeMouseMode->get());

    h.scheduler.advance(200ms);
    in().toggleRelativeMouseMode();
    h.settle();
    ASSERT_TRUE(in().relativeMouseMode->get());
    // Makes the window report the UI as its input source, so that the key events below pass
    // through the path under test.
    h.window.inputSourceUi = true;
    h.input.calls.clear();
    // Control+G goes on to the peer; Command+G ends the mode and goes nowhere.
    in().handleKeyEvent({KeyEvent::Kind::down, 0x700E0, 0x200000100, std::nullopt, {}, ""});
    in().handleKeyEvent({KeyEvent::Kind::down, 0x7000A, 0x67, "g", {}, ""});
    in().handleKeyEvent({KeyEvent::Kind::up, 0x7000A, 0x67, std::nullopt, {}, ""});
    in().handleKeyEvent({KeyEvent::Kind::up, 0x700E0, 0x200000100, std::nullopt, {}, ""});
    EXPECT_TRUE(in().relativeMouseMode->get());
    // Command itself is forwarded, as it is not yet known whether G will follow; only the G that
    // completes the shortcut is held back.
    in().handleKeyEvent({KeyEvent::Kind::down, 0x700E3, 0x200000106, std::nullopt, {}, ""});
    in().handleKeyEvent({KeyEvent::Kind::down, 0x7000A, 0x67, "g", {}, ""});
    EXPECT_FALSE(in().relativeMouseMode->get());
    EXPECT_EQ(h.input.with("key ").size(), 5u);  // Control, g, g up, Control up, Command: not the Command+G down
}

}  // namespace
}  // namespace app::testing
