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
    co_return co_await spawn_blocking([] { return std::this_thread::get_id(); });
}

TEST(SpawnBlocking, RunsInlineWithoutAPoolAndOnThePoolInsideAScope) {
    asio::io_context context(1);
    EXPECT_EQ(run(context, worker_thread()), std::this_thread::get_id());

    asio::thread_pool pool(1);
    {
        BlockingPoolScope scope(&pool);
        context.restart();
        EXPECT_NE(run(context, worker_thread()), std::this_thread::get_id());
    }
    EXPECT_EQ(zun_common::runtime::current_blocking_pool(), nullptr);
    pool.join();
}

}  // namespace
