// A thread other than the main one may switch while it holds the module's
// mutex and waits for the main queue; main-queue jobs and main-thread
// reconfiguration callbacks only try the mutex and queue themselves again.

#include <future>
#include <thread>

#include "fixture.h"

namespace privacy_test {
namespace {

using namespace std::chrono_literals;
using privacy::MacSetPrivacyMode;

TEST_F(PrivacyTest, SwitchFromAnotherThreadWhileMainQueueJobsWaitForTheMutex) {
    add(1);
    ASSERT_TRUE(MacSetPrivacyMode(true));
    add(2, false);
    cg::testing::fire_reconfiguration(1, cg::kCGDisplaySetModeFlag);  // a tick in 200 ms
    cg::testing::fire_reconfiguration(2, cg::kCGDisplayAddFlag);      // a deferred shutdown
    ASSERT_EQ(queue->pending(), 2u);
    clock.advance(200ms);  // the tick is due, nothing has run

    auto off = std::async(std::launch::async, [] { return MacSetPrivacyMode(false); });
    // The switch holds the mutex and waits for the main queue to remove the tap.
    ASSERT_TRUE(queue->wait_for_pending(3, 5s));
    cg::testing::fire_reconfiguration(1, cg::kCGDisplaySetModeFlag);  // on the main thread, mutex taken

    ASSERT_TRUE(queue->run_until([&] { return off.wait_for(0s) == std::future_status::ready; }, 5s));
    EXPECT_TRUE(off.get());
    queue->run_ready();
    EXPECT_EQ(queue->pending(), 0u);
    EXPECT_TRUE(own_tables(1));
    expect_all_undone();
    EXPECT_FALSE(monitor_running());
    const auto logged = lines();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Executing deferred privacy mode shutdown"), 0);
    // The requeued callback saw privacy mode off and did nothing.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Display 1 mode changed during privacy mode, reapplying blackout"),
              1);
}

TEST_F(PrivacyTest, SwitchOnFromAnotherThreadCreatesTheTapOnTheMainQueue) {
    add(1);
    auto on = std::async(std::launch::async, [] { return MacSetPrivacyMode(true); });
    ASSERT_TRUE(queue->run_until([&] { return on.wait_for(0s) == std::future_status::ready; }, 5s));
    EXPECT_TRUE(on.get());
    EXPECT_EQ(cg::testing::taps().size(), 1u);
    EXPECT_TRUE(black(1));
    auto off = std::async(std::launch::async, [] { return MacSetPrivacyMode(false); });
    ASSERT_TRUE(queue->run_until([&] { return off.wait_for(0s) == std::future_status::ready; }, 5s));
    EXPECT_TRUE(off.get());
    expect_all_undone();
}

}  // namespace
}  // namespace privacy_test
