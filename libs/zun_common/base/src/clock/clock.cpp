#include "clock/clock.h"

#include <thread>

namespace zun_common::clock {
namespace {

class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point system_now() const override {
        return std::chrono::system_clock::now();
    }
    void sleep_for(std::chrono::nanoseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

}  // namespace

Clock& system_clock() {
    // Never destroyed: detached threads (the NAT test loop) may still sleep on
    // it while the process runs its exit handlers.
    static SystemClock* const instance = new SystemClock();
    return *instance;
}

}  // namespace zun_common::clock
