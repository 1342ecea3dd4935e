// The service's main queue is its main thread's run time: jobs run between
// the tasks of that io_context.

#include "common/main_queue.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include <future>
#include <thread>

#include "dispatch/main_queue.h"

namespace {

namespace asio = boost::asio;
namespace dispatch = macos_standin::dispatch;
using namespace std::chrono_literals;
using kestrova::common::Task;

TEST(ServiceMainQueue, MainThreadRunTimeServesAsyncAfterAndSync) {
    auto runtime = kestrova::common::Runtime::build();
    ASSERT_TRUE(runtime.has_value());
    auto binding = kestrova::common::MainQueueBinding::bind_if_main_thread(**runtime);
    ASSERT_NE(binding, nullptr);  // gtest runs tests on the process's initial thread

    const auto main_id = std::this_thread::get_id();
    std::vector<std::string> ran;
    bool sync_on_main = false;
    auto task = [](std::vector<std::string>& ran, bool& sync_on_main, std::thread::id main_id) -> Task<void> {
        dispatch::dispatch_after(30ms, [&] { ran.push_back("after"); });
        dispatch::dispatch_async([&] { ran.push_back("async"); });
        auto other = std::async(std::launch::async, [&] {
            EXPECT_FALSE(dispatch::NSThreadIsMainThread());
            dispatch::dispatch_sync([&] {
                sync_on_main = std::this_thread::get_id() == main_id && dispatch::NSThreadIsMainThread();
                ran.push_back("sync");
            });
        });
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (int i = 0; i < 100 && ran.size() < 3; ++i) {
            timer.expires_after(10ms);
            co_await timer.async_wait(asio::use_awaitable);
        }
        other.wait();
    };
    (*runtime)->block_on(task(ran, sync_on_main, main_id));
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran.back(), "after");
    EXPECT_TRUE(sync_on_main);
    binding.reset();
}

TEST(ServiceMainQueue, OtherThreadsBindNothing) {
    auto runtime = kestrova::common::Runtime::build();
    ASSERT_TRUE(runtime.has_value());
    std::thread([&] { EXPECT_EQ(kestrova::common::MainQueueBinding::bind_if_main_thread(**runtime), nullptr); }).join();
}

}  // namespace
