#include <gtest/gtest.h>

#include "log/rate_limiter.h"
#include "testkit/virtual_clock.h"

namespace {

using namespace std::chrono_literals;

testkit::VirtualClock* g_clock = nullptr;
zun_common::clock::Clock& test_clock() { return *g_clock; }

TEST(LogRateLimiterTest, OncePerIntervalWithTheCountOfCalls) {
    testkit::VirtualClock clock;
    g_clock = &clock;
    zun_common::LogRateLimiter limiter(30s, &test_clock);
    std::vector<std::string> lines;
    auto call = [&] {
        if (auto n = limiter.check()) lines.push_back(zun_common::LogRateLimiter::with_count("warned", *n));
    };
    call();              // 0 s
    clock.advance(1s);
    call();              // 1 s
    clock.advance(1s);
    call();              // 2 s
    clock.advance(29s);
    call();              // 31 s
    EXPECT_EQ(lines, (std::vector<std::string>{"warned", "warned (x3)"}));

    clock.advance(30s);
    call();
    EXPECT_EQ(lines.back(), "warned");  // one call since the last line
    g_clock = nullptr;
}

}  // namespace
