/*
 * Drives three touch gesture recognizers with made-up pointer events and checks which callbacks
 * fire, and in what order. A fixture sends an event through the binding to the recognizers in its
 * list, and their callbacks append words to one vector that the tests compare with the expected
 * sequence. Time moves when a test advances the manual scheduler, so both sides of a limit can be
 * tried, such as 299 ms and 300 ms. The last fixture can also skip the pointer events and hand a
 * finger count straight to its recognizer.
 */
#include <gtest/gtest.h>

#include "common/widgets/gestures.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using T = GesturePointerEvent::Type;

// Recognizers over one arena in virtual time; events as (type, pointer, x, y).
struct Touches {
    ui_engine::ManualScheduler scheduler;
    ui_engine::GestureArenaManager arena;
    ui_engine::PointerRouter router;
    // Must stay below the arena and the router: members are built in declaration order, and the
    // binding is built from both.
    ui_engine::GestureBinding binding{arena, router};
    // Holds plain addresses of recognizers that live in the derived fixtures, whose callbacks also
    // capture this, so a fixture must stay where it was built.
    std::vector<ui_engine::GestureRecognizer*> recognizers;
    std::vector<std::string> seen;

    void send(T type, int pointer, double x, double y, int buttons = 1) {
        GesturePointerEvent e;
        e.type = type;
        e.pointer = pointer;
        e.globalX = e.localX = x;
        e.globalY = e.localY = y;
        e.buttons = buttons;
        binding.dispatch(e, recognizers);
    }
    void tap(int pointer, double x, double y) {
        send(T::down, pointer, x, y);
        send(T::up, pointer, x, y);
    }
};

struct HoldTapMove : Touches {
    HoldTapMoveGestureRecognizer r{arena, router, scheduler};
    HoldTapMove() {
        r.onHoldDragStart = [this](const DragStartDetails&) { seen.push_back("start"); };
        r.onHoldDragUpdate = [this](const DragUpdateDetails& d) { seen.push_back("update " + std::to_string(int(d.globalX))); };
        r.onHoldDragEnd = [this](const DragEndDetails&) { seen.push_back("end"); };
        recognizers = {&r};
    }
};

TEST(HoldTapMoveGesture, SecondTapNearbyHeldStartsADragThatEndsOnLift) {
    HoldTapMove g;
    g.tap(1, 100, 100);
    g.scheduler.advance(100ms);
    g.send(T::down, 2, 150, 100);
    // The hold limit is 300 ms from the second press: nothing at 299, accepted at 300. The finger
    // landed at x 150, so the move to 160 is 10 away and swallowed, while 170 is 20 away and
    // reported.
    g.scheduler.advance(299ms);
    EXPECT_TRUE(g.seen.empty());
    g.scheduler.advance(1ms);
    g.send(T::move, 2, 160, 100);  // within the slop: nothing
    g.send(T::move, 2, 170, 100);
    g.send(T::up, 2, 170, 100);
    EXPECT_EQ(g.seen, (std::vector<std::string>{"start", "update 170", "end"}));
}

TEST(HoldTapMoveGesture, FarOrTooEarlySecondTapsDoNotDrag) {
    HoldTapMove far;
    far.tap(1, 100, 100);
    far.scheduler.advance(100ms);
    far.send(T::down, 2, 250, 100);  // 150 away: ignored
    // Twice the 300 ms hold, so the silence comes from the distance and not from too short a wait.
    far.scheduler.advance(600ms);
    EXPECT_TRUE(far.seen.empty());

    HoldTapMove early;
    early.tap(1, 100, 100);
    early.scheduler.advance(20ms);
    early.send(T::down, 2, 110, 100);  // 20 ms after: the gesture starts again
    early.send(T::up, 2, 110, 100);    // ...and this becomes the first tap
    early.scheduler.advance(100ms);
    early.send(T::down, 3, 110, 100);
    early.scheduler.advance(300ms);
    EXPECT_EQ(early.seen, (std::vector<std::string>{"start"}));
}

TEST(HoldTapMoveGesture, SecondTapLiftedBeforeAcceptanceNeitherStartsNorEnds) {
    HoldTapMove g;
    g.tap(1, 100, 100);
    g.scheduler.advance(100ms);
    g.send(T::down, 2, 100, 100);
    g.scheduler.advance(100ms);
    g.send(T::up, 2, 100, 100);
    // Runs well past the 300 ms hold: a timer still pending after the lift would record a start
    // here.
    g.scheduler.advance(1000ms);
    EXPECT_TRUE(g.seen.empty());
}

struct TwoFinger : Touches {
    DoubleFinerTapGestureRecognizer r{arena, router, scheduler};
    TwoFinger() {
        r.onDoubleFinerTap = [this](const ui_engine::TapDetails&) { seen.push_back("tap"); };
        r.onDoubleFinerTapDown = [this](const ui_engine::TapDetails&) { seen.push_back("down"); };
        recognizers = {&r};
    }
};

TEST(DoubleFingerTapGesture, ExactlyTwoStillFingersLiftedInTheWindow) {
    struct Case {
        int fingers;
        double move;
        std::vector<std::string> seen;
    };
    // Two fingers give one down and three give two, but the tap needs exactly two. With the first
    // finger moved by 19, the down is still reported and the tap is lost.
    const Case cases[] = {{2, 0, {"down", "tap"}}, {3, 0, {"down", "down"}}, {2, 19, {"down"}}, {1, 0, {}}};
    for (const auto& c : cases) {
        TwoFinger g;
        for (int p = 1; p <= c.fingers; ++p) g.send(T::down, p, 100.0 * p, 100);
        if (c.move > 0) g.send(T::move, 1, 100 + c.move, 100);
        // The first finger lifts where its move left it, at 119 in the third case, so the lift
        // adds no jump of its own.
        for (int p = 1; p <= c.fingers; ++p) g.send(T::up, p, 100.0 * p + (p == 1 ? c.move : 0), 100);
        g.scheduler.advance(300ms);
        EXPECT_EQ(g.seen, c.seen) << c.fingers << " fingers, moved " << c.move;
    }
}

struct Custom : Touches {
    CustomTouchGestureRecognizer r{arena, router, scheduler};
    Custom() {
        r.onOneFingerPanStart = [this](const DragStartDetails&) { seen.push_back("pan start"); };
        r.onOneFingerPanUpdate = [this](const DragUpdateDetails&) { seen.push_back("pan"); };
        r.onTwoFingerScaleStart = [this](const ui_engine::ScaleUpdateDetails&) { seen.push_back("scale start"); };
        r.onTwoFingerScaleUpdate = [this](const ui_engine::ScaleUpdateDetails&) { seen.push_back("scale"); };
        r.onTwoFingerScaleEnd = [this](const ui_engine::ScaleEndDetails&) { seen.push_back("scale end"); };
        r.onThreeFingerVerticalDragUpdate = [this](const DragUpdateDetails&) { seen.push_back("three"); };
        recognizers = {&r};
    }
    void update(int fingers) {
        ui_engine::ScaleUpdateDetails d;
        d.pointerCount = fingers;
        r.onUpdate(d);
    }
};

TEST(CustomTouchGesture, FingerCountChangesAreDebouncedOnlyWhereTheyShouldBe) {
    Custom g;
    EXPECT_EQ(gestureStateText(g.r.state()), "GestureState.none");
    g.update(1);
    g.update(2);  // pan to scale: at once
    EXPECT_EQ(g.seen, (std::vector<std::string>{"pan start", "pan", "scale start", "scale"}));
    g.update(3);
    g.seen.clear();
    g.update(2);  // three to two: only after 200 ms without updates
    g.scheduler.advance(199ms);
    EXPECT_EQ(g.r.state(), GestureState::threeFingerVerticalDrag);
    g.scheduler.advance(1ms);
    EXPECT_EQ(g.r.state(), GestureState::twoFingerScale);
    // The two-finger update arrives while the three-finger state still holds and is reported as
    // three; the scale start then comes from the timer, with no further update.
    EXPECT_EQ(g.seen, (std::vector<std::string>{"three", "scale start"}));

    g.seen.clear();
    g.r.onEnd({});
    g.scheduler.advance(100ms);
    g.update(1);  // within the settle time: still the scale
    g.scheduler.advance(100ms);
    // By now 200 ms have passed since the end but 100 ms since the last update, so the scale still
    // holds. It takes 200 ms without updates to become a pan.
    g.update(1);
    EXPECT_EQ(g.seen, (std::vector<std::string>{"scale end", "scale", "scale"}));
    g.scheduler.advance(200ms);
    EXPECT_EQ(g.r.state(), GestureState::oneFingerPan);
}

TEST(CustomTouchGesture, RealFingersDriveTheScaleRecognizer) {
    Custom g;
    g.send(T::down, 1, 100, 100);
    g.send(T::move, 1, 130, 100);
    g.send(T::down, 2, 300, 100);
    g.send(T::move, 2, 340, 100);
    g.send(T::up, 1, 130, 100);
    g.send(T::up, 2, 340, 100);
    // The first and last words are pinned and the updates between them are not, so their number
    // may change as long as four entries remain in all.
    ASSERT_GE(g.seen.size(), 4u);
    EXPECT_EQ(g.seen[0], "pan start");
    EXPECT_EQ(g.seen.back(), "scale end");
}

}  // namespace
}  // namespace app
