#include "clock/clock.h"

#include <gtest/gtest.h>

#include "testkit/virtual_clock.h"

namespace {

using namespace std::chrono_literals;

TEST(SystemClock, MovesForward) {
    auto& c = zun_common::clock::system_clock();
    auto a = c.steady_now();
    c.sleep_for(1ms);
    EXPECT_GE(c.steady_now() - a, 1ms);
}

TEST(VirtualClock, SleepAdvancesBothClocksAndIsRecorded) {
    testkit::VirtualClock c;
    auto steady = c.steady_now();
    auto wall = c.system_now();
    c.sleep_for(86400s);
    c.advance(30s);
    EXPECT_EQ(c.steady_now() - steady, 86430s);
    EXPECT_EQ(c.system_now() - wall, 86430s);
    ASSERT_EQ(c.sleeps().size(), 1u);
    EXPECT_EQ(c.sleeps()[0], 86400s);
}

}  // namespace
