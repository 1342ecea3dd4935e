#include <gtest/gtest.h>

#include <stdexcept>

#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"
#include "ui_engine/task_timeout.h"
#include "ui_engine/waits.h"

namespace ui_engine {
namespace {

using namespace std::chrono_literals;

// Counts how many frames holding one have been destroyed.
struct Witness {
    int* gone;
    explicit Witness(int* g) : gone(g) {}
    Witness(const Witness&) = delete;
    ~Witness() { ++*gone; }
};

QCoro::Task<int> sleepThen(Scheduler& s, int* gone, std::chrono::milliseconds delay, int value) {
    Witness w(gone);
    co_await sleep_for(s, delay);
    co_return value;
}

QCoro::Task<> outer(Scheduler& s, int* gone, bool* reachedTheEnd) {
    Witness w(gone);
    try {
        auto timed = co_await with_timeout(s, sleepThen(s, gone, 10s, 1), 5s);
        (void)timed;
    } catch (const std::exception&) {
        // A failure handler of a step: the end of the process is not one.
        ADD_FAILURE() << "Cancelled was taken for a std::exception";
    }
    *reachedTheEnd = true;
}

TEST(Waits, TheEndUnwindsEveryWaitingChainAndLateEventsDoNothing) {
    ManualScheduler s;
    int gone = 0;
    bool reachedTheEnd = false;
    auto done = spawn(outer(s, &gone, &reachedTheEnd));
    auto plain = spawn(sleepThen(s, &gone, 1s, 2));
    s.advance(100ms);
    EXPECT_EQ(Waits::count(), 3u);  // the timeout's wait, the inner sleep, the plain sleep
    { Waits::Ending ending; }
    EXPECT_EQ(Waits::count(), 0u);
    EXPECT_EQ(gone, 3);  // every frame that held a witness is gone
    EXPECT_FALSE(reachedTheEnd);
    EXPECT_FALSE(*done);
    EXPECT_FALSE(plain->has_value());
    s.advance(1min);  // the timers fire into waits that have ended
    EXPECT_EQ(gone, 3);
    EXPECT_FALSE(reachedTheEnd);

    // After the end's scope, waits work as before.
    auto again = spawn(sleepThen(s, &gone, 10ms, 3));
    s.advance(10ms);
    ASSERT_TRUE(again->has_value());
    EXPECT_EQ(**again, 3);
}

// A frame whose unwinding starts another wait: the end takes that one too.
struct StartsAWaitWhenGone {
    Scheduler* s;
    int* gone;
    ~StartsAWaitWhenGone() { spawn(sleepThen(*s, gone, 1s, 0)); }
};

QCoro::Task<> startsAnotherOnUnwind(Scheduler& s, int* gone) {
    StartsAWaitWhenGone starter{&s, gone};
    co_await sleep_for(s, 1s);
}

TEST(Waits, WaitsOpenedWhileTheEndRunsEndAtOnce) {
    ManualScheduler s;
    int gone = 0;
    spawn(startsAnotherOnUnwind(s, &gone));
    {
        Waits::Ending ending;
        EXPECT_EQ(gone, 1);  // the second wait never suspended
        auto during = spawn(sleepThen(s, &gone, 1s, 4));
        EXPECT_EQ(gone, 2);
        EXPECT_FALSE(during->has_value());
    }
    EXPECT_EQ(Waits::count(), 0u);
}

}  // namespace
}  // namespace ui_engine
