/*
 * Checks how touch gestures become mouse and pointer commands for a remote peer, at two levels.
 * The TouchGestures tests call the region's gesture methods directly, with points, scales and
 * device kinds chosen by hand. The TouchRecognizer tests start a layer earlier: Qt delivers
 * synthetic touch events to a widget, which passes them to the recognizer, which decides between
 * tap, long press, pan and pinch and calls the region. Both paths end in a fake host that appends
 * a string per command, so the tests compare exact, ordered lists. Time is a number in the host
 * and a manual scheduler, not a real clock.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QPointingDevice>
#include <QTest>
#include <QTouchEvent>
#include <QWidget>

#include "desktop/pages/remote_touch_gestures.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"
#include "session_fakes.h"

namespace app {
namespace {

using Kind = TouchDeviceKind;
using P = RawTouchGestureDetectorRegion::Point;

// Records what the region asks for; the image covers x and y in [0, 100).
class FakeTouchHost final : public TouchGestureHost {
public:
    // Commands in the order they arrived. Tests clear it between steps, so that a comparison
    // covers just the newest gesture.
    std::vector<std::string> sent;
    std::string platform = "Mac OS";
    bool relative = false;
    // Milliseconds the region reads through nowMillis(). A test moves it by hand; advancing a
    // ManualScheduler leaves it unchanged.
    std::int64_t now = 10'000;

    QCoro::Task<bool> moveCursor(double x, double y) override {
        // int() cuts off the fraction, which keeps the expected texts short: 12.9 is recorded as
        // 12.
        sent.push_back("move " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        co_return true;
    }
    // No point is blocked, here or in lastMoveBlocked(), so an empty record has to come from the
    // region's own decision.
    bool shouldBlock(double, double) const override { return false; }
    // The upper bounds are exclusive: 99 is inside, 100 is not.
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
    // A button other than left is recorded as right, whatever it is.
    static std::string name(Button b) { return b == Button::left ? "left" : "right"; }
};

using Sent = std::vector<std::string>;

// onTapDown gets the device kind and onTapUp does not, so the region has to remember the kind from
// the press in order to ignore mice and trackpads on the lift.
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
        // Each case gets a new host and region, because a region carries state from one gesture to
        // the next.
        FakeTouchHost host;
        RawTouchGestureDetectorRegion region(host, false);
        region.onTapDown(c.kind, c.at, c.at);
        ui_engine::spawn(region.onTapUp(c.at));
        EXPECT_EQ(host.sent, c.tap) << c.name;
    }
    FakeTouchHost host;
    RawTouchGestureDetectorRegion region(host, false);
    // For a Mac OS peer the press moves the cursor and the long press clicks right. After the
    // switch to Android the same press leads to a held left button that follows the finger to
    // 35,45 and is released on the lift.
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
    // x is 150, beyond the image: the cursor move is still sent, but neither tap of the double tap
    // is.
    ui_engine::spawn(region.onDoubleTapDown(Kind::touch, {150, 40}));
    ui_engine::spawn(region.onDoubleTap());
    EXPECT_EQ(host.sent, (Sent{"move 150,40"})) << "no clicks outside the image";
}

TEST(TouchGestures, PinchesSendThousandthsAndALaterOneStartsWhereTheLastEnded) {
    FakeTouchHost host;
    RawTouchGestureDetectorRegion region(host, false);
    // The scale calls carry no device kind, so this tap down is what tells the region that a touch
    // device is in use.
    region.onTapDown(Kind::touch, {10, 10}, {10, 10});
    region.onTwoFingerScaleStart({50, 50});
    // The first pinch is measured from 1: (1.25 - 1) x 1000 = 250. Quarters and halves are exact
    // in binary, so rounding can't disturb the expected integer.
    ui_engine::spawn(region.onTwoFingerScaleUpdate({50, 50}, 1.25));
    ui_engine::spawn(region.onTwoFingerScaleUpdate({50, 50}, 1.25));  // no change: nothing
    // The end sends a scale of 0 and then releases the left button, the second and third entries
    // of the expected list.
    ui_engine::spawn(region.onTwoFingerScaleEnd());
    region.onTwoFingerScaleStart({50, 50});
    ui_engine::spawn(region.onTwoFingerScaleUpdate({50, 50}, 1.5));
    // The last scale is never reset when a pinch ends, so the second pinch's
    // first step is measured from 1.25: (1.5 - 1.25) x 1000, not 500.
    const Sent want{R"({"k":"touch","v":{"t":"scale","v":250}})", R"({"k":"touch","v":{"t":"scale","v":0}})", "up left",
                    R"({"k":"touch","v":{"t":"scale","v":250}})"};
    EXPECT_EQ(host.sent, want) << "the second pinch is measured from the first one's end";
    EXPECT_DOUBLE_EQ(region.lastScale(), 1.5);

    FakeTouchHost camHost;
    RawTouchGestureDetectorRegion camera(camHost, true);
    // The flag is true here and false for the other regions. Not even the 0 and the button release
    // that end a pinch are recorded then.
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
    // Drops the press's own move to 20,20, so the one expected below must come from the pan start.
    host.sent.clear();
    host.now += 300;  // within 500 ms of the long press
    // No device kind comes with this start; the region has to go by the long press before it. As
    // that press is 300 ms old, the cursor returns to 20,20, the button goes down there, and the
    // cursor then moves to 25,25, so the drag begins where the finger first rested.
    ui_engine::spawn(region.onOneFingerPanStart(std::nullopt, {25, 25}));
    ui_engine::spawn(region.onOneFingerPanUpdate({30, 30}, {5, 5}));
    ui_engine::spawn(region.onOneFingerPanEnd());
    EXPECT_EQ(host.sent, (Sent{"move 20,20", "down left", "move 25,25", "pan 5,5", "up left"}))
        << "back to the long press, press, then to where the pan is";
    host.sent.clear();
    ui_engine::spawn(region.onOneFingerPanUpdate({30, 30}, {5, 5}));
    EXPECT_TRUE(host.sent.empty()) << "no pan after its end";

    // The expected steps fit a sum in units of 4 px that must pass 1: 4 gives exactly 1 and no
    // step, 1 more gives 1.25 and scrolls up the count. 3 and -4 nearly cancel out, and -5 takes
    // the sum below -1 for the step back.
    for (double dy : {4.0, 1.0, 3.0, -4.0, -5.0}) region.onThreeFingerVerticalDrag(dy);
    EXPECT_EQ(host.sent, (Sent{"scroll 1", "scroll -1"})) << "4 px is no step; beyond 1 accumulated is one";
}

// Synthetic Qt touch events, delivered by Qt to a widget, through the
// recognizer into the region.
class TouchTarget final : public QWidget {
public:
    explicit TouchTarget(TouchGestureRecognizer& recognizer) : recognizer_(recognizer) {
        // Without this attribute Qt does not deliver touch events to the widget, and event() would
        // have nothing to pass on.
        setAttribute(Qt::WA_AcceptTouchEvents);
        resize(200, 200);
    }

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd: {
                const auto [kind, touches] = touchesOf(*static_cast<QTouchEvent*>(e));
                recognizer_.touch(kind, touches);
                // Returning true accepts the touch. Qt sends no updates and no end to a widget
                // that did not accept the begin.
                return true;
            }
            default: return QWidget::event(e);
        }
    }

private:
    // Not owned: the recognizer has to outlive the widget, which the fixture ensures by declaring
    // it earlier.
    TouchGestureRecognizer& recognizer_;
};

// The member order matters here. The application must exist before the widget, and region,
// recognizer and target are each built from members declared above them, which are therefore
// destroyed later.
class TouchRecognizer : public ::testing::Test {
protected:
    TouchRecognizer() {
        target.show();
        (void)QTest::qWaitForWindowExposed(&target);
    }
    // touchEvent() returns a temporary sequence that sends its event when it is destroyed at the
    // end of the statement, so the widget has the press by the time down() returns. The touch
    // screen is used unless a device is given.
    void down(QPoint at, QPointingDevice* device = nullptr) { QTest::touchEvent(&target, device ? device : screen.get()).press(1, at); }
    void move(QPoint at) { QTest::touchEvent(&target, screen.get()).move(1, at); }
    void up(QPoint at, QPointingDevice* device = nullptr) { QTest::touchEvent(&target, device ? device : screen.get()).release(1, at); }
    // Moves the recognizer's time forward without sleeping, so a limit can be checked to the
    // millisecond.
    void wait(int ms) { scheduler.advance(std::chrono::milliseconds(ms)); }

    bool app_ = (testing::qtApp(), true);  // before the widget
    // The test owns the devices it makes (deleting one unregisters it).
    std::unique_ptr<QPointingDevice> screen{QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen)};
    std::unique_ptr<QPointingDevice> pad{QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad)};
    ui_engine::ManualScheduler scheduler;
    FakeTouchHost host;
    RawTouchGestureDetectorRegion region{host, false};
    // The lambda reads host.platform when it is called, so a test can switch to Android after the
    // recognizer is built.
    TouchGestureRecognizer recognizer{region, scheduler, [this] { return host.platform != "Android"; }};
    TouchTarget target{recognizer};
};

TEST_F(TouchRecognizer, ATapCountsOnceNoSecondTapFollowsAndTwoQuickTapsAreADoubleClick) {
    down({10, 20});
    up({11, 20});
    EXPECT_TRUE(host.sent.empty()) << "a tap waits for a possible second one";
    // After 300 ms the held-back tap counts, at the point of the lift, 11,20, and not of the
    // press.
    wait(300);
    EXPECT_EQ(host.sent, (Sent{"move 11,20", "down left", "up left"}));
    host.sent.clear();
    down({10, 20});
    up({10, 20});
    // The second press follows 150 ms after the first lift and 4,2 away from it, close enough in
    // time and place. The clicks land at the second touch, and the 400 ms after it give a leftover
    // single tap time to show up.
    wait(150);
    down({14, 22});
    up({14, 22});
    wait(400);
    EXPECT_EQ(host.sent, (Sent{"move 14,22", "tap left", "tap left"})) << "a double tap, and no single tap after it";
    host.sent.clear();
    down({10, 20});
    up({10, 20});
    wait(100);
    down({90, 90});  // too far for a double tap: the first tap counts at once
    EXPECT_EQ(host.sent, (Sent{"move 10,20", "down left", "up left"}));
}

TEST_F(TouchRecognizer, AHeldFingerIsALongPressAndFollowsTheFingerOnAndroid) {
    down({30, 40});
    wait(499);
    EXPECT_TRUE(host.sent.empty());
    // Together with the 499 ms before, this is exactly 500 ms, the moment the long press fires.
    wait(1);
    EXPECT_EQ(host.sent, (Sent{"move 30,40", "tap right"}));
    up({30, 40});
    wait(400);
    EXPECT_EQ(host.sent.back(), "up left") << "the lift releases the button, no tap follows";
    EXPECT_EQ(host.sent.size(), 3u);
    host.sent.clear();
    host.platform = "Android";
    down({30, 40});
    wait(500);
    move({50, 60});
    up({50, 60});
    EXPECT_EQ(host.sent, (Sent{"move 30,40", "down left", "move 50,60", "up left"}));
}

TEST_F(TouchRecognizer, AFingerMovedPastTheSlopPansWithTheButtonDown) {
    down({10, 10});
    move({20, 10});  // within the slop: still a tap or long press
    EXPECT_TRUE(host.sent.empty());
    // 30 px from the press is past the slop. The button still goes down at 10,10, where the finger
    // landed, and the cursor then goes to 40,10. The next move becomes a pan by the difference: 50
    // - 40 = 10 and 12 - 10 = 2.
    move({40, 10});
    move({50, 12});
    up({50, 12});
    // Longer than the 300 ms of a tap and the 500 ms of a hold, so either would appear if it were
    // still pending.
    wait(600);
    EXPECT_EQ(host.sent, (Sent{"move 10,10", "move 10,10", "down left", "move 40,10", "pan 10,2", "up left"}))
        << "no long press and no tap after a pan";
}

TEST_F(TouchRecognizer, TwoFingersPinchOrTapAndTouchpadsSendNothing) {
    QTest::touchEvent(&target, screen.get()).press(1, {30, 50});
    // An event lists the fingers named in it, so stationary(1) keeps the first finger in the event
    // while the second one lands.
    QTest::touchEvent(&target, screen.get()).stationary(1).press(2, {50, 50});
    // The fingers go from 20 px apart to 60, a scale of 3, so the step sent is (3 - 1) x 1000 =
    // 2000.
    QTest::touchEvent(&target, screen.get()).move(1, {10, 50}).move(2, {70, 50});
    QTest::touchEvent(&target, screen.get()).release(1, {10, 50}).release(2, {70, 50});
    wait(600);
    EXPECT_EQ(host.sent, (Sent{R"({"k":"touch","v":{"t":"scale","v":2000}})", R"({"k":"touch","v":{"t":"scale","v":0}})",
                               "up left"}))
        << "a second finger ends the first one's tap and long press";
    host.sent.clear();
    // Down and up with no move between them: there is no scale step, yet the pinch's end is sent
    // before the right click. The click comes without a wait, unlike a one-finger tap.
    QTest::touchEvent(&target, screen.get()).press(1, {10, 50}).press(2, {50, 50});
    QTest::touchEvent(&target, screen.get()).release(1, {10, 50}).release(2, {50, 50});
    EXPECT_EQ(host.sent, (Sent{R"({"k":"touch","v":{"t":"scale","v":0}})", "up left", "tap right"})) << "a two-finger tap";
    host.sent.clear();
    down({10, 10}, pad.get());
    up({10, 10}, pad.get());
    wait(600);
    EXPECT_TRUE(host.sent.empty());
}

}  // namespace
}  // namespace app
