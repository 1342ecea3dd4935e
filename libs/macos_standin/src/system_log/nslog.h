#pragma once

// The system log as native macOS code reaches it: printf-style lines that go
// to standard error with a time stamp and the process name, pid and thread.
// Tests capture the lines instead.

#include <string>
#include <vector>

namespace macos_standin::system_log {

void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace testing {
// While capturing, lines are kept (their message text only) and not written.
void start_capture();
std::vector<std::string> captured();
void stop_capture();
}  // namespace testing

}  // namespace macos_standin::system_log
