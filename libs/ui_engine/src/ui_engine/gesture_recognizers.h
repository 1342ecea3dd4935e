/*
 * Declares recognizers for tap, long press, double tap and scale on the common GestureRecognizer
 * base. A pointer comes in through addAllowedPointer, and each tracked pointer has an arena entry
 * stored beside the event data kept for it. Results leave through std::function members that the
 * owner sets. The first three follow one or two pointers in optionals, while the scale recognizer
 * keeps a map of fingers.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ui_engine/gesture_arena.h"

namespace ui_engine {

constexpr double kTouchSlop = 18;
// A chrono type carries its unit, so it can't be mixed up with a plain number of seconds.
constexpr std::chrono::milliseconds kDoubleTapTimeout{300};
constexpr double kDoubleTapSlop = 100;
constexpr std::chrono::milliseconds kLongPressTimeout{500};

struct TapDetails {
    double globalX = 0, globalY = 0, localX = 0, localY = 0;
    std::string kind;
};

// One finger down and up within the slop.
class TapGestureRecognizer final : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::function<void(const TapDetails&)> onTap;
    void addAllowedPointer(const GesturePointerEvent& down) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

private:
    void handle(const GesturePointerEvent& e);
    void reset();
    // Empty while no pointer is tracked, so no int value has to serve as a marker for that.
    std::optional<int> pointer_;
    std::shared_ptr<GestureArenaEntry> entry_;
    GesturePointerEvent down_;
    // The lift and the arena's verdict are recorded apart, so neither has to imply the other.
    bool up_ = false, won_ = false;
};

// A finger held 500 ms within the slop.
class LongPressGestureRecognizer final : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~LongPressGestureRecognizer() override;
    std::function<void(const TapDetails&)> onLongPress;
    void addAllowedPointer(const GesturePointerEvent& down) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

private:
    void handle(const GesturePointerEvent& e);
    void reset();
    std::optional<int> pointer_;
    std::shared_ptr<GestureArenaEntry> entry_;
    GesturePointerEvent down_;
    // Empty when no timer is held; the id lets the timer be named again later.
    std::optional<TimerId> timer_;
};

// Two taps within 300 ms and 100 pixels of each other.
class DoubleTapGestureRecognizer final : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~DoubleTapGestureRecognizer() override;
    std::function<void(const TapDetails&)> onDoubleTap;
    void addAllowedPointer(const GesturePointerEvent& down) override;
    void rejectGesture(int pointer) override;
    // Disposing is exactly reset(); the base version is not called from here.
    void dispose() override { reset(); }

private:
    void handle(const GesturePointerEvent& e);
    void reset();
    struct Tap {
        int pointer;
        std::shared_ptr<GestureArenaEntry> entry;
        GesturePointerEvent down;
    };
    // Two slots, because the gesture spans two taps: each keeps its own pointer, arena entry and
    // down event, so the second can be compared with the first.
    std::optional<Tap> first_, current_;
    std::optional<TimerId> timer_;
};

struct ScaleUpdateDetails {
    int pointerCount = 0;
    double focalX = 0, focalY = 0, localFocalX = 0, localFocalY = 0;
    double focalDeltaX = 0, focalDeltaY = 0;
    // 1 is the neutral value, meaning no change of size.
    double scale = 1;
};
struct ScaleEndDetails {
    int pointerCount = 0;
    double velocityX = 0, velocityY = 0;
};

// Any number of fingers: the focal point (their centre) and its moves, the
// spread as a scale, and the end when the last finger lifts.
class ScaleGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::function<void(const ScaleUpdateDetails&)> onUpdate;
    std::function<void(const ScaleEndDetails&)> onEnd;
    void addAllowedPointer(const GesturePointerEvent& down) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

private:
    struct Finger {
        // These have no default initialisers: a plain local Finger leaves them indeterminate,
        // while empty braces or the map's operator[] zero them.
        double gx, gy, lx, ly, startX, startY;
        std::shared_ptr<GestureArenaEntry> entry;
    };
    void handle(const GesturePointerEvent& e);
    ScaleUpdateDetails details() const;
    // Keyed by pointer id, so a pointer has at most one Finger.
    std::map<int, Finger> fingers_;
    bool accepted_ = false;
    double lastFocalX_ = 0, lastFocalY_ = 0;
    double initialSpan_ = 0;
};

}  // namespace ui_engine
