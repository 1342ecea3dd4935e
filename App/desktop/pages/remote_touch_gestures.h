#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

class QTouchEvent;

namespace ui_engine {
class Scheduler;
}

namespace app {

class FFI;

enum class TouchDeviceKind { none, mouse, trackpad, touch, stylus, invertedStylus };

// What the touch region does to the session: the cursor model's moves and
// the input model's buttons, wheel and pointer messages.
class TouchGestureHost {
public:
    enum class Button { left, right };
    virtual ~TouchGestureHost() = default;
    // Moves the local cursor to a local point (and the peer's with it); true when it moved.
    virtual QCoro::Task<bool> moveCursor(double x, double y) = 0;
    virtual bool shouldBlock(double x, double y) const = 0;
    virtual bool inside(double x, double y) const = 0;
    virtual bool lastMoveBlocked() const = 0;
    virtual QCoro::Task<> updatePan(double dx, double dy, double x, double y) = 0;
    virtual void captureRemoteWindowCoords() = 0;
    virtual void clearRemoteWindowCoords() = 0;
    virtual QCoro::Task<> tapDown(Button button) = 0;
    virtual QCoro::Task<> tapUp(Button button) = 0;
    virtual QCoro::Task<> tap(Button button) = 0;
    virtual QCoro::Task<> sendMouse(const std::string& type, Button button) = 0;
    virtual void scroll(int steps) = 0;
    virtual void sendRelativeMove(double dx, double dy) = 0;
    virtual void sendPointer(const std::string& json) = 0;
    virtual bool relativeMouseMode() const = 0;
    virtual bool touchMode() const = 0;
    virtual std::string peerPlatform() const = 0;
    virtual std::int64_t nowMillis() const = 0;
};

// The host over a session's cursor and input models.
std::unique_ptr<TouchGestureHost> makeTouchGestureHost(std::shared_ptr<FFI> ffi);

// The handlers of the touch gesture region around the remote image: taps,
// long presses, one-finger pans, two-finger pinches and three-finger
// scrolls of touch-like devices become the session's mouse input; mouse
// and trackpad gestures only update the last device kind. On the camera
// page (`isCamera`) no pinch is sent.
class RawTouchGestureDetectorRegion {
public:
    struct Point {
        double x = 0, y = 0;
    };
    RawTouchGestureDetectorRegion(TouchGestureHost& host, bool isCamera) : host_(host), isCamera_(isCamera) {}

    void onTapDown(TouchDeviceKind kind, Point local, Point global);
    QCoro::Task<> onTapUp(Point local);
    QCoro::Task<> onDoubleTapDown(TouchDeviceKind kind, Point local);
    QCoro::Task<> onDoubleTap();
    QCoro::Task<> onLongPressDown(TouchDeviceKind kind, Point local);
    QCoro::Task<> onLongPress();
    QCoro::Task<> onLongPressMoveUpdate(Point local);
    QCoro::Task<> onLongPressUp();
    void onDoubleFingerTapDown(TouchDeviceKind kind, Point local);
    QCoro::Task<> onDoubleFingerTap(TouchDeviceKind kind);
    QCoro::Task<> onOneFingerPanStart(std::optional<TouchDeviceKind> kind, Point local);
    QCoro::Task<> onOneFingerPanUpdate(Point local, Point delta);
    QCoro::Task<> onOneFingerPanEnd();
    void onOneFingerPanCancel() { touchModePanStarted_ = false; }
    void onTwoFingerScaleStart(Point focal);
    QCoro::Task<> onTwoFingerScaleUpdate(Point focal, double scale);
    QCoro::Task<> onTwoFingerScaleEnd();
    // Absent for "Android" peers.
    void onThreeFingerVerticalDrag(double dy);

    // Alternative two-finger behaviour (pans the cursor); nothing sets it.
    bool specialHoldDrag = false;
    double lastScale() const { return lastScale_; }

private:
    bool touch() const;

    TouchGestureHost& host_;
    bool isCamera_;
    TouchDeviceKind lastDeviceKind_ = TouchDeviceKind::none;
    std::optional<Point> lastTapDown_;
    std::optional<Point> lastTapDownGlobal_;
    Point lastPosition_;
    Point cachedLongPressPosition_;
    std::int64_t lastLongPressDownTime_ = 0;
    bool touchModePanStarted_ = false;
    Point doubleFingerTapPosition_;
    double mouseScrollIntegral_ = 0;
    double lastScale_ = 1;
    Point lastHoldDragFocal_;
};

// Recognises the gestures of touch points (a touch screen or a pen) and
// calls the region's handlers in order: a tap, a double tap, a long press
// (held 500 ms), a one-finger pan (moved past the slop), a two-finger tap
// and pinch, a three-finger vertical drag (not for "Android" peers). The
// handlers run one after the other, so a click's "down" reaches the peer
// before its "up" even when a step waits for the core.
class TouchGestureRecognizer {
public:
    static constexpr double kSlop = 18;               // movement that makes a touch a pan
    static constexpr double kDoubleTapSlop = 100;     // the second tap lands this close to the first
    static constexpr std::chrono::milliseconds kLongPress{500};
    static constexpr std::chrono::milliseconds kDoubleTapTimeout{300};

    enum class State { pressed, moved, stationary, released };
    struct Touch {
        int id = 0;
        State state = State::pressed;
        RawTouchGestureDetectorRegion::Point local;
        RawTouchGestureDetectorRegion::Point global;
    };

    // `threeFingerDrag` says whether the peer takes three-finger scrolls.
    TouchGestureRecognizer(RawTouchGestureDetectorRegion& region, ui_engine::Scheduler& scheduler,
                           std::function<bool()> threeFingerDrag);
    ~TouchGestureRecognizer();

    // One touch event: every point still down or just lifted, with its state.
    void touch(TouchDeviceKind kind, const std::vector<Touch>& points);
    // The system took the touches away.
    void cancel();

private:
    enum class Mode { idle, single, longPress, pan, secondTap, multi };
    using Point = RawTouchGestureDetectorRegion::Point;
    void run(std::function<QCoro::Task<>()> step);
    static QCoro::Task<> drain(TouchGestureRecognizer* self, std::shared_ptr<bool> alive);
    void flushPendingTap();
    void cancelTimer(std::optional<std::uint64_t>& timer);
    void endMulti();

    RawTouchGestureDetectorRegion& region_;
    ui_engine::Scheduler& scheduler_;
    std::function<bool()> threeFingerDrag_;
    Mode mode_ = Mode::idle;
    TouchDeviceKind kind_ = TouchDeviceKind::touch;
    Point start_, last_;
    std::optional<Point> pendingTap_;  // a lifted tap that may still become a double tap
    Point pendingTapDown_;
    std::optional<std::uint64_t> longPressTimer_, doubleTapTimer_;
    // Two and three fingers.
    std::size_t maxPoints_ = 0;
    bool fingerTap_ = false;
    bool scaling_ = false;
    double startSpan_ = 0;
    std::map<int, Point> lastSeen_;
    std::vector<int> multiIds_;
    std::vector<Point> multiStart_;
    double threeFingerY_ = 0;
    bool threeFingers_ = false;
    std::deque<std::function<QCoro::Task<>()>> steps_;
    bool draining_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The device kind and the points of a Qt touch event, as the recognizer takes them.
std::pair<TouchDeviceKind, std::vector<TouchGestureRecognizer::Touch>> touchesOf(const QTouchEvent& event);

}  // namespace app
