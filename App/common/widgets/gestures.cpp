#include "common/widgets/gestures.h"

#include <cmath>
#include <exception>

namespace app {

namespace {
using T = GesturePointerEvent::Type;
using namespace std::chrono_literals;
constexpr auto kTapWindow = 300ms;
constexpr auto kDebounce = 200ms;
constexpr double kSlop = 18;
constexpr double kSecondTapSlop = 100;
}  // namespace

std::string gestureStateText(GestureState s) {
    switch (s) {
    case GestureState::none: return "GestureState.none";
    case GestureState::oneFingerPan: return "GestureState.oneFingerPan";
    case GestureState::twoFingerScale: return "GestureState.twoFingerScale";
    case GestureState::threeFingerVerticalDrag: return "GestureState.threeFingerVerticalDrag";
    }
    return "";
}

TapTracker::TapTracker(std::shared_ptr<ui_engine::GestureArenaEntry> entry, const GesturePointerEvent& down,
                       ui_engine::Scheduler& scheduler)
    : pointer_(down.pointer),
      entry_(std::move(entry)),
      x_(down.globalX),
      y_(down.globalY),
      buttons_(down.buttons),
      scheduler_(scheduler),
      created_(scheduler.now()) {}

bool TapTracker::isWithinGlobalTolerance(const GesturePointerEvent& e, double tolerance) const {
    return std::hypot(e.globalX - x_, e.globalY - y_) <= tolerance;
}

bool TapTracker::hasElapsedMinTime() const { return scheduler_.now() - created_ >= 40ms; }

// ---- hold, tap, move

HoldTapMoveGestureRecognizer::~HoldTapMoveGestureRecognizer() { stopTimers(); }

void HoldTapMoveGestureRecognizer::stopTimers() {
    if (firstTapUpTimer_) scheduler().cancel(*firstTapUpTimer_);
    if (secondTapDownTimer_) scheduler().cancel(*secondTapDownTimer_);
    firstTapUpTimer_.reset();
    secondTapDownTimer_.reset();
}

bool HoldTapMoveGestureRecognizer::isPointerAllowed(const GesturePointerEvent& e) {
    if (!firstTap_) {
        if (e.buttons != 1) return false;
        if (!onHoldDragStart && !onHoldDragUpdate && !onHoldDragEnd) return false;
    }
    return true;
}

void HoldTapMoveGestureRecognizer::addAllowedPointer(const GesturePointerEvent& down) {
    if (firstTap_) {
        if (!firstTap_->isWithinGlobalTolerance(down, kSecondTapSlop)) return;
        if (!firstTap_->hasElapsedMinTime() || !firstTap_->hasSameButton(down)) reset();
    }
    trackTap(down);
}

void HoldTapMoveGestureRecognizer::trackTap(const GesturePointerEvent& down) {
    stopTimers();
    auto tracker = std::make_shared<TapTracker>(arena().add(down.pointer, this), down, scheduler());
    trackers_[down.pointer] = tracker;
    lastDownEvent_ = down;
    startTrackingPointer(down.pointer, [this](const GesturePointerEvent& e) { handleEvent(e); });
}

void HoldTapMoveGestureRecognizer::handleEvent(const GesturePointerEvent& e) {
    auto it = trackers_.find(e.pointer);
    if (it == trackers_.end()) return;
    auto tracker = it->second;
    switch (e.type) {
    case T::up:
        if (!firstTap_ && !secondTap_) {
            registerFirstTap(tracker);
        } else if (firstTap_ && !secondTap_) {
            reject(tracker);
        } else if (secondTap_ && secondTap_->pointer() == e.pointer) {
            // Lifting stops the hold timer; an end only follows a start.
            if (secondTapDownTimer_) scheduler().cancel(*secondTapDownTimer_);
            secondTapDownTimer_.reset();
            const bool started = accepted_;
            secondTap_.reset();
            accepted_ = false;
            if (started && onHoldDragEnd) onHoldDragEnd(DragEndDetails{});
            if (!started) reject(tracker);
        }
        break;
    case T::down:
        if (firstTap_ && !secondTap_) registerSecondTap(tracker);
        break;
    case T::move:
        if (tracker->isWithinGlobalTolerance(e, kSlop)) break;
        if (secondTap_ && secondTap_->pointer() == e.pointer) {
            if (!accepted_) resolve();
            if (onHoldDragUpdate) onHoldDragUpdate(DragUpdateDetails{e.globalX, e.globalY, e.localX, e.localY, e.deltaX, e.deltaY});
        }
        break;
    case T::cancel: reject(tracker); break;
    }
}

void HoldTapMoveGestureRecognizer::registerFirstTap(std::shared_ptr<TapTracker> t) {
    if (!firstTapUpTimer_) {
        firstTapUpTimer_ = scheduler().call_after(kTapWindow, [this] {
            firstTapUpTimer_.reset();
            reset();
        });
    }
    arena().hold(t->pointer());
    stopTrackingPointer(t->pointer());
    trackers_.erase(t->pointer());
    firstTap_ = std::move(t);
}

void HoldTapMoveGestureRecognizer::registerSecondTap(std::shared_ptr<TapTracker> t) {
    if (firstTap_) {
        if (firstTapUpTimer_) scheduler().cancel(*firstTapUpTimer_);
        firstTapUpTimer_.reset();
        stopTrackingPointer(firstTap_->pointer());
        // The first tap's pointer is resolved with the drag; its hold ends here.
        arena().release(firstTap_->pointer());
        firstTap_.reset();
    }
    if (!secondTapDownTimer_) {
        secondTapDownTimer_ = scheduler().call_after(kTapWindow, [this] {
            secondTapDownTimer_.reset();
            resolve();
        });
    }
    arena().hold(t->pointer());
    secondTap_ = std::move(t);
}

void HoldTapMoveGestureRecognizer::resolve() {
    if (secondTapDownTimer_) scheduler().cancel(*secondTapDownTimer_);
    secondTapDownTimer_.reset();
    if (!secondTap_) return;
    if (firstTap_) firstTap_->entry().resolve(true);
    secondTap_->entry().resolve(true);
    accepted_ = true;
    if (onHoldDragStart) onHoldDragStart(DragStartDetails{0, 0, 0, 0, lastDownEvent_ ? lastDownEvent_->kind : "touch"});
}

void HoldTapMoveGestureRecognizer::reject(std::shared_ptr<TapTracker> t) {
    try {
        accepted_ = false;
        trackers_.erase(t->pointer());
        if (secondTap_ == t) secondTap_.reset();
        t->entry().resolve(false);
        stopTrackingPointer(t->pointer());
        reset();
    } catch (const std::exception& e) {
        if (log) log(std::string("Failed to _reject:") + e.what());
    }
}

void HoldTapMoveGestureRecognizer::reset() {
    accepted_ = false;
    stopTimers();
    if (firstTap_) {
        auto first = firstTap_;
        firstTap_.reset();
        reject(first);
        arena().release(first->pointer());
    }
    secondTap_.reset();
    auto copy = trackers_;
    for (auto& [id, t] : copy) {
        if (trackers_.contains(id)) reject(t);
    }
}

void HoldTapMoveGestureRecognizer::rejectGesture(int pointer) {
    if (auto it = trackers_.find(pointer); it != trackers_.end()) {
        reject(it->second);
    } else if (firstTap_ && firstTap_->pointer() == pointer) {
        reject(firstTap_);
    }
}

// ---- two-finger tap

DoubleFinerTapGestureRecognizer::~DoubleFinerTapGestureRecognizer() {
    if (firstTapDownTimer_) scheduler().cancel(*firstTapDownTimer_);
}

bool DoubleFinerTapGestureRecognizer::isPointerAllowed(const GesturePointerEvent& e) {
    if (e.buttons != 1) return false;
    return onDoubleFinerTapDown || onDoubleFinerTap;
}

void DoubleFinerTapGestureRecognizer::addAllowedPointer(const GesturePointerEvent& down) {
    if (log) log("addAllowedPointer");
    if (!started_) {
        started_ = true;
        firstDownEvent_ = down;
        if (!firstTapDownTimer_) {
            firstTapDownTimer_ = scheduler().call_after(kTapWindow, [this] {
                firstTapDownTimer_.reset();
                timeoutCheck();
            });
        }
    } else if (onDoubleFinerTapDown) {
        onDoubleFinerTapDown(ui_engine::TapDetails{down.globalX, down.globalY, down.localX, down.localY, down.kind});
    }
    trackTap(down);
}

void DoubleFinerTapGestureRecognizer::trackTap(const GesturePointerEvent& down) {
    auto tracker = std::make_shared<TapTracker>(arena().add(down.pointer, this), down, scheduler());
    trackers_[down.pointer] = tracker;
    startTrackingPointer(down.pointer, [this](const GesturePointerEvent& e) { handleEvent(e); });
    arena().hold(down.pointer);
}

void DoubleFinerTapGestureRecognizer::handleEvent(const GesturePointerEvent& e) {
    auto it = trackers_.find(e.pointer);
    if (it == trackers_.end()) return;
    if (e.type == T::up) {
        if (log) log("PointerUpEvent");
        upPointers_.insert(e.pointer);
    } else if ((e.type == T::move && !it->second->isWithinGlobalTolerance(e, kSlop)) || e.type == T::cancel) {
        reject(it->second);
    }
}

void DoubleFinerTapGestureRecognizer::timeoutCheck() {
    started_ = false;
    if (upPointers_.size() == 2) {
        resolve();
    } else {
        reset();
    }
    upPointers_.clear();
}

void DoubleFinerTapGestureRecognizer::resolve() {
    if (onDoubleFinerTap) onDoubleFinerTap(ui_engine::TapDetails{0, 0, 0, 0, firstDownEvent_ ? firstDownEvent_->kind : "touch"});
    auto copy = trackers_;
    for (auto& [id, t] : copy) {
        t->entry().resolve(true);
        arena().release(id);
    }
    reset();
}

void DoubleFinerTapGestureRecognizer::reject(std::shared_ptr<TapTracker> t) {
    trackers_.erase(t->pointer());
    t->entry().resolve(false);
    stopTrackingPointer(t->pointer());
    arena().release(t->pointer());
}

void DoubleFinerTapGestureRecognizer::reset() {
    if (firstTapDownTimer_) scheduler().cancel(*firstTapDownTimer_);
    firstTapDownTimer_.reset();
    auto copy = trackers_;
    for (auto& [id, t] : copy) reject(t);
}

void DoubleFinerTapGestureRecognizer::rejectGesture(int pointer) {
    if (auto it = trackers_.find(pointer); it != trackers_.end()) reject(it->second);
}

// ---- custom touch

CustomTouchGestureRecognizer::CustomTouchGestureRecognizer(ui_engine::GestureArenaManager& arena, ui_engine::PointerRouter& router,
                                                           ui_engine::Scheduler& scheduler,
                                                           std::function<void(const std::string&)> log)
    : ScaleGestureRecognizer(arena, router, scheduler), log_(std::move(log)) {
    init();
}

CustomTouchGestureRecognizer::~CustomTouchGestureRecognizer() { cancelDebounce(); }

void CustomTouchGestureRecognizer::init() {
    logLine("CustomTouchGestureRecognizer init");
    onUpdate = [this](const ui_engine::ScaleUpdateDetails& d) { update(d); };
    onEnd = [this](const ui_engine::ScaleEndDetails& d) { end(d); };
}

void CustomTouchGestureRecognizer::cancelDebounce() {
    if (debounceTimer_) scheduler().cancel(*debounceTimer_);
    debounceTimer_.reset();
}

void CustomTouchGestureRecognizer::debounce(std::function<void()> fn) {
    cancelDebounce();
    debounceTimer_ = scheduler().call_after(kDebounce, [this, fn = std::move(fn)] {
        debounceTimer_.reset();
        fn();
    });
}

void CustomTouchGestureRecognizer::update(const ui_engine::ScaleUpdateDetails& d) {
    cancelDebounce();
    if (d.pointerCount == 1 && currentState_ != GestureState::oneFingerPan) {
        onOneFingerStartDebounce(d);
    } else if (d.pointerCount == 2 && currentState_ != GestureState::twoFingerScale) {
        onTwoFingerStartDebounce(d);
    } else if (d.pointerCount == 3 && currentState_ != GestureState::threeFingerVerticalDrag) {
        currentState_ = GestureState::threeFingerVerticalDrag;
        logLine("start threeFingerScale");
    }
    const DragUpdateDetails drag{d.focalX, d.focalY, d.localFocalX, d.localFocalY, d.focalDeltaX, d.focalDeltaY};
    switch (currentState_) {
    case GestureState::oneFingerPan:
        if (onOneFingerPanUpdate) onOneFingerPanUpdate(drag);
        break;
    case GestureState::twoFingerScale:
        if (onTwoFingerScaleUpdate) onTwoFingerScaleUpdate(d);
        break;
    case GestureState::threeFingerVerticalDrag:
        if (onThreeFingerVerticalDragUpdate) onThreeFingerVerticalDragUpdate(drag);
        break;
    case GestureState::none: break;
    }
}

void CustomTouchGestureRecognizer::onOneFingerStartDebounce(const ui_engine::ScaleUpdateDetails& d) {
    auto start = [this, d](const char* line) {
        currentState_ = GestureState::oneFingerPan;
        if (onOneFingerPanStart) onOneFingerPanStart(DragStartDetails{d.focalX, d.focalY, d.localFocalX, d.localFocalY, "touch"});
        logLine(line);
    };
    if (currentState_ == GestureState::none) {
        start("start oneFingerPan");
    } else {
        debounce([start] { start("debounce start oneFingerPan"); });
    }
}

void CustomTouchGestureRecognizer::onTwoFingerStartDebounce(const ui_engine::ScaleUpdateDetails& d) {
    auto start = [this, d](const char* line) {
        currentState_ = GestureState::twoFingerScale;
        if (onTwoFingerScaleStart) onTwoFingerScaleStart(d);
        logLine(line);
    };
    if (currentState_ == GestureState::threeFingerVerticalDrag) {
        debounce([start] { start("debounce start twoFingerScale"); });
    } else {
        start("start twoFingerScale");
    }
}

void CustomTouchGestureRecognizer::end(const ui_engine::ScaleEndDetails& d) {
    logLine("ScaleGestureRecognizer onEnd");
    cancelDebounce();
    switch (currentState_) {
    case GestureState::twoFingerScale:
        logLine("TwoFingerState.scale onEnd");
        if (onTwoFingerScaleEnd) onTwoFingerScaleEnd(d);
        if (specialHoldDragActive && specialHoldDragActive()) {
            currentState_ = GestureState::none;
            return;
        }
        break;
    case GestureState::oneFingerPan:
        logLine("OneFingerState.pan onEnd");
        if (onOneFingerPanEnd) onOneFingerPanEnd(DragEndDetails{d.velocityX, d.velocityY});
        break;
    case GestureState::threeFingerVerticalDrag: logLine("ThreeFingerState.vertical onEnd"); break;
    case GestureState::none: break;
    }
    debounce([this] { currentState_ = GestureState::none; });
}

void CustomTouchGestureRecognizer::rejectGesture(int pointer) {
    ScaleGestureRecognizer::rejectGesture(pointer);
    if (currentState_ == GestureState::oneFingerPan && onOneFingerPanCancel) onOneFingerPanCancel();
    currentState_ = GestureState::none;
}

}  // namespace app
