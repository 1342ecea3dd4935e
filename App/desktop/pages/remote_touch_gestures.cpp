/*
 * Turns touch points into gestures, and gestures into mouse, scroll and pointer messages for the
 * peer. The recognizer runs a state machine over the points of each event and queues every
 * resulting call, so the region's coroutines run one at a time in the order the touches came. The
 * region remembers device kind and positions between those calls and acts through a host
 * interface, which a class near the end implements on the session's models. Long press and double
 * tap also depend on scheduler timers, which check an alive flag before they touch the recognizer.
 */
#include "desktop/pages/remote_touch_gestures.h"

#include <chrono>
#include <cmath>

#include <QPointingDevice>
#include <QTouchEvent>
#include <nlohmann/json.hpp>

#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"

#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/input_services.h"
#include "models/session_services.h"

namespace app {

// The handlers test this after the device kind is stored, so gestures from a trackpad are dropped
// here and not in the recognizer.
bool RawTouchGestureDetectorRegion::touch() const {
    return lastDeviceKind_ == TouchDeviceKind::touch || lastDeviceKind_ == TouchDeviceKind::stylus ||
           lastDeviceKind_ == TouchDeviceKind::invertedStylus;
}

// The kind and global position are stored for every device, the local position just for touch and
// stylus.
void RawTouchGestureDetectorRegion::onTapDown(TouchDeviceKind kind, Point local, Point global) {
    lastDeviceKind_ = kind;
    lastTapDownGlobal_ = global;
    if (!touch()) return;
    lastPosition_ = local;
    lastTapDown_ = local;
}

// The stored press is consumed at once. If a pan or a pinch has already cleared it, the tap still
// moves the cursor but does not click.
QCoro::Task<> RawTouchGestureDetectorRegion::onTapUp(Point local) {
    auto details = lastTapDown_;
    lastTapDown_.reset();
    if (!touch()) co_return;
    const bool moved = co_await host_.moveCursor(local.x, local.y);
    // A refused move would leave the cursor elsewhere, so no click is sent to the wrong spot.
    if (!moved) co_return;
    if (details && !touchModePanStarted_) {
        co_await host_.tapDown(TouchGestureHost::Button::left);
        co_await host_.tapUp(TouchGestureHost::Button::left);
    }
}

// Moves the cursor at the second press, so that onDoubleTap can click without a move of its own.
QCoro::Task<> RawTouchGestureDetectorRegion::onDoubleTapDown(TouchDeviceKind kind, Point local) {
    lastDeviceKind_ = kind;
    if (!touch()) co_return;
    lastPosition_ = local;
    (void)co_await host_.moveCursor(local.x, local.y);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onDoubleTap() {
    if (!touch()) co_return;
    if (host_.touchMode() && host_.lastMoveBlocked()) co_return;
    if (!host_.inside(lastPosition_.x, lastPosition_.y)) co_return;
    // Both clicks are sent here because the recognizer discards the first tap's onTapUp when the
    // second press arrives in time.
    co_await host_.tap(TouchGestureHost::Button::left);
    co_await host_.tap(TouchGestureHost::Button::left);
}

// The recognizer calls this on a first press, not after the long-press delay. It notes the time
// and place that a later long press or pan start reads. For an Android peer the left button goes
// down now, so a held finger becomes a held button there.
QCoro::Task<> RawTouchGestureDetectorRegion::onLongPressDown(TouchDeviceKind kind, Point local) {
    lastDeviceKind_ = kind;
    if (!touch()) co_return;
    lastPosition_ = local;
    cachedLongPressPosition_ = local;
    if (!host_.inside(local.x, local.y)) co_return;
    lastLongPressDownTime_ = host_.nowMillis();
    if (host_.peerPlatform() == "Android") {
        (void)co_await host_.moveCursor(local.x, local.y);
        co_await host_.tapDown(TouchGestureHost::Button::left);
    }
}

// Peers other than Android get a right click for a long press; for Android the button is already
// down from onLongPressDown.
QCoro::Task<> RawTouchGestureDetectorRegion::onLongPress() {
    if (!touch() || host_.peerPlatform() == "Android") co_return;
    const bool moved = co_await host_.moveCursor(cachedLongPressPosition_.x, cachedLongPressPosition_.y);
    if (moved) co_await host_.tap(TouchGestureHost::Button::right);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onLongPressMoveUpdate(Point local) {
    if (host_.peerPlatform() != "Android" || !touch()) co_return;
    if (host_.inside(local.x, local.y)) (void)co_await host_.moveCursor(local.x, local.y);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onLongPressUp() {
    if (touch()) co_await host_.tapUp(TouchGestureHost::Button::left);
}

void RawTouchGestureDetectorRegion::onDoubleFingerTapDown(TouchDeviceKind kind, Point local) {
    lastDeviceKind_ = kind;
    if (touch()) doubleFingerTapPosition_ = local;
}

QCoro::Task<> RawTouchGestureDetectorRegion::onDoubleFingerTap(TouchDeviceKind kind) {
    lastDeviceKind_ = kind;
    if (touch() && host_.inside(doubleFingerTapPosition_.x, doubleFingerTapPosition_.y))
        co_await host_.tap(TouchGestureHost::Button::right);
}

// The cursor goes to the place first touched before the button is pressed, and to the current
// place after it. A finger that lands at (100, 100) and counts as a pan at (120, 100) therefore
// grabs what lies at 100 and drags it to 120.
QCoro::Task<> RawTouchGestureDetectorRegion::onOneFingerPanStart(std::optional<TouchDeviceKind> kind, Point local) {
    auto details = lastTapDown_;
    lastTapDown_.reset();
    if (kind) lastDeviceKind_ = *kind;
    if (!touch()) co_return;
    if (details) (void)co_await host_.moveCursor(details->x, details->y);
    if (host_.shouldBlock(local.x, local.y) || !host_.inside(local.x, local.y)) co_return;
    // Set after the block and bounds checks, so the updates of a drag that began outside the
    // remote image are ignored.
    touchModePanStarted_ = true;
    host_.captureRemoteWindowCoords();
    // A pan starting soon after the press returns to the pressed position: 300 ms after it the
    // cursor is moved back, at 500 ms it is not.
    if (host_.nowMillis() - lastLongPressDownTime_ < 500)
        (void)co_await host_.moveCursor(cachedLongPressPosition_.x, cachedLongPressPosition_.y);
    // In relative mouse mode a one-finger drag moves the pointer without holding a button;
    // onOneFingerPanEnd makes the same test before its release.
    if (!host_.relativeMouseMode()) co_await host_.sendMouse("down", TouchGestureHost::Button::left);
    (void)co_await host_.moveCursor(local.x, local.y);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onOneFingerPanUpdate(Point local, Point delta) {
    if (!touch() || host_.shouldBlock(local.x, local.y) || !touchModePanStarted_) co_return;
    if (host_.relativeMouseMode()) {
        host_.sendRelativeMove(delta.x, delta.y);
        co_return;
    }
    co_await host_.updatePan(delta.x, delta.y, local.x, local.y);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onOneFingerPanEnd() {
    // Cleared ahead of the device check, so the flag cannot stay set after the drag.
    touchModePanStarted_ = false;
    if (!touch()) co_return;
    host_.clearRemoteWindowCoords();
    if (!host_.relativeMouseMode()) co_await host_.sendMouse("up", TouchGestureHost::Button::left);
}

void RawTouchGestureDetectorRegion::onTwoFingerScaleStart(Point focal) {
    lastTapDown_.reset();
    // `lastScale_` is written only by the updates: a later pinch is measured
    // from where the previous one ended.
    if (touch() && specialHoldDrag) lastHoldDragFocal_ = focal;
}

QCoro::Task<> RawTouchGestureDetectorRegion::onTwoFingerScaleUpdate(Point focal, double scale) {
    if (!touch()) co_return;
    if (specialHoldDrag) {
        // The movement is measured from the previous focal point and doubled: going from x 100 to
        // 105 pans by 10.
        const Point delta{focal.x - lastHoldDragFocal_.x, focal.y - lastHoldDragFocal_.y};
        lastHoldDragFocal_ = focal;
        co_await host_.updatePan(delta.x * 2, delta.y * 2, focal.x, focal.y);
        co_return;
    }
    // The scale is relative to the start of the pinch, while the peer gets the change since the
    // last update in thousandths, truncated toward zero. With lastScale_ at 1.0, a scale of 1.25
    // sends 250.
    const int v = static_cast<int>((scale - lastScale_) * 1000);
    lastScale_ = scale;
    // A change of 0 is not sent, because onTwoFingerScaleEnd uses the value 0 for its closing
    // message.
    if (v != 0 && !isCamera_) host_.sendPointer(nlohmann::json{{"k", "touch"}, {"v", {{"t", "scale"}, {"v", v}}}}.dump());
}

QCoro::Task<> RawTouchGestureDetectorRegion::onTwoFingerScaleEnd() {
    if (!touch() || isCamera_) co_return;
    host_.sendPointer(nlohmann::json{{"k", "touch"}, {"v", {{"t", "scale"}, {"v", 0}}}}.dump());
    if (!specialHoldDrag) co_await host_.sendMouse("up", TouchGestureHost::Button::left);
}

// Collects quarter pixels until the sum passes 1 in either direction, then scrolls one step and
// drops the remainder. Three moves of 2 give 0.5, 1.0 and 1.5, so the third one scrolls; a single
// move of 40 also gives one step.
void RawTouchGestureDetectorRegion::onThreeFingerVerticalDrag(double dy) {
    mouseScrollIntegral_ += dy / 4;
    if (mouseScrollIntegral_ > 1) {
        host_.scroll(1);
        mouseScrollIntegral_ = 0;
    } else if (mouseScrollIntegral_ < -1) {
        host_.scroll(-1);
        mouseScrollIntegral_ = 0;
    }
}

namespace {

using Point = RawTouchGestureDetectorRegion::Point;

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Wraps a plain call as a task so it can wait its turn in the same queue as the coroutines. The
// function is taken by value, which keeps it in the coroutine's frame.
QCoro::Task<> now(std::function<void()> fn) {
    fn();
    co_return;
}

}  // namespace

TouchGestureRecognizer::TouchGestureRecognizer(RawTouchGestureDetectorRegion& region, ui_engine::Scheduler& scheduler,
                                               std::function<bool()> threeFingerDrag)
    : region_(region), scheduler_(scheduler), threeFingerDrag_(std::move(threeFingerDrag)) {}

// A step may still be suspended at this point, so the shared flag is cleared to keep drain() from
// touching the recognizer when that step resumes.
TouchGestureRecognizer::~TouchGestureRecognizer() {
    *alive_ = false;
    cancelTimer(longPressTimer_);
    cancelTimer(doubleTapTimer_);
}

// Queues a step and starts the drain loop if none is running. A step added while another is
// suspended is picked up by the running loop, so a release cannot overtake its press.
void TouchGestureRecognizer::run(std::function<QCoro::Task<>()> step) {
    steps_.push_back(std::move(step));
    if (draining_) return;
    ui_engine::spawn(drain(this, alive_));
}

// Takes the alive flag as its own copy and tests it after every step before it reads self, since
// the recognizer can be destroyed while a step waits. Each step is moved out of the queue first,
// so its function outlives the await.
QCoro::Task<> TouchGestureRecognizer::drain(TouchGestureRecognizer* self, std::shared_ptr<bool> alive) {
    self->draining_ = true;
    while (*alive && !self->steps_.empty()) {
        auto step = std::move(self->steps_.front());
        self->steps_.pop_front();
        co_await step();
    }
    if (*alive) self->draining_ = false;
}

void TouchGestureRecognizer::cancelTimer(std::optional<std::uint64_t>& timer) {
    if (timer) scheduler_.cancel(*timer);
    timer.reset();
}

// Delivers a waiting tap as a single tap, at most once. It runs when the double-tap time is over,
// or earlier when a new press lands too far away to be the second one.
void TouchGestureRecognizer::flushPendingTap() {
    cancelTimer(doubleTapTimer_);
    if (!pendingTap_) return;
    const Point at = *pendingTap_;
    pendingTap_.reset();
    run([this, at] { return region_.onTapUp(at); });
}

// Runs when the last finger has lifted. The scale end is queued first, so the left-button release
// it may send goes out before the right click of a two-finger tap.
void TouchGestureRecognizer::endMulti() {
    if (scaling_) run([this] { return region_.onTwoFingerScaleEnd(); });
    if (fingerTap_ && maxPoints_ == 2) run([this, kind = kind_] { return region_.onDoubleFingerTap(kind); });
    scaling_ = false;
    threeFingers_ = false;
    fingerTap_ = false;
    mode_ = Mode::idle;
}

// Feeds one event into the state machine. An empty event changes nothing. Two or more points, or a
// multi-finger gesture still in progress, take the first half; the rest handles a single finger,
// with mode_ recording what that finger is doing.
void TouchGestureRecognizer::touch(TouchDeviceKind kind, const std::vector<Touch>& given) {
    if (given.empty()) return;
    kind_ = kind;
    // A point that did not move is where it was last seen (not every source
    // repeats its position).
    std::vector<Touch> points = given;
    for (auto& t : points) {
        auto it = lastSeen_.find(t.id);
        if (t.state == State::stationary && it != lastSeen_.end()) t.local = it->second;
        if (t.state == State::released) {
            // Forgetting a lifted finger keeps a later touch with the same id from inheriting its
            // position.
            if (it != lastSeen_.end()) lastSeen_.erase(it);
        } else {
            lastSeen_[t.id] = t.local;
        }
    }
    // The event still lists fingers that have just lifted. When one of two lifts, n is 2 and down
    // is 1, and the equality tests below keep that event from counting as a pinch or scroll.
    std::size_t down = 0;
    for (const auto& t : points)
        if (t.state != State::released) ++down;
    const std::size_t n = points.size();
    auto centreY = [&points] {
        double y = 0;
        for (const auto& t : points) y += t.local.y;
        return y / static_cast<double>(points.size());
    };
    auto startOf = [this](int id) -> std::optional<Point> {
        for (std::size_t i = 0; i < multiIds_.size(); ++i)
            if (multiIds_[i] == id) return multiStart_[i];
        return std::nullopt;
    };

    // Once multi, the gesture stays so until no finger is down, so the finger left over from a
    // pinch does not begin a pan or a tap.
    if (n >= 2 || mode_ == Mode::multi) {
        if (mode_ != Mode::multi) {
            // More fingers end what one finger was doing.
            cancelTimer(longPressTimer_);
            if (mode_ == Mode::pan) run([this] { return region_.onOneFingerPanEnd(); });
            if (mode_ == Mode::longPress) run([this] { return region_.onLongPressUp(); });
            mode_ = Mode::multi;
            maxPoints_ = 0;
            multiIds_.clear();
            multiStart_.clear();
            // Assumed to be a tap until a finger strays beyond kSlop or a third finger lands.
            fingerTap_ = true;
        }
        for (const auto& t : points) {
            if (auto s = startOf(t.id)) {
                // Measured from where the finger was first seen in this gesture, so a slow drift
                // of many small moves also ends the tap.
                if (distance(*s, t.local) > kSlop) fingerTap_ = false;
            } else {
                multiIds_.push_back(t.id);
                multiStart_.push_back(t.local);
            }
        }
        // maxPoints_ only grows during a gesture. Going from two fingers to three swaps the pinch
        // for a scroll, and lifting back to two does not resume the pinch.
        if (n > maxPoints_) {
            maxPoints_ = n;
            if (n == 2) {
                const Point a = points[0].local, b = points[1].local;
                startSpan_ = distance(a, b);
                const Point focal{(a.x + b.x) / 2, (a.y + b.y) / 2};
                scaling_ = true;
                run([this, kind, a] { return now([this, kind, a] { region_.onDoubleFingerTapDown(kind, a); }); });
                run([this, focal] { return now([this, focal] { region_.onTwoFingerScaleStart(focal); }); });
            } else if (n >= 3) {
                fingerTap_ = false;
                // The pinch is closed before scrolling begins; if three fingers arrive in one
                // event, no pinch was open and nothing is sent.
                if (scaling_) run([this] { return region_.onTwoFingerScaleEnd(); });
                scaling_ = false;
                // Four or more fingers turn scrolling off again.
                threeFingers_ = n == 3;
                threeFingerY_ = centreY();
            }
            if (n > 2) fingerTap_ = false;
        } else if (down == n && n == 2 && scaling_ && startSpan_ > 0) {
            const Point a = points[0].local, b = points[1].local;
            const Point focal{(a.x + b.x) / 2, (a.y + b.y) / 2};
            // A span that grows from 100 to 125 gives 1.25. The condition on startSpan_ rules out
            // a division by zero when both fingers started at the same point.
            const double scale = distance(a, b) / startSpan_;
            run([this, focal, scale] { return region_.onTwoFingerScaleUpdate(focal, scale); });
        } else if (down == n && n == 3 && threeFingers_) {
            const double y = centreY();
            const double dy = y - threeFingerY_;
            // Stored even while threeFingerDrag_ returns false, so the movement made meanwhile is
            // not sent as one jump once it returns true.
            threeFingerY_ = y;
            if (dy != 0 && (!threeFingerDrag_ || threeFingerDrag_()))
                run([this, dy] { return now([this, dy] { region_.onThreeFingerVerticalDrag(dy); }); });
        }
        if (down == 0) endMulti();
        return;
    }

    const Touch& t = points.front();
    const Point p = t.local;
    switch (t.state) {
        case State::pressed:
            // pendingTap_ is set just while the double-tap timer runs, so this tests both time and
            // distance. Dropping it here means the first tap is never reported as a single one.
            if (pendingTap_ && distance(p, pendingTapDown_) <= kDoubleTapSlop) {
                cancelTimer(doubleTapTimer_);
                pendingTap_.reset();
                mode_ = Mode::secondTap;
                start_ = p;
                run([this, kind, p] { return region_.onDoubleTapDown(kind, p); });
                return;
            }
            // An older tap elsewhere must be queued before this press, because onTapDown
            // overwrites the press position that onTapUp consumes.
            flushPendingTap();
            mode_ = Mode::single;
            start_ = last_ = p;
            run([this, kind, p, g = t.global] { return now([this, kind, p, g] { region_.onTapDown(kind, p, g); }); });
            run([this, kind, p] { return region_.onLongPressDown(kind, p); });
            longPressTimer_ = scheduler_.call_after(kLongPress, [this, alive = std::weak_ptr<bool>(alive_)] {
                auto a = alive.lock();
                if (!a || !*a) return;
                longPressTimer_.reset();
                // Another finger or a pan may have taken over, in which case the hold no longer
                // counts as a long press.
                if (mode_ != Mode::single) return;
                mode_ = Mode::longPress;
                run([this] { return region_.onLongPress(); });
            });
            return;
        case State::moved:
        case State::stationary:
            // Movement within kSlop is taken as jitter and leaves the long-press timer running.
            if (mode_ == Mode::single && distance(p, start_) > kSlop) {
                cancelTimer(longPressTimer_);
                mode_ = Mode::pan;
                last_ = p;
                run([this, kind, p] { return region_.onOneFingerPanStart(kind, p); });
            } else if (mode_ == Mode::pan) {
                const Point delta{p.x - last_.x, p.y - last_.y};
                last_ = p;
                // A stationary point yields a zero delta, which is not worth a message.
                if (delta.x != 0 || delta.y != 0) run([this, p, delta] { return region_.onOneFingerPanUpdate(p, delta); });
            } else if (mode_ == Mode::longPress) {
                run([this, p] { return region_.onLongPressMoveUpdate(p); });
            } else if (mode_ == Mode::secondTap && distance(p, start_) > kSlop) {
                mode_ = Mode::idle;  // moved away: no double tap
            }
            return;
        case State::released:
            cancelTimer(longPressTimer_);
            switch (mode_) {
                case Mode::single:
                    // A tap waits for a second one before it counts as a single tap.
                    pendingTap_ = p;
                    // The second press is compared with where the first finger landed, while
                    // onTapUp gets the place where it lifted.
                    pendingTapDown_ = start_;
                    doubleTapTimer_ = scheduler_.call_after(kDoubleTapTimeout, [this, alive = std::weak_ptr<bool>(alive_)] {
                        auto a = alive.lock();
                        if (!a || !*a) return;
                        doubleTapTimer_.reset();
                        flushPendingTap();
                    });
                    break;
                case Mode::secondTap: run([this] { return region_.onDoubleTap(); }); break;
                case Mode::longPress: run([this] { return region_.onLongPressUp(); }); break;
                case Mode::pan: run([this] { return region_.onOneFingerPanEnd(); }); break;
                default: break;
            }
            mode_ = Mode::idle;
            return;
    }
}

// Ends the gesture in progress without treating it as completed. The double-tap timer is left
// running, so a tap that was finished before the cancel still reaches the region.
void TouchGestureRecognizer::cancel() {
    cancelTimer(longPressTimer_);
    lastSeen_.clear();
    // Nothing may stay pressed at the peer when the system takes the touches.
    switch (mode_) {
        case Mode::pan: run([this] { return region_.onOneFingerPanEnd(); }); break;
        case Mode::longPress: run([this] { return region_.onLongPressUp(); }); break;
        case Mode::multi:
            // Bypasses endMulti(), so an interrupted two-finger tap does not become a right click.
            if (scaling_) run([this] { return region_.onTwoFingerScaleEnd(); });
            break;
        default: break;
    }
    scaling_ = threeFingers_ = fingerTap_ = false;
    mode_ = Mode::idle;
}

// Converts a Qt touch event for the recognizer. Without a device the kind stays touch, and a
// stylus used with its eraser end becomes invertedStylus. Point states other than pressed,
// released and stationary count as moved.
std::pair<TouchDeviceKind, std::vector<TouchGestureRecognizer::Touch>> touchesOf(const QTouchEvent& e) {
    TouchDeviceKind kind = TouchDeviceKind::touch;
    if (const auto* device = e.pointingDevice()) {
        if (device->type() == QInputDevice::DeviceType::Stylus) {
            kind = device->pointerType() == QPointingDevice::PointerType::Eraser ? TouchDeviceKind::invertedStylus
                                                                                  : TouchDeviceKind::stylus;
        } else if (device->type() == QInputDevice::DeviceType::TouchPad) {
            kind = TouchDeviceKind::trackpad;
        }
    }
    using State = TouchGestureRecognizer::State;
    std::vector<TouchGestureRecognizer::Touch> touches;
    for (const auto& p : e.points()) {
        TouchGestureRecognizer::Touch t;
        t.id = p.id();
        switch (p.state()) {
            case QEventPoint::Pressed: t.state = State::pressed; break;
            case QEventPoint::Released: t.state = State::released; break;
            case QEventPoint::Stationary: t.state = State::stationary; break;
            default: t.state = State::moved; break;
        }
        t.local = {p.position().x(), p.position().y()};
        t.global = {p.globalPosition().x(), p.globalPosition().y()};
        touches.push_back(t);
    }
    return {kind, std::move(touches)};
}

namespace {

// Carries out the region's requests on the models of one session. It shares ownership of the
// session object, so the models stay reachable while a gesture step is suspended.
class FfiTouchHost final : public TouchGestureHost {
public:
    explicit FfiTouchHost(std::shared_ptr<FFI> ffi) : ffi_(std::move(ffi)) {}
    QCoro::Task<bool> moveCursor(double x, double y) override { co_return co_await ffi_->cursorModel->move(x, y); }
    bool shouldBlock(double x, double y) const override { return ffi_->cursorModel->shouldBlock(x, y); }
    bool inside(double x, double y) const override { return ffi_->cursorModel->isInRemoteRect(x, y); }
    // The cursor model keeps no "last move blocked" flag of its own: its
    // moves are never blocked here (`shouldBlock` is false).
    bool lastMoveBlocked() const override { return false; }
    QCoro::Task<> updatePan(double dx, double dy, double x, double y) override {
        co_await ffi_->cursorModel->updatePan(dx, dy, x, y);
    }
    void captureRemoteWindowCoords() override { ffi_->cursorModel->trySetRemoteWindowCoords(); }
    void clearRemoteWindowCoords() override { ffi_->cursorModel->clearRemoteWindowCoords(); }
    QCoro::Task<> tapDown(Button b) override { co_await ffi_->inputModel->tapDown(button(b)); }
    QCoro::Task<> tapUp(Button b) override { co_await ffi_->inputModel->tapUp(button(b)); }
    QCoro::Task<> tap(Button b) override { co_await ffi_->inputModel->tap(button(b)); }
    QCoro::Task<> sendMouse(const std::string& type, Button b) override { co_await ffi_->inputModel->sendMouse(type, button(b)); }
    void scroll(int steps) override { ffi_->inputModel->scroll(steps); }
    void sendRelativeMove(double dx, double dy) override { ffi_->inputModel->sendMobileRelativeMouseMove(dx, dy); }
    void sendPointer(const std::string& json) override {
        // Without an input service the message is dropped.
        if (auto* input = ffi_->services().input) input->core.sessionSendPointer(ffi_->sessionId(), json);
    }
    bool relativeMouseMode() const override { return ffi_->inputModel->relativeMouseMode->get(); }
    bool touchMode() const override { return ffi_->ffiModel->touchMode; }
    std::string peerPlatform() const override { return ffi_->ffiModel->pi->platform; }
    // Wall-clock time; the region uses it just for the difference between two readings.
    std::int64_t nowMillis() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

private:
    static MouseButtons button(Button b) { return b == Button::left ? MouseButtons::left : MouseButtons::right; }
    std::shared_ptr<FFI> ffi_;
};

}  // namespace

std::unique_ptr<TouchGestureHost> makeTouchGestureHost(std::shared_ptr<FFI> ffi) { return std::make_unique<FfiTouchHost>(std::move(ffi)); }

}  // namespace app
