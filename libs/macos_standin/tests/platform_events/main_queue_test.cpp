#include "dispatch/main_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "core_foundation/absolute_time.h"
#include "testkit/virtual_clock.h"

namespace {

using namespace std::chrono_literals;
namespace dispatch = macos_standin::dispatch;

TEST(ManualMainQueue, RunsJobsByDueTimeThenByQueueOrder) {
    testkit::VirtualClock clock;
    auto queue = std::make_shared<dispatch::ManualMainQueue>(clock);
    dispatch::bind_main_queue(queue);
    std::string order;
    dispatch::dispatch_after(300ms, [&] { order += "c"; });
    dispatch::dispatch_after(100ms, [&] {
        order += "b";
        dispatch::dispatch_after(100ms, [&] { order += "B"; });  // due at 200 ms
    });
    dispatch::dispatch_async([&] { order += "a1"; });
    static std::string* seen = &order;
    dispatch::dispatch_async_f(nullptr, [](void*) { *seen += "a2"; });
    EXPECT_EQ(queue->run_ready(), 2u);
    EXPECT_EQ(order, "a1a2");
    EXPECT_EQ(queue->advance(250ms), 2u);
    EXPECT_EQ(order, "a1a2bB");
    EXPECT_EQ(queue->advance(50ms), 1u);
    EXPECT_EQ(order, "a1a2bBc");
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{100ms, 100ms, 50ms, 50ms}));
    dispatch::bind_main_queue(nullptr);
}

TEST(ManualMainQueue, SyncFromAnotherThreadRunsOnTheMainThreadAndWaits) {
    testkit::VirtualClock clock;
    auto queue = std::make_shared<dispatch::ManualMainQueue>(clock);
    dispatch::bind_main_queue(queue);
    EXPECT_TRUE(dispatch::NSThreadIsMainThread());
    std::thread::id ran_on;
    bool was_main = false;
    auto other = std::async(std::launch::async, [&] {
        const bool main_here = dispatch::NSThreadIsMainThread();
        dispatch::dispatch_sync([&] {
            ran_on = std::this_thread::get_id();
            was_main = dispatch::NSThreadIsMainThread();
        });
        return main_here;
    });
    ASSERT_TRUE(queue->run_until([&] { return other.wait_for(0s) == std::future_status::ready; }, 5s));
    EXPECT_FALSE(other.get());
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_TRUE(was_main);
    dispatch::bind_main_queue(nullptr);
}

TEST(ManualMainQueueDeathTest, SyncOnTheMainThreadStopsInsteadOfHanging) {
    testkit::VirtualClock clock;
    dispatch::ManualMainQueue queue(clock);
    EXPECT_DEATH(queue.sync([] {}), "would wait for itself");
}

TEST(AbsoluteTime, ComesFromTheClockSeamCountedFrom2001) {
    testkit::VirtualClock clock;
    clock.set_system_time(std::chrono::system_clock::time_point(std::chrono::seconds(978307200 + 90)));
    macos_standin::core_foundation::testing::set_clock(&clock);
    EXPECT_DOUBLE_EQ(macos_standin::core_foundation::CFAbsoluteTimeGetCurrent(), 90.0);
    clock.advance(1500ms);
    EXPECT_DOUBLE_EQ(macos_standin::core_foundation::CFAbsoluteTimeGetCurrent(), 91.5);
    macos_standin::core_foundation::testing::set_clock(nullptr);
    EXPECT_GT(macos_standin::core_foundation::CFAbsoluteTimeGetCurrent(), 8e8);  // after 2026
}

}  // namespace

namespace {

TEST(MainQueue, JobsQueuedBeforeAnyQueueIsBoundRunOnTheNextOne) {
    dispatch::bind_main_queue(nullptr);
    std::string order;
    dispatch::dispatch_after(100ms, [&] { order += "b"; });
    dispatch::dispatch_async([&] { order += "a"; });
    EXPECT_TRUE(dispatch::NSThreadIsMainThread());  // the process's initial thread
    testkit::VirtualClock clock;
    auto queue = std::make_shared<dispatch::ManualMainQueue>(clock);
    dispatch::bind_main_queue(queue);
    EXPECT_EQ(queue->run_ready(), 1u);
    EXPECT_EQ(order, "a");
    queue->advance(100ms);
    EXPECT_EQ(order, "ab");
    dispatch::bind_main_queue(nullptr);
}

}  // namespace
