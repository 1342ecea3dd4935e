#pragma once

// The shell's `--server` role: the per-user server process that the root
// daemon asks, over the user's main endpoint, whether a session is active.
// It serves that endpoint without loading libApp.so and answers
// `HasNoActiveConns` from the stand-in core's connection state, unless a test
// has set another answer (through the core, or from another process through
// the control file under the sandbox root).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "native_core/native_core.h"

namespace shell {

// "<KESTROVA_ROOT>/shell-server-answer": one word, read at each question.
inline constexpr std::string_view kServerAnswerFile = "shell-server-answer";

// The answer a control word names ("true", "false", "late", "other",
// "silent", "connections"); nothing for any other word.
std::optional<native_core::ServerAnswer> parse_server_answer(std::string_view word);

// Serves "<ipc dir of this user>/ipc" until the process ends; returns the
// exit status when the endpoint cannot be served.
int run_server(native_core::NativeCore& core);

}  // namespace shell
