#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ui_engine/gesture_arena.h"
#include "ui_engine/gesture_recognizers.h"

namespace app {

using ui_engine::GesturePointerEvent;

enum class GestureState { none, oneFingerPan, twoFingerScale, threeFingerVerticalDrag };
std::string gestureStateText(GestureState s);

struct DragStartDetails {
    double globalX = 0, globalY = 0, localX = 0, localY = 0;
    std::string kind;
};
struct DragUpdateDetails {
    double globalX = 0, globalY = 0, localX = 0, localY = 0, deltaX = 0, deltaY = 0;
};
struct DragEndDetails {
    double velocityX = 0, velocityY = 0;
};

// A pointer being watched for a tap: its down, its arena entry and a 40 ms
// countdown.
class TapTracker {
public:
    TapTracker(std::shared_ptr<ui_engine::GestureArenaEntry> entry, const GesturePointerEvent& down,
               ui_engine::Scheduler& scheduler);
    int pointer() const { return pointer_; }
    ui_engine::GestureArenaEntry& entry() { return *entry_; }
    bool isWithinGlobalTolerance(const GesturePointerEvent& e, double tolerance) const;
    bool hasElapsedMinTime() const;
    bool hasSameButton(const GesturePointerEvent& e) const { return e.buttons == buttons_; }
    double initialX() const { return x_; }
    double initialY() const { return y_; }

private:
    int pointer_;
    std::shared_ptr<ui_engine::GestureArenaEntry> entry_;
    double x_, y_;
    int buttons_;
    ui_engine::Scheduler& scheduler_;
    std::chrono::steady_clock::time_point created_;
};

// Tap, then put the finger down again nearby and hold or move it: a drag.
class HoldTapMoveGestureRecognizer final : public ui_engine::GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~HoldTapMoveGestureRecognizer() override;
    std::function<void(const DragStartDetails&)> onHoldDragStart;
    std::function<void(const DragUpdateDetails&)> onHoldDragUpdate;
    std::function<void(const DragEndDetails&)> onHoldDragEnd;
    std::function<void(const std::string&)> log;

    bool isPointerAllowed(const GesturePointerEvent& e) override;
    void addAllowedPointer(const GesturePointerEvent& down) override;
    void rejectGesture(int pointer) override;
    void dispose() override { reset(); }

private:
    void trackTap(const GesturePointerEvent& down);
    void handleEvent(const GesturePointerEvent& e);
    void registerFirstTap(std::shared_ptr<TapTracker> t);
    void registerSecondTap(std::shared_ptr<TapTracker> t);
    void resolve();
    void reject(std::shared_ptr<TapTracker> t);
    void reset();
    void stopTimers();

    bool accepted_ = false;
    std::optional<ui_engine::TimerId> firstTapUpTimer_, secondTapDownTimer_;
    std::shared_ptr<TapTracker> firstTap_, secondTap_;
    std::optional<GesturePointerEvent> lastDownEvent_;
    std::map<int, std::shared_ptr<TapTracker>> trackers_;
};

// Two fingers tapping together.
class DoubleFinerTapGestureRecognizer final : public ui_engine::GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~DoubleFinerTapGestureRecognizer() override;
    std::function<void(const ui_engine::TapDetails&)> onDoubleFinerTapDown;
    std::function<void(const ui_engine::TapDetails&)> onDoubleFinerTap;
    std::function<void(const std::string&)> log;

    bool isPointerAllowed(const GesturePointerEvent& e) override;
    void addAllowedPointer(const GesturePointerEvent& down) override;
    void rejectGesture(int pointer) override;
    void dispose() override { reset(); }

private:
    void trackTap(const GesturePointerEvent& down);
    void handleEvent(const GesturePointerEvent& e);
    void timeoutCheck();
    void resolve();
    void reject(std::shared_ptr<TapTracker> t);
    void reset();

    std::optional<ui_engine::TimerId> firstTapDownTimer_;
    bool started_ = false;
    std::optional<GesturePointerEvent> firstDownEvent_;
    std::set<int> upPointers_;
    std::map<int, std::shared_ptr<TapTracker>> trackers_;
};

// A scale recognizer that tells a one-finger pan, a two-finger scale and a
// three-finger vertical drag apart, with debounces on finger-count changes.
class CustomTouchGestureRecognizer final : public ui_engine::ScaleGestureRecognizer {
public:
    CustomTouchGestureRecognizer(ui_engine::GestureArenaManager& arena, ui_engine::PointerRouter& router,
                                 ui_engine::Scheduler& scheduler, std::function<void(const std::string&)> log = {});
    ~CustomTouchGestureRecognizer() override;

    std::function<void(const DragStartDetails&)> onOneFingerPanStart;
    std::function<void(const DragUpdateDetails&)> onOneFingerPanUpdate;
    std::function<void(const DragEndDetails&)> onOneFingerPanEnd;
    std::function<void()> onOneFingerPanCancel;
    std::function<void(const ui_engine::ScaleUpdateDetails&)> onTwoFingerScaleStart;
    std::function<void(const ui_engine::ScaleUpdateDetails&)> onTwoFingerScaleUpdate;
    std::function<void(const ui_engine::ScaleEndDetails&)> onTwoFingerScaleEnd;
    std::function<void(const DragUpdateDetails&)> onThreeFingerVerticalDragUpdate;
    // The touch region's hold-drag flag: a scale end then returns to none at once.
    std::function<bool()> specialHoldDragActive;

    void rejectGesture(int pointer) override;
    GestureState state() const { return currentState_; }
    void onOneFingerStartDebounce(const ui_engine::ScaleUpdateDetails& d);
    void onTwoFingerStartDebounce(const ui_engine::ScaleUpdateDetails& d);

private:
    void init();
    void update(const ui_engine::ScaleUpdateDetails& d);
    void end(const ui_engine::ScaleEndDetails& d);
    void cancelDebounce();
    void debounce(std::function<void()> fn);
    void logLine(const std::string& l) const {
        if (log_) log_(l);
    }

    GestureState currentState_ = GestureState::none;
    std::optional<ui_engine::TimerId> debounceTimer_;
    std::function<void(const std::string&)> log_;
};

}  // namespace app
