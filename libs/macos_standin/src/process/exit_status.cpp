#include "process/exit_status.h"

#include <sys/wait.h>

#include <cstring>

namespace macos_standin::process {

std::string exit_status_text(int wait_status) {
    if (WIFEXITED(wait_status)) {
        return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
    }
    if (WIFSIGNALED(wait_status)) {
        const int signal = WTERMSIG(wait_status);
        std::string text = "signal: " + std::to_string(signal);
        if (const char* name = ::sigabbrev_np(signal)) {
            text += " (SIG" + std::string(name) + ")";
        }
        if (WCOREDUMP(wait_status)) {
            text += " (core dumped)";
        }
        return text;
    }
    return "unknown wait status " + std::to_string(wait_status);
}

}  // namespace macos_standin::process
