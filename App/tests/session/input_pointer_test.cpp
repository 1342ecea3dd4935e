/*
 * Sends pointer, wheel, trackpad, touch and mobile-button input through a session's input model
 * and compares the JSON texts that reach the fake sender. The fixture puts the canvas at the
 * origin with scale 1, so canvas and remote coordinates agree until a test changes the scale or
 * brings in a second window. Mouse texts are read after h.settle() where the work is queued, while
 * timed effects such as a fling or a delayed key release are stepped with the virtual scheduler.
 * The static edge functions are tested without a session.
 */
#include <gtest/gtest.h>

#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "session_fakes.h"
#include "ui_engine/task_result.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;

class PointerTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.core.answers["session_get_view_style"] = "original";
        h.start();
        h.core.pushEvent(SessionHarness::peerInfo({{2000, 1000}}, 0, platform()));
        h.settle();
        // Done after the peer information has settled, so that its own canvas layout does not
        // replace these values. The calls are then cleared to drop the start-up traffic.
        h.ffi->canvasModel->update(0, 0, 1);
        h.input.calls.clear();
    }
    virtual std::string platform() const { return "Mac OS"; }
    InputModel& in() { return *h.ffi->inputModel; }
    // A pointer at a canvas point (the window adds its border and tab bar).
    static PointerEvent at(double x, double y, int buttons = 0) {
        return PointerEvent{PointerKind::mouse, Point{x + 1, y + 29}, Point{x, y}, buttons};
    }
    std::vector<std::string> mouse() const { return h.input.with("mouse "); }
    std::vector<std::string> pointer() const { return h.input.with("pointer "); }
    SessionHarness h;
};

// A point slightly outside snaps to the border and one further out is dropped. For a width of 1920
// the right border is 1919 on a Mac or Linux peer but 1920 on Windows, so 1922 gives different
// results, while 1930 gives no point.
TEST(PointInRemoteRect, SnapsAndDropsAtTheEdges) {
    const Rect r{0, 0, 1920, 1080};
    struct Case {
        const char* platform;
        double x;
        std::optional<double> sent;
    };
    const Case cases[] = {{"Mac OS", 1922, 1919}, {"Windows", 1922, 1920}, {"Mac OS", 1930, std::nullopt},
                          {"Linux", -3, 0},       {"Mac OS", 1919, 1919},  {"Windows", 1926, std::nullopt}};
    for (const auto& c : cases) {
        auto p = InputModel::getPointInRemoteRect(true, c.platform, "mouse", "", r, 1, c.x, 500);
        ASSERT_EQ(p.has_value(), c.sent.has_value()) << c.platform << " " << c.x;
        if (p) {
            EXPECT_DOUBLE_EQ(p->x, *c.sent) << c.platform << " " << c.x;
        }
    }
    // A left-button up outside still leaves; the touch form clamps.
    EXPECT_TRUE(InputModel::getPointInRemoteRect(true, "Mac OS", "mouse", "up", r, 1, 1930, 500));
    // The button argument is what differs from the call before: the release of button 2 outside
    // gives no point, whereas that of button 1 does.
    EXPECT_FALSE(InputModel::getPointInRemoteRect(true, "Mac OS", "mouse", "up", r, 2, 1930, 500));
    EXPECT_DOUBLE_EQ(InputModel::getPointInRemoteRect(false, "Mac OS", "touch", "", r, 1, 2500, 500)->x, 1919);
    // Touch clamps x = 2500 to 1919 while y is inside, but with y = 1500 below the rectangle as
    // well there is no point.
    EXPECT_FALSE(InputModel::getPointInRemoteRect(false, "Mac OS", "touch", "", r, 1, 2500, 1500));
}

// The far borders lie at 99, one less than the rectangle's end at 100, because the end is already
// outside. The coordinate that is not moved keeps its value of 50.
TEST(NearestEdge, MovesTheExitPointOntoTheClosestBorder) {
    const Rect r{0, 0, 100, 100};
    EXPECT_EQ(InputModel::setNearestEdge(r, 3, 50), (Point{0, 50}));
    EXPECT_EQ(InputModel::setNearestEdge(r, 97, 50), (Point{99, 50}));
    EXPECT_EQ(InputModel::setNearestEdge(r, 50, 2), (Point{50, 0}));
    EXPECT_EQ(InputModel::setNearestEdge(r, 50, 98), (Point{50, 99}));
}

TEST_F(PointerTest, ClickBeforeAnyMoveMovesFirstAndCarriesShift) {
    in().shift = true;
    in().onPointDownImage(at(100, 80, 1));
    h.settle();
    // Button texts carry x and y as 0 and so no position. The move has to go first, or the click
    // would land wherever the peer's cursor stood. Shift is added to both.
    EXPECT_EQ(mouse(), (std::vector<std::string>{R"({"buttons":"","type":"","x":"100","y":"80","shift":"true"})",
                                                 R"({"buttons":"left","type":"down","x":"0","y":"0","shift":"true"})"}));
}

// The button value is a bit mask compared with the previous one: 0 to 1 presses left, 1 to 3 adds
// right, and 3 to 2 releases left. The position does not change, so no further move is sent.
TEST_F(PointerTest, ButtonChangesWithinMovesBecomeDownsAndUps) {
    in().onPointHoverImage(at(10, 10));
    in().onPointMoveImage(at(10, 10, 1));
    in().onPointMoveImage(at(10, 10, 3));
    in().onPointMoveImage(at(10, 10, 2));
    h.settle();
    EXPECT_EQ(mouse(), (std::vector<std::string>{R"({"buttons":"","type":"","x":"10","y":"10"})",
                                                 R"({"buttons":"left","type":"down","x":"0","y":"0"})",
                                                 R"({"buttons":"right","type":"down","x":"0","y":"0"})",
                                                 R"({"buttons":"left","type":"up","x":"0","y":"0"})"}));
}

TEST_F(PointerTest, ShrunkImageKeepsTheLastColumnReachable) {
    h.ffi->canvasModel->update(0, 0, 0.5);
    const double w = h.ffi->canvasModel->size().w;  // 998
    auto p = in().handlePointerDevicePos("mouse", true, "", w - 2 + 1, 100 + 29);
    ASSERT_TRUE(p);
    // At scale 0.5 dividing whole canvas pixels reaches just the even columns, so 1 is added near
    // the right edge: 996 / 0.5 + 1 = 1993. y is far from the bottom and stays 100 / 0.5 = 200.
    EXPECT_DOUBLE_EQ(p->x, (w - 2) / 0.5 + 1);
    EXPECT_DOUBLE_EQ(p->y, 200);
}

TEST_F(PointerTest, WheelTextsHaveBlanksAndOneStepPerSignal) {
    in().onPointerSignalImage(3.5, -40);
    in().onPointerSignalImage(-7, 2);
    in().onPointerSignalImage(0.4, 0.3);
    h.settle();
    // The larger axis wins, its sign is turned round and its size becomes one step: (3.5, -40)
    // gives y 1 and (-7, 2) gives x 1. A signal below one unit is still sent, with two zeros.
    EXPECT_EQ(mouse(), (std::vector<std::string>{R"({"type": "wheel", "x": "0", "y": "1"})", R"({"type": "wheel", "x": "1", "y": "0"})",
                                                 R"({"type": "wheel", "x": "0", "y": "0"})"}));
    h.ffi->ffiModel->viewOnly = true;
    in().onPointerSignalImage(0, 5);
    in().scroll(1);
    h.settle();
    EXPECT_EQ(mouse().size(), 3u);
}

TEST_F(PointerTest, TrackpadFilterFallbackPinchAndFling) {
    in().onPointerPanZoomStart({});
    in().onPointerPanZoomUpdate({Point{}, Point{0.05, 0.3}, 1.0});
    in().onPointerPanZoomUpdate({Point{}, Point{}, 1.25});
    in().onPointerPanZoomUpdate({Point{}, Point{30, 0}, 1.25});
    ui_engine::spawn(in().onPointerPanZoomEnd({}));
    h.settle();
    // A scale of 1.25 is sent as its distance from 1 in thousandths, 250. The next update repeats
    // 1.25 and therefore counts as a pan, and the end closes the pinch with 0.
    EXPECT_EQ(pointer(), (std::vector<std::string>{R"({"k":"touch","v":{"t":"scale","v":250}})", R"({"k":"touch","v":{"t":"scale","v":0}})"}));
    h.scheduler.advance(30ms);
    h.scheduler.advance(30ms);
    h.scheduler.advance(30ms);
    auto m = mouse();
    ASSERT_GE(m.size(), 5u);
    // The 0.3 pan is raised to a whole step while the 0.05 beside it is filtered out. After the 30
    // pixel pan the fling carries on with shrinking steps.
    EXPECT_EQ(std::vector<std::string>(m.begin(), m.begin() + 5),
              (std::vector<std::string>{R"({"type": "trackpad", "x": "0", "y": "1"})", R"({"type": "trackpad", "x": "30", "y": "0"})",
                                        R"({"type": "trackpad", "x": "29", "y": "0"})", R"({"type": "trackpad", "x": "28", "y": "0"})",
                                        R"({"type": "trackpad", "x": "27", "y": "0"})"}));
    EXPECT_TRUE(in().flingRunning());
    // Closing the session stops the fling: nothing more is sent.
    ui_engine::spawn(h.ffi->close());
    h.settle();
    const auto sent = mouse().size();
    h.scheduler.advance(1000ms);
    EXPECT_EQ(mouse().size(), sent);
    EXPECT_FALSE(in().flingRunning());
}

TEST_F(PointerTest, PeerControlPauseBlocksMovesButNotTheReleaseOfAPressedButton) {
    in().onPointHoverImage(at(10, 10));
    in().onPointDownImage(at(10, 10, 1));
    h.core.pushEvent({{"name", "cursor_position"}, {"x", "5"}, {"y", "5"}});
    h.scheduler.advance(2100ms);
    // A changed cursor position from the peer, 2.1 s after this side's last input, marks the peer
    // as being in control.
    h.core.pushEvent({{"name", "cursor_position"}, {"x", "6"}, {"y", "6"}});
    h.settle();
    h.input.calls.clear();
    in().onPointMoveImage(at(200, 200, 1));
    in().onPointUpImage(at(200, 200, 0));
    h.settle();
    // The move to 200,200 is held back, but the release must go out or the button would stay
    // pressed on the peer.
    EXPECT_EQ(mouse(), (std::vector<std::string>{R"({"buttons":"left","type":"up","x":"0","y":"0"})"}));
}

TEST_F(PointerTest, TouchPanScaleRelativeRemaindersAndMobileKeys) {
    in().ctrl = true;
    in().handlePointerEvent("pan_update", Point{3.7, -2.2});
    in().ctrl = false;
    // Fractions are cut toward zero, so 3.7 becomes 3 and -2.2 becomes -2.
    EXPECT_EQ(pointer(), (std::vector<std::string>{R"({"k":"touch","v":{"t":"pan_update","v":{"x":3,"y":-2}},"ctrl":"true"})"}));

    in().relativeMouseMode->set(true);
    in().sendMobileRelativeMouseMove(0.4, 0);
    in().sendMobileRelativeMouseMove(0.7, 0);
    in().relativeMouseMode->set(false);
    h.settle();
    // The first 0.4 sends nothing and is kept; adding 0.7 makes 1.1, of which 1 is sent.
    EXPECT_EQ(mouse(), (std::vector<std::string>{R"({"type":"move_relative","x":"1","y":"0"})"}));

    h.input.calls.clear();
    in().onMobileVolumeUp();
    EXPECT_EQ(h.input.with("key "), (std::vector<std::string>{"ui_key 128 0 1"}));
    h.scheduler.advance(100ms);
    EXPECT_EQ(h.input.with("key "), (std::vector<std::string>{"ui_key 128 0 1", "ui_key 128 0 0"}));

    h.input.calls.clear();
    in().onMobileApps();
    h.settle();
    // The wheel button is held for 500 ms. One millisecond earlier there is still just the down.
    h.scheduler.advance(499ms);
    EXPECT_EQ(mouse().size(), 1u);
    h.scheduler.advance(1ms);
    EXPECT_EQ(mouse(), (std::vector<std::string>{R"({"type":"down","buttons":"wheel"})", R"({"type":"up","buttons":"wheel"})"}));
}

// The session's second window, right of this one (frame 100,100 1000x700):
// it shows a display at x 2000 and its cursor stands at (2500, 400).
RemoteWindowCoords otherWindowToTheRight() {
    // The canvas size fits the frame: 1000 less a 1 pixel border on both sides is 998, and 700
    // less 29 above and 1 below is 670. The left edge at 1100 touches the first window's right
    // edge.
    auto coords = RemoteWindowCoords::fromJson(nlohmann::ordered_json::parse(R"({
        "canvas": {"x": 0.0, "y": 0.0, "scale": 1.0, "scrollX": 0.0, "scrollY": 0.0, "scrollStyle": "scrollauto",
                   "size": {"w": 998.0, "h": 670.0}},
        "cursor": {"offset_x": 2500.0, "offset_y": 400.0},
        "windowRect": {"l": 1100, "t": 100, "w": 1000, "h": 700},
        "remoteRect": {"l": 2000, "t": 0, "w": 1920, "h": 1080}})"));
    // A function that returns a value cannot use ASSERT_TRUE, so execution continues after a
    // failure, and value_or avoids reading an empty optional.
    EXPECT_TRUE(coords);
    return coords.value_or(RemoteWindowCoords{});
}

TEST_F(PointerTest, ADragThatLeavesTheWindowDrivesTheSessionsOtherWindow) {
    h.windowFrame = Rect::fromLTWH(100, 100, 1000, 700);
    h.window.otherCoords = {otherWindowToTheRight()};
    in().onPointDownImage(at(500, 300, 1));
    in().onPointMoveImage(at(600, 300, 1));  // the first move fetches the other windows
    h.settle();
    h.input.calls.clear();
    // 100 px into the other window: its display, at its own canvas.
    in().onPointMoveImage(at(1100, 300, 1));
    h.settle();
    ASSERT_FALSE(mouse().empty());
    // Canvas x 1100 is 1101 in the window and 1201 on the screen. That is 101 inside the other
    // window and 100 on its canvas; its display starts at 2000, which gives 2100. y comes back to
    // 300 because both windows share the same top.
    EXPECT_EQ(mouse().back(), R"({"buttons":"left","type":"","x":"2100","y":"300"})");

    // A new press forgets them until its first move.
    in().onPointDownImage(at(500, 300, 1));
    h.settle();
    h.input.calls.clear();
    in().onPointMoveImage(at(1100, 300, 1));
    h.settle();
    for (const auto& m : mouse()) EXPECT_EQ(m.find("2100"), std::string::npos) << m;
}

TEST_F(PointerTest, ATouchPanThatLeavesTheWindowMovesTheOtherWindowsCursor) {
    auto& cursor = *h.ffi->cursorModel;
    h.windowFrame = Rect::fromLTWH(100, 100, 1000, 700);
    h.window.otherCoords = {otherWindowToTheRight()};
    cursor.trySetRemoteWindowCoords();
    h.settle();
    h.input.calls.clear();
    ui_engine::spawn(cursor.updatePan(5, 0, 1100, 300));
    h.settle();
    // (1100 - 1000) / 1 + 2500, 300 / 1 + 400; this window's cursor stays.
    EXPECT_EQ(mouse(), (std::vector<std::string>{R"({"x":"2600","y":"700"})"}));

    // Cleared at the pan's end, and a fetch that returns after a clear is dropped.
    cursor.clearRemoteWindowCoords();
    cursor.trySetRemoteWindowCoords();
    cursor.clearRemoteWindowCoords();
    // Settling after the clear, not between fetch and clear, is what makes the fetch return late.
    h.settle();
    h.input.calls.clear();
    ui_engine::spawn(cursor.updatePan(5, 0, 1100, 300));
    h.settle();
    for (const auto& m : mouse()) EXPECT_EQ(m.find("2600"), std::string::npos) << m;
}

TEST_F(PointerTest, BackIsARightClickForOldPeersAndHidKeysGoOutWhateverThePermissionAndKind) {
    h.ffi->ffiModel->pi->version = "1.3.7";
    // The version is raised on the next line without a settle, so this call must read it at once
    // for the right click to be chosen.
    ui_engine::spawn(in().onMobileBack());
    h.ffi->ffiModel->pi->version = "1.3.8";
    ui_engine::spawn(in().onMobileBack());
    h.settle();
    EXPECT_EQ(mouse(), (std::vector<std::string>{R"({"type":"down","buttons":"right"})", R"({"type":"up","buttons":"right"})",
                                                 R"({"type":"down","buttons":"back"})", R"({"type":"up","buttons":"back"})"}));
    h.input.calls.clear();
    h.ffi->ffiModel->viewOnly = true;
    in().onMobilePower();
    (*h.ffi->ffiModel->permissions)["keyboard"] = false;
    h.ffi->ffiModel->viewOnly = false;
    in().onMobileVolumeDown();
    h.ffi->connType = ConnType::viewCamera;
    in().onMobileVolumeUp();
    h.scheduler.advance(200ms);
    // The downs go out immediately, in call order, and the timed ups follow. View-only, a missing
    // keyboard permission and the camera connection do not hold them back.
    EXPECT_EQ(h.input.with("key "), (std::vector<std::string>{"ui_key 102 0 1", "ui_key 129 0 1", "ui_key 128 0 1",
                                                             "ui_key 102 0 0", "ui_key 129 0 0", "ui_key 128 0 0"}));
}

class LinuxPeerPointerTest : public PointerTest {
protected:
    std::string platform() const override { return "Linux"; }
};

// A pan of 10 is too small for a step on this peer but is kept, and a second one completes a unit.
// On the Mac OS peer a pan of 30 goes out as 30.
TEST_F(LinuxPeerPointerTest, TrackpadStepsWaitForAWholeUnit) {
    in().onPointerPanZoomUpdate({Point{}, Point{10, 0}, 1.0});
    EXPECT_TRUE(mouse().empty());
    in().onPointerPanZoomUpdate({Point{}, Point{10, 0}, 1.0});
    h.settle();
    EXPECT_EQ(mouse(), (std::vector<std::string>{R"({"type": "trackpad", "x": "1", "y": "0"})"}));
}

// 5 and 2000 lie outside the accepted range and become 100 rather than the nearest limit; 250 is
// kept.
TEST_F(PointerTest, TrackpadSpeedOutsideItsRangeIsTheDefault) {
    for (int stored : {5, 2000, 250}) {
        h.input.trackpadSpeed = stored;
        ui_engine::spawn(in().updateTrackpadSpeed());
        h.settle();
        EXPECT_EQ(in().trackpadSpeed, stored == 250 ? 250 : 100);
    }
}

}  // namespace
}  // namespace app::testing
