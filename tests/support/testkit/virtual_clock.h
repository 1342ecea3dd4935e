#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "clock/clock.h"

namespace testkit {

// A clock that only moves when told to: sleep_for advances it at once and
// records the requested duration, so tests of long waits run instantly.
class VirtualClock final : public zun_common::clock::Clock {
public:
    VirtualClock();

    std::chrono::steady_clock::time_point steady_now() const override;
    std::chrono::system_clock::time_point system_now() const override;
    void sleep_for(std::chrono::nanoseconds duration) override;

    void advance(std::chrono::nanoseconds duration);
    void set_system_time(std::chrono::system_clock::time_point when);
    std::vector<std::chrono::nanoseconds> sleeps() const;

private:
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point steady_;
    std::chrono::system_clock::time_point system_;
    std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace testkit
