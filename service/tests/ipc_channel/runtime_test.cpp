/*
 * Checks the coroutine run time that the IPC code builds on: blocking work on a pool, time limits,
 * exceptions in detached tasks and writes to a closed peer. The tasks are lambdas without captures
 * that take what they need as parameters, because a coroutine keeps its parameters in its frame
 * but not the captures of its lambda.
 */
#include "common/runtime.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>

#include <stdexcept>
#include <thread>

#include "support.h"

namespace {

using namespace std::chrono_literals;
using kestrova::common::Runtime;
using kestrova::common::Task;

TEST(Runtime, BlockingWorkRunsOnThePoolAndResumesOnTheRunTime) {
    auto runtime = Runtime::build();
    ASSERT_TRUE(runtime.has_value());
    const auto main_thread = std::this_thread::get_id();
    auto task = [](std::thread::id main_thread) -> Task<bool> {
        auto work = [] { return std::this_thread::get_id(); };
        const auto worker = co_await kestrova::common::spawn_blocking(std::move(work));
        co_return worker != main_thread && std::this_thread::get_id() == main_thread;
    };
    EXPECT_TRUE((*runtime)->block_on(task(main_thread)));
}

TEST(Runtime, TimeLimitPassesOrNot) {
    auto task = []() -> Task<std::pair<bool, bool>> {
        auto executor = co_await boost::asio::this_coro::executor;
        auto slow = [](auto executor) -> Task<int> {
            boost::asio::steady_timer timer(executor, 10s);
            // With as_tuple a cancelled wait returns an error code instead of throwing, so this
            // coroutine still reaches its co_return. The caller must nevertheless see a timeout
            // and not the value 1.
            co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            co_return 1;
        };
        auto fast = []() -> Task<int> { co_return 2; };
        auto late = co_await kestrova::common::with_timeout(20ms, slow(executor));
        auto early = co_await kestrova::common::with_timeout(10s, fast());
        co_return std::pair(!late.has_value(), early.has_value() && *early == 2);
    };
    const auto start = std::chrono::steady_clock::now();
    auto [timed_out, finished] = ipc_test::run(task());
    EXPECT_TRUE(timed_out);
    EXPECT_TRUE(finished);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the slow operation must be cancelled";
}

TEST(RuntimeDeathTest, ExceptionEscapingADetachedTaskEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto runtime = Runtime::build();
            auto waiter = []() -> Task<void> {
                auto failing = []() -> Task<void> {
                    throw std::runtime_error("boom in task");
                    // Not reached, but it makes the lambda a coroutine. Without it the exception
                    // would leave the plain call in waiter and not a detached task.
                    co_return;
                };
                kestrova::common::spawn_detached(co_await boost::asio::this_coro::executor, failing());
                // Keeps block_on busy for a second so that the detached task gets its turn before
                // waiter ends.
                boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 1s);
                co_await timer.async_wait(boost::asio::use_awaitable);
            };
            (*runtime)->block_on(waiter());
        },
        "panic: boom in task");
}

TEST(Runtime, BrokenPipeIsAnErrorNotASignal) {
    // By default SIGPIPE would end the test process at the write below, before EPIPE could be
    // checked.
    kestrova::common::ignore_sigpipe();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]);
    EXPECT_EQ(::write(fds[0], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[0]);
}

}  // namespace
