#pragma once

// CoreFoundation's wall-clock time, read through a clock seam so that tests
// run it in virtual time.

#include <chrono>
#include <cstddef>
#include <functional>

namespace macos_standin::core_foundation {

using CFAbsoluteTime = double;  // seconds since 2001-01-01 00:00:00 UTC

CFAbsoluteTime CFAbsoluteTimeGetCurrent();

namespace testing {
using SystemNow = std::function<std::chrono::system_clock::time_point()>;
// The time behind CFAbsoluteTimeGetCurrent; empty goes back to the machine's.
void set_time_source(SystemNow now);
inline void set_clock(std::nullptr_t) {
    set_time_source({});
}
// Any clock with system_now (the test kit's virtual clock); nullptr goes back.
template <typename Clock>
void set_clock(Clock* clock) {
    set_time_source(clock == nullptr ? SystemNow() : SystemNow([clock] { return clock->system_now(); }));
}
}  // namespace testing

}  // namespace macos_standin::core_foundation
