#pragma once

// The hardware-codec probe launcher: at most once per process, this process's
// own executable is started again with the single argument
// "--check-hwcodec-config" and given about thirty seconds; nothing is read
// from it (a probe result comes back, if at all, as an IPC message that ends
// in `set_config`). Log target "scrap::common::hwcodec".

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "clock/clock.h"
#include "process/child_process.h"
#include "process/process_info.h"

namespace scrap::common::hwcodec {

// Returns at once. Does nothing when the option "enable-hwcodec" is exactly
// "N", when a record is already set, or when a check was started before in
// this process (whatever became of it); otherwise starts the check on a
// detached thread of its own. A thread that cannot be created is logged.
void start_check();

// The body of the check thread: start the child, poll it once a second for
// 30 s without blocking, kill it (SIGKILL) if it still runs, pause 30 ms,
// and log how it ended. Blocks for all of that.
void run_check_child();

namespace testing {

// What the check uses of the world. Every member is optional: an empty one
// keeps the real facility.
struct CheckEnvironment {
    std::shared_ptr<zun_common::clock::Clock> clock;
    std::shared_ptr<macos_standin::process::ChildLauncher> launcher;
    std::shared_ptr<const macos_standin::process::ProcessInfo> process;
    // Runs `body` on a new detached thread, or says why it could not.
    std::function<std::expected<void, std::string>(std::function<void()> body)> start_thread;
};

void set_check_environment(CheckEnvironment environment);
// The real facilities again, and a check that may start once more.
void reset_check();

}  // namespace testing

}  // namespace scrap::common::hwcodec
