/*
 * Checks where blocking work runs and how time limits turn into deadlines. A helper spawns one
 * coroutine on an io_context, drives the context until it is out of work and hands back the
 * coroutine's result, so the tests can compare thread ids and flags afterwards. Where a deadline
 * sum is checked, the tests pass in a fixed time point, so those sums do not depend on the clock.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <thread>

namespace {

namespace asio = boost::asio;
using zun_common::runtime::BlockingPoolScope;
using zun_common::runtime::spawn_blocking;
using zun_common::runtime::Task;

template <typename T>
T run(asio::io_context& context, Task<T> task) {
    std::optional<T> result;
    asio::co_spawn(context, std::move(task), [&](std::exception_ptr error, T value) {
        ASSERT_FALSE(error);
        result = std::move(value);
    });
    context.run();
    return std::move(*result);
}

Task<std::thread::id> worker_thread() {
    auto work = [] { return std::this_thread::get_id(); };
    co_return co_await spawn_blocking(std::move(work));
}

TEST(SpawnBlocking, RunsInlineWithoutAPoolAndOnThePoolInsideAScope) {
    asio::io_context context(1);
    EXPECT_EQ(run(context, worker_thread()), std::this_thread::get_id());

    asio::thread_pool pool(1);
    {
        BlockingPoolScope scope(&pool);
        // Running out of work stopped the context, and a stopped context returns from run at once,
        // so it needs a restart first.
        context.restart();
        EXPECT_NE(run(context, worker_thread()), std::this_thread::get_id());
    }
    EXPECT_EQ(zun_common::runtime::current_blocking_pool(), nullptr);
    pool.join();
}

}  // namespace

namespace {

TEST(Deadlines, MillisecondsFromNowWithTheThirtyYearCap) {
    using namespace std::chrono;
    const steady_clock::time_point now{hours(1)};
    const auto thirty_years = milliseconds(zun_common::runtime::kLongestTimeoutMs);
    // The cap counts years of 365.25 days: 30 * 36525 * 24 / 100 = 262980 hours, kept in integers.
    EXPECT_EQ(duration_cast<hours>(thirty_years).count(), 30 * 36525 * 24 / 100);
    EXPECT_EQ(zun_common::runtime::deadline_after_ms(0, now), now);
    EXPECT_EQ(zun_common::runtime::deadline_after_ms(1500, now), now + milliseconds(1500));
    EXPECT_EQ(zun_common::runtime::deadline_after_ms(UINT64_MAX, now), now + thirty_years);
    EXPECT_EQ(zun_common::runtime::deadline_after_ms(zun_common::runtime::kLongestTimeoutMs + 1, now), now + thirty_years);
}

TEST(Deadlines, APassedDeadlineNeverStartsTheOperation) {
    asio::io_context context(1);
    bool started = false;
    auto outcome = run(context, [](bool& started) -> Task<bool> {
        auto operation = [](bool& started) -> Task<int> {
            started = true;
            co_return 1;
        };
        // Calling operation only creates the suspended coroutine; its body, and so the flag, waits
        // for an await.
        auto bounded = zun_common::runtime::with_deadline(std::chrono::steady_clock::now(), operation(started));
        auto result = co_await std::move(bounded);
        co_return result.has_value();
    }(started));
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(started);
}

}  // namespace
