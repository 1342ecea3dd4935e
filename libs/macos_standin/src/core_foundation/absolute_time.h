#pragma once

// CoreFoundation's wall-clock time, read through the clock seam so that tests
// run it in virtual time.

namespace zun_common::clock {
class Clock;
}

namespace macos_standin::core_foundation {

using CFAbsoluteTime = double;  // seconds since 2001-01-01 00:00:00 UTC

CFAbsoluteTime CFAbsoluteTimeGetCurrent();

namespace testing {
// The clock behind CFAbsoluteTimeGetCurrent; nullptr goes back to the machine's.
void set_clock(zun_common::clock::Clock* clock);
}  // namespace testing

}  // namespace macos_standin::core_foundation
