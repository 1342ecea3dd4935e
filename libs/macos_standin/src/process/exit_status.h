#pragma once

// How a finished process ended, in the words the system's own tools use.

#include <string>

namespace macos_standin::process {

// A wait status as waitpid(2) reports it: "exit status: 3" for a normal end,
// "signal: 9 (SIGKILL)" (with " (core dumped)" when it left a core) for an end
// by a signal.
std::string exit_status_text(int wait_status);

}  // namespace macos_standin::process
