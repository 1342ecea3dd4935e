#include "core_foundation/absolute_time.h"

#include <mutex>

namespace macos_standin::core_foundation {

namespace {
// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr double kEpochOffset = 978307200.0;

struct Source {
    std::mutex mutex;
    testing::SystemNow now;
};
Source& source() {
    static Source* s = new Source;  // read while the process ends
    return *s;
}
}  // namespace

CFAbsoluteTime CFAbsoluteTimeGetCurrent() {
    std::chrono::system_clock::time_point now;
    {
        auto& s = source();
        std::lock_guard lock(s.mutex);
        now = s.now ? s.now() : std::chrono::system_clock::now();
    }
    return std::chrono::duration<double>(now.time_since_epoch()).count() - kEpochOffset;
}

namespace testing {
void set_time_source(SystemNow now) {
    auto& s = source();
    std::lock_guard lock(s.mutex);
    s.now = std::move(now);
}
}  // namespace testing

}  // namespace macos_standin::core_foundation
