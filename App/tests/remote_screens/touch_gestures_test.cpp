#include <gtest/gtest.h>

#include "desktop/pages/remote_touch_gestures.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using Kind = TouchDeviceKind;
using P = RawTouchGestureDetectorRegion::Point;

// Records what the region asks for; the image covers x and y in [0, 100).
class FakeTouchHost final : public TouchGestureHost {
public:
    std::vector<std::string> sent;
    std::string platform = "Mac OS";
    bool relative = false;
    std::int64_t now = 10'000;

    QCoro::Task<bool> moveCursor(double x, double y) override {
        sent.push_back("move " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        co_return true;
    }
    bool shouldBlock(double, double) const override { return false; }
    bool inside(double x, double y) const override { return x >= 0 && x < 100 && y >= 0 && y < 100; }
    bool lastMoveBlocked() const override { return false; }
    QCoro::Task<> updatePan(double dx, double dy, double, double) override {
        sent.push_back("pan " + std::to_string(int(dx)) + "," + std::to_string(int(dy)));
        co_return;
    }
    void captureRemoteWindowCoords() override {}
    void clearRemoteWindowCoords() override {}
    QCoro::Task<> tapDown(Button b) override { co_return sent.push_back("down " + name(b)); }
    QCoro::Task<> tapUp(Button b) override { co_return sent.push_back("up " + name(b)); }
    QCoro::Task<> tap(Button b) override { co_return sent.push_back("tap " + name(b)); }
    QCoro::Task<> sendMouse(const std::string& type, Button b) override { co_return sent.push_back(type + " " + name(b)); }
    void scroll(int steps) override { sent.push_back("scroll " + std::to_string(steps)); }
    void sendRelativeMove(double dx, double dy) override { sent.push_back("rel " + std::to_string(int(dx)) + "," + std::to_string(int(dy))); }
    void sendPointer(const std::string& json) override { sent.push_back(json); }
    bool relativeMouseMode() const override { return relative; }
    bool touchMode() const override { return false; }
    std::string peerPlatform() const override { return platform; }
    std::int64_t nowMillis() const override { return now; }

private:
    static std::string name(Button b) { return b == Button::left ? "left" : "right"; }
};

using Sent = std::vector<std::string>;

TEST(TouchGestures, TapsAndLongPressesOfTouchDevicesBecomeClicksInsideTheImageOnly) {
    struct Case {
        const char* name;
        Kind kind;
        P at;
        Sent tap;
    };
    const Case cases[] = {
        {"finger inside", Kind::touch, {10, 20}, {"move 10,20", "down left", "up left"}},
        {"stylus inside", Kind::stylus, {10, 20}, {"move 10,20", "down left", "up left"}},
        {"mouse", Kind::mouse, {10, 20}, {}},
        {"trackpad", Kind::trackpad, {10, 20}, {}},
    };
    for (const auto& c : cases) {
        FakeTouchHost host;
        RawTouchGestureDetectorRegion region(host, false);
        region.onTapDown(c.kind, c.at, c.at);
        ui_engine::spawn(region.onTapUp(c.at));
        EXPECT_EQ(host.sent, c.tap) << c.name;
    }
    FakeTouchHost host;
    RawTouchGestureDetectorRegion region(host, false);
    ui_engine::spawn(region.onLongPressDown(Kind::touch, {30, 40}));
    ui_engine::spawn(region.onLongPress());
    EXPECT_EQ(host.sent, (Sent{"move 30,40", "tap right"})) << "a long press is a right click at the press";
    host.sent.clear();
    host.platform = "Android";
    ui_engine::spawn(region.onLongPressDown(Kind::touch, {30, 40}));
    ui_engine::spawn(region.onLongPressMoveUpdate({35, 45}));
    ui_engine::spawn(region.onLongPressUp());
    EXPECT_EQ(host.sent, (Sent{"move 30,40", "down left", "move 35,45", "up left"})) << "an Android peer drags";
    host.sent.clear();
    ui_engine::spawn(region.onDoubleTapDown(Kind::touch, {150, 40}));
    ui_engine::spawn(region.onDoubleTap());
    EXPECT_EQ(host.sent, (Sent{"move 150,40"})) << "no clicks outside the image";
}

TEST(TouchGestures, PinchesSendThousandthsAndEachStartsFromItsOwnScale) {
    FakeTouchHost host;
    RawTouchGestureDetectorRegion region(host, false);
    region.onTapDown(Kind::touch, {10, 10}, {10, 10});
    region.onTwoFingerScaleStart({50, 50});
    ui_engine::spawn(region.onTwoFingerScaleUpdate({50, 50}, 1.25));
    ui_engine::spawn(region.onTwoFingerScaleUpdate({50, 50}, 1.25));  // no change: nothing
    ui_engine::spawn(region.onTwoFingerScaleEnd());
    region.onTwoFingerScaleStart({50, 50});
    ui_engine::spawn(region.onTwoFingerScaleUpdate({50, 50}, 1.1));
    const Sent want{R"({"k":"touch","v":{"t":"scale","v":250}})", R"({"k":"touch","v":{"t":"scale","v":0}})", "up left",
                    R"({"k":"touch","v":{"t":"scale","v":100}})"};
    EXPECT_EQ(host.sent, want) << "the second pinch grows from 1, not from the first one's end";

    FakeTouchHost camHost;
    RawTouchGestureDetectorRegion camera(camHost, true);
    camera.onTapDown(Kind::touch, {10, 10}, {10, 10});
    camera.onTwoFingerScaleStart({50, 50});
    ui_engine::spawn(camera.onTwoFingerScaleUpdate({50, 50}, 1.5));
    ui_engine::spawn(camera.onTwoFingerScaleEnd());
    EXPECT_TRUE(camHost.sent.empty()) << "the camera page sends no pinch";
}

TEST(TouchGestures, PansPressTheButtonAndThreeFingersScrollInWholeSteps) {
    FakeTouchHost host;
    RawTouchGestureDetectorRegion region(host, false);
    ui_engine::spawn(region.onLongPressDown(Kind::touch, {20, 20}));
    host.sent.clear();
    host.now += 300;  // within 500 ms of the long press
    ui_engine::spawn(region.onOneFingerPanStart(std::nullopt, {25, 25}));
    ui_engine::spawn(region.onOneFingerPanUpdate({30, 30}, {5, 5}));
    ui_engine::spawn(region.onOneFingerPanEnd());
    EXPECT_EQ(host.sent, (Sent{"move 20,20", "down left", "pan 5,5", "up left"}));
    host.sent.clear();
    ui_engine::spawn(region.onOneFingerPanUpdate({30, 30}, {5, 5}));
    EXPECT_TRUE(host.sent.empty()) << "no pan after its end";

    for (double dy : {4.0, 1.0, 3.0, -4.0, -5.0}) region.onThreeFingerVerticalDrag(dy);
    EXPECT_EQ(host.sent, (Sent{"scroll 1", "scroll -1"})) << "4 px is no step; beyond 1 accumulated is one";
}

}  // namespace
}  // namespace app
