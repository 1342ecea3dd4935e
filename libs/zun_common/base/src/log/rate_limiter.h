#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "clock/clock.h"

namespace zun_common {

// Lets one logging site write at most once per interval. Keep one static
// instance per site.
class LogRateLimiter {
public:
    using ClockSource = clock::Clock& (*)();

    explicit LogRateLimiter(std::chrono::nanoseconds interval,
                            ClockSource clock_source = &clock::system_clock)
        : interval_(interval), clock_source_(clock_source) {}

    LogRateLimiter(const LogRateLimiter&) = delete;
    LogRateLimiter& operator=(const LogRateLimiter&) = delete;

    // Counts this call; gives the number of calls since the last emission
    // (this one included) when the site may log now, nothing otherwise.
    std::optional<std::uint64_t> check();

    // The message a site writes for a count: plain below 2, else with " (xN)".
    static std::string with_count(std::string_view message, std::uint64_t count);

    // Back to the state of a fresh site (for tests).
    void reset();

private:
    std::mutex lock_;
    std::uint64_t count_ = 0;
    std::optional<std::chrono::steady_clock::time_point> last_;
    std::chrono::nanoseconds interval_;
    ClockSource clock_source_;
};

}  // namespace zun_common
