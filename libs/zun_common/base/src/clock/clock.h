#pragma once

#include <chrono>

namespace zun_common::clock {

// The one seam through which code reads time and sleeps, so that rules of
// 30 s, 600 s or a day can be tested in virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    virtual std::chrono::steady_clock::time_point steady_now() const = 0;
    virtual std::chrono::system_clock::time_point system_now() const = 0;
    // Blocks the calling thread (a virtual clock advances instead).
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The real clocks of the machine. Stateless, so one shared instance serves every caller.
Clock& system_clock();

}  // namespace zun_common::clock
