/*
 * Pins down the virtual clock that other timing tests rely on. Posted work and timers run inside
 * advance, in order of due time, and coroutines sleeping on the scheduler resume there too.
 * Nothing depends on real time, so the checks can sit one millisecond either side of a deadline.
 */
#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <string>
#include <vector>

namespace ui_engine {
namespace {

using namespace std::chrono_literals;

TEST(ManualScheduler, RunsTimersInTimeOrderOnlyWhenTimeMoves) {
    ManualScheduler s;
    std::vector<std::string> log;
    s.call_after(300ms, [&] { log.push_back("300"); });
    s.call_after(100ms, [&] { log.push_back("100"); });
    s.post([&] {
        log.push_back("post");
        s.call_after(50ms, [&] { log.push_back("nested 50"); });  // due at 50, before the 100 one
    });
    EXPECT_TRUE(log.empty());
    s.advance(100ms);
    EXPECT_EQ(log, (std::vector<std::string>{"post", "nested 50", "100"}));
    s.advance(199ms);
    EXPECT_EQ(log.size(), 3u);
    s.advance(1ms);
    EXPECT_EQ(log.back(), "300");
    EXPECT_EQ(s.pending(), 0u);
}

TEST(ManualScheduler, PeriodicTimerRepeatsUntilItCancelsItself) {
    ManualScheduler s;
    int ticks = 0;
    TimerId id = 0;
    id = s.call_every(500ms, [&] {
        if (++ticks == 3) s.cancel(id);
    });
    // Room for 20 ticks of 500 ms, but the third one, at 1500 ms, cancels the timer from inside
    // its own callback.
    s.advance(10s);
    EXPECT_EQ(ticks, 3);
    s.cancel(12345);  // unknown ids are ignored
}

// Both references are used again after the sleep, so the scheduler and the log must outlive the
// coroutine.
QCoro::Task<int> wait_then_answer(Scheduler& s, std::vector<std::string>& log) {
    log.push_back("before");
    co_await sleep_for(s, 1000ms);
    log.push_back("after");
    co_return 42;
}

TEST(ManualScheduler, CoroutineSleepResumesInVirtualTime) {
    ManualScheduler s;
    std::vector<std::string> log;
    auto task = spawn(wait_then_answer(s, log));
    // spawn runs the body at once, up to its first suspension.
    EXPECT_EQ(log, std::vector<std::string>{"before"});
    s.advance(999ms);
    EXPECT_FALSE(task->has_value());
    s.advance(1ms);
    ASSERT_TRUE(task->has_value());
    EXPECT_EQ(**task, 42);
    EXPECT_EQ(log.back(), "after");
}

}  // namespace
}  // namespace ui_engine
