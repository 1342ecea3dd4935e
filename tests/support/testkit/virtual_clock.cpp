/*
 * Keeps a steady and a system time under one mutex; sleep_for and advance move both together, and
 * nothing moves them in between.
 */
#include "testkit/virtual_clock.h"

namespace testkit {

// Start well away from the epoch so that code subtracting intervals never underflows.
VirtualClock::VirtualClock()
    : steady_(std::chrono::steady_clock::time_point{} + std::chrono::hours(24 * 365)),
      system_(std::chrono::system_clock::time_point{} + std::chrono::seconds(1'700'000'000)) {}

std::chrono::steady_clock::time_point VirtualClock::steady_now() const {
    std::lock_guard lock(mutex_);
    return steady_;
}

std::chrono::system_clock::time_point VirtualClock::system_now() const {
    std::lock_guard lock(mutex_);
    return system_;
}

void VirtualClock::sleep_for(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    steady_ += duration;
    // The system clock's tick may be coarser than a nanosecond, and the cast then drops the rest:
    // with microsecond ticks, 1500 ns adds 1 µs.
    system_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
}

// Unlike sleep_for, this adds nothing to sleeps().
void VirtualClock::advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    steady_ += duration;
    system_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
}

void VirtualClock::set_system_time(std::chrono::system_clock::time_point when) {
    std::lock_guard lock(mutex_);
    // steady_ is left alone, so the wall clock can jump, even backwards, without changing measured
    // intervals.
    system_ = when;
}

std::vector<std::chrono::nanoseconds> VirtualClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

}  // namespace testkit
