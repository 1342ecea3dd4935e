#pragma once

// A sandbox root that holds the system tools the updater and its install
// script use: the project's stand-ins for the tools this machine lacks, and
// links to the real ones for the rest, each at its system path.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testkit {

// Lays the tools out under `root` (usr/bin, bin, usr/sbin, usr/libexec).
void install_standin_tools(const std::filesystem::path& root);

// The calls the stand-ins got under `root`, one "tool arg arg" line each.
std::vector<std::string> standin_calls(const std::filesystem::path& root);

// Makes call `call` (0: every call) of stand-in `tool` exit with `status`,
// writing `standard_error`. `tool` may name a subcommand too: "launchctl-bootout".
void inject_standin_fault(const std::filesystem::path& root, const std::string& tool, int call, int status,
                          const std::string& standard_error);

// An application that the stand-in `open` started under a root and that still runs.
struct OpenedApplication {
    pid_t pid = 0;
    uid_t uid = 0;
    std::filesystem::path program;
};
std::vector<OpenedApplication> running_opened_applications(const std::filesystem::path& root);

// Stops the jobs the stand-in launchd started under `root`, the applications
// the stand-in `open` started there, and every other process that runs from
// below `root` (the sandbox's bundles and scripts). A recorded process is
// killed only while its pid still names the process that was started (the
// same start time): a busy machine hands out ended pids again soon.
// Refuses a root that is not a folder below the temporary directory.
void stop_sandbox_processes(const std::filesystem::path& root);

}  // namespace testkit
