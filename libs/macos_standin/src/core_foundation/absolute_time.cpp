#include "core_foundation/absolute_time.h"

#include <atomic>
#include <chrono>

#include "clock/clock.h"

namespace macos_standin::core_foundation {

namespace {
// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr double kEpochOffset = 978307200.0;
std::atomic<zun_common::clock::Clock*> test_clock{nullptr};
}  // namespace

CFAbsoluteTime CFAbsoluteTimeGetCurrent() {
    zun_common::clock::Clock* clock = test_clock.load();
    const auto now = clock != nullptr ? clock->system_now() : zun_common::clock::system_clock().system_now();
    return std::chrono::duration<double>(now.time_since_epoch()).count() - kEpochOffset;
}

namespace testing {
void set_clock(zun_common::clock::Clock* clock) {
    test_clock.store(clock);
}
}  // namespace testing

}  // namespace macos_standin::core_foundation
