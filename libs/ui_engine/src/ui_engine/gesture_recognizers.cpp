#include "ui_engine/gesture_recognizers.h"

#include <cmath>

namespace ui_engine {

namespace {
double distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }
TapDetails detailsOf(const GesturePointerEvent& e) { return TapDetails{e.globalX, e.globalY, e.localX, e.localY, e.kind}; }
using T = GesturePointerEvent::Type;
}  // namespace

// ---- tap

void TapGestureRecognizer::addAllowedPointer(const GesturePointerEvent& down) {
    if (pointer_) return;
    pointer_ = down.pointer;
    down_ = down;
    up_ = won_ = false;
    entry_ = arena().add(down.pointer, this);
    startTrackingPointer(down.pointer, [this](const GesturePointerEvent& e) { handle(e); });
}

void TapGestureRecognizer::handle(const GesturePointerEvent& e) {
    if (e.type == T::move && distance(e.globalX, e.globalY, down_.globalX, down_.globalY) > kTouchSlop) {
        auto entry = entry_;
        reset();
        entry->resolve(false);
    } else if (e.type == T::cancel) {
        auto entry = entry_;
        reset();
        entry->resolve(false);
    } else if (e.type == T::up) {
        up_ = true;
        stopTrackingPointer(e.pointer);
        if (won_) {
            auto d = detailsOf(down_);
            reset();
            if (onTap) onTap(d);
        }
    }
}

void TapGestureRecognizer::acceptGesture(int pointer) {
    if (pointer_ != pointer) return;
    won_ = true;
    if (up_) {
        auto d = detailsOf(down_);
        reset();
        if (onTap) onTap(d);
    }
}

void TapGestureRecognizer::rejectGesture(int pointer) {
    if (pointer_ == pointer) reset();
}

void TapGestureRecognizer::reset() {
    if (pointer_) stopTrackingPointer(*pointer_);
    pointer_.reset();
    up_ = won_ = false;
}

// ---- long press

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
    if (timer_) scheduler().cancel(*timer_);
}

void LongPressGestureRecognizer::addAllowedPointer(const GesturePointerEvent& down) {
    if (pointer_) return;
    pointer_ = down.pointer;
    down_ = down;
    entry_ = arena().add(down.pointer, this);
    startTrackingPointer(down.pointer, [this](const GesturePointerEvent& e) { handle(e); });
    timer_ = scheduler().call_after(kLongPressTimeout, [this] {
        timer_.reset();
        if (!entry_) return;
        auto entry = entry_;
        auto d = detailsOf(down_);
        entry->resolve(true);
        if (onLongPress) onLongPress(d);
    });
}

void LongPressGestureRecognizer::handle(const GesturePointerEvent& e) {
    const bool moved = e.type == T::move && distance(e.globalX, e.globalY, down_.globalX, down_.globalY) > kTouchSlop;
    if (moved || e.type == T::cancel || (e.type == T::up && timer_)) {
        auto entry = entry_;
        reset();
        if (entry) entry->resolve(false);
    } else if (e.type == T::up) {
        reset();
    }
}

void LongPressGestureRecognizer::acceptGesture(int) {}

void LongPressGestureRecognizer::rejectGesture(int pointer) {
    if (pointer_ == pointer) reset();
}

void LongPressGestureRecognizer::reset() {
    if (timer_) scheduler().cancel(*timer_);
    timer_.reset();
    if (pointer_) stopTrackingPointer(*pointer_);
    pointer_.reset();
    entry_.reset();
}

// ---- double tap

DoubleTapGestureRecognizer::~DoubleTapGestureRecognizer() {
    if (timer_) scheduler().cancel(*timer_);
}

void DoubleTapGestureRecognizer::addAllowedPointer(const GesturePointerEvent& down) {
    if (current_) return;
    if (first_ && distance(down.globalX, down.globalY, first_->down.globalX, first_->down.globalY) > kDoubleTapSlop) return;
    current_ = Tap{down.pointer, arena().add(down.pointer, this), down};
    startTrackingPointer(down.pointer, [this](const GesturePointerEvent& e) { handle(e); });
}

void DoubleTapGestureRecognizer::handle(const GesturePointerEvent& e) {
    if (!current_ || e.pointer != current_->pointer) return;
    if ((e.type == T::move && distance(e.globalX, e.globalY, current_->down.globalX, current_->down.globalY) > kTouchSlop) ||
        e.type == T::cancel) {
        reset();
        return;
    }
    if (e.type != T::up) return;
    stopTrackingPointer(e.pointer);
    if (!first_) {
        first_ = current_;
        current_.reset();
        arena().hold(first_->pointer);
        timer_ = scheduler().call_after(kDoubleTapTimeout, [this] {
            timer_.reset();
            reset();
        });
        return;
    }
    auto first = *first_;
    auto second = *current_;
    if (timer_) scheduler().cancel(*timer_);
    timer_.reset();
    first_.reset();
    current_.reset();
    first.entry->resolve(true);
    second.entry->resolve(true);
    arena().release(first.pointer);
    if (onDoubleTap) onDoubleTap(detailsOf(second.down));
}

void DoubleTapGestureRecognizer::rejectGesture(int pointer) {
    if ((first_ && first_->pointer == pointer) || (current_ && current_->pointer == pointer)) reset();
}

void DoubleTapGestureRecognizer::reset() {
    if (timer_) scheduler().cancel(*timer_);
    timer_.reset();
    auto first = first_;
    auto current = current_;
    first_.reset();
    current_.reset();
    if (current) {
        stopTrackingPointer(current->pointer);
        current->entry->resolve(false);
    }
    if (first) {
        first->entry->resolve(false);
        arena().release(first->pointer);
    }
}

// ---- scale

void ScaleGestureRecognizer::addAllowedPointer(const GesturePointerEvent& down) {
    fingers_[down.pointer] = Finger{down.globalX, down.globalY, down.localX, down.localY, down.globalX, down.globalY,
                                    arena().add(down.pointer, this)};
    startTrackingPointer(down.pointer, [this](const GesturePointerEvent& e) { handle(e); });
    auto d = details();
    lastFocalX_ = d.focalX;
    lastFocalY_ = d.focalY;
    initialSpan_ = 0;
    if (accepted_) {
        fingers_[down.pointer].entry->resolve(true);
        if (onUpdate) onUpdate(d);
    }
}

ScaleUpdateDetails ScaleGestureRecognizer::details() const {
    ScaleUpdateDetails d;
    d.pointerCount = static_cast<int>(fingers_.size());
    if (fingers_.empty()) return d;
    for (const auto& [id, f] : fingers_) {
        d.focalX += f.gx;
        d.focalY += f.gy;
        d.localFocalX += f.lx;
        d.localFocalY += f.ly;
    }
    const double n = static_cast<double>(fingers_.size());
    d.focalX /= n;
    d.focalY /= n;
    d.localFocalX /= n;
    d.localFocalY /= n;
    return d;
}

void ScaleGestureRecognizer::handle(const GesturePointerEvent& e) {
    auto it = fingers_.find(e.pointer);
    if (it == fingers_.end() || e.type == T::down) return;
    if (e.type == T::move) {
        it->second.gx = e.globalX;
        it->second.gy = e.globalY;
        it->second.lx = e.localX;
        it->second.ly = e.localY;
        auto d = details();
        d.focalDeltaX = d.focalX - lastFocalX_;
        d.focalDeltaY = d.focalY - lastFocalY_;
        lastFocalX_ = d.focalX;
        lastFocalY_ = d.focalY;
        double span = 0;
        for (const auto& [id, f] : fingers_) span += distance(f.gx, f.gy, d.focalX, d.focalY);
        if (initialSpan_ == 0) initialSpan_ = span;
        d.scale = initialSpan_ > 0 ? span / initialSpan_ : 1;
        if (!accepted_ && distance(e.globalX, e.globalY, it->second.startX, it->second.startY) > kTouchSlop) {
            accepted_ = true;
            for (auto& [id, f] : fingers_) f.entry->resolve(true);
        }
        if (accepted_ && onUpdate) onUpdate(d);
        return;
    }
    stopTrackingPointer(e.pointer);
    fingers_.erase(it);
    auto d = details();
    lastFocalX_ = d.focalX;
    lastFocalY_ = d.focalY;
    initialSpan_ = 0;
    if (fingers_.empty() && accepted_) {
        accepted_ = false;
        if (onEnd) onEnd(ScaleEndDetails{0, 0, 0});
    }
}

void ScaleGestureRecognizer::acceptGesture(int) {}

void ScaleGestureRecognizer::rejectGesture(int pointer) {
    auto it = fingers_.find(pointer);
    if (it == fingers_.end()) return;
    stopTrackingPointer(pointer);
    fingers_.erase(it);
    if (fingers_.empty()) accepted_ = false;
}

}  // namespace ui_engine
