/*
 * Guards, launches and supervises the one probe child of the process. `start_check` passes its
 * gates, copies the environment and hands that copy to a thread, where `run_check_child_in`
 * spawns, polls, if needed kills, and logs. The environment slot has its own lock, held just while
 * copying in or out, so a running check keeps the facilities it began with even when a test swaps
 * them.
 */
#include "common/hwcodec/hwcodec_check.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <source_location>
#include <system_error>
#include <thread>

#include "common/hwcodec/hwcodec.h"
#include "config/options.h"
#include "log/log.h"
#include "process/exit_status.h"

namespace scrap::common::hwcodec {

namespace {

namespace process = macos_standin::process;
using testing::CheckEnvironment;

constexpr const char* kTarget = "scrap::common::hwcodec";
constexpr const char* kChildArgument = "--check-hwcodec-config";
constexpr int kPolls = 30;
constexpr std::chrono::seconds kPollInterval{1};
constexpr std::chrono::milliseconds kPauseAfterPolls{30};

// Raised by the first request that passes the other gates; lowered again only by `reset_check`.
std::atomic<bool>& check_once() {
    static std::atomic<bool> started{false};
    return started;
}

struct EnvironmentSlot {
    std::mutex mutex;
    CheckEnvironment environment;
};

EnvironmentSlot& environment_slot() {
    static EnvironmentSlot slot;
    return slot;
}

// `std::thread` reports a failed creation by throwing `std::system_error`; it is turned into a
// returned text here, so `start_check` sees real and injected starters fail in the same way.
std::expected<void, std::string> start_detached_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return {};
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// The environment in force, with the real facility for every empty member.
CheckEnvironment current_environment() {
    CheckEnvironment env;
    {
        auto& slot = environment_slot();
        std::lock_guard guard(slot.mutex);
        env = slot.environment;
    }
    // The real facilities live for the whole process; these pointers own nothing.
    if (!env.clock) env.clock = std::shared_ptr<zun_common::clock::Clock>(&zun_common::clock::system_clock(), [](auto*) {});
    if (!env.launcher) {
        env.launcher = std::shared_ptr<process::ChildLauncher>(&process::system_child_launcher(), [](auto*) {});
    }
    if (!env.process) {
        env.process = std::shared_ptr<const process::ProcessInfo>(&process::system_process_info(), [](auto*) {});
    }
    if (!env.start_thread) env.start_thread = start_detached_thread;
    return env;
}

void log_exit(int wait_status) {
    ZLOG_INFO(kTarget, "Check hwcodec config, exit with: {}", process::exit_status_text(wait_status));
}

void run_check_child_in(const CheckEnvironment& env) {
    auto executable = env.process->current_executable_path();
    // A path such as "/" has no file name and cannot be a program, so it ends the check as
    // silently as a failed lookup or a failed spawn.
    if (!executable || executable->filename().empty()) {
        return;
    }
    auto spawned = env.launcher->spawn(*executable, {kChildArgument});
    if (!spawned) {
        return;
    }
    // `spawned` owns the child; it is released when this function returns, on every path below.
    auto& child = **spawned;

    std::optional<int> ended;
    for (int poll = 0; poll < kPolls && !ended; ++poll) {
        // The sleep comes before the look, so a child that ends after 2.5 s is noticed at 3 s.
        env.clock->sleep_for(kPollInterval);
        // A failed look counts as a child that still runs.
        if (auto status = child.try_wait(); status && *status) {
            ended = **status;
        }
    }
    if (!ended) {
        // A failed kill does not end the check: the child may have exited in between, and the look
        // after the pause settles that.
        if (auto killed = child.kill(SIGKILL); !killed) {
            const auto where = std::source_location::current();
            ZLOG_DEBUG(kTarget, "{}, scrap::common::hwcodec:{}:{}:{}", killed.error(), where.file_name(),
                       where.line(), where.column());
        }
    }
    env.clock->sleep_for(kPauseAfterPolls);
    if (ended) {
        log_exit(*ended);
        return;
    }
    // Gives a killed child its 30 ms to be reaped; if it is still not done, the blocking `wait`
    // below has no time limit.
    auto status = child.try_wait();
    if (!status) {
        ZLOG_ERROR(kTarget, "Check hwcodec config, error attempting to wait: {}", status.error());
    } else if (*status) {
        log_exit(**status);
    } else {
        ZLOG_INFO(kTarget, "Check hwcodec config, status not ready yet, let's really wait");
        auto waited = child.wait();
        ZLOG_INFO(kTarget, "Check hwcodec config, wait result: {}",
                  waited ? "Ok(" + process::exit_status_text(*waited) + ")" : "Err(" + waited.error() + ")");
    }
}

}  // namespace

void start_check() {
    if (zun_common::config::get_option("enable-hwcodec") == "N") {
        return;
    }
    if (is_config_set()) {
        return;
    }
    // Last of the gates, so a request turned away by the option or by a held record leaves the one
    // start unspent. `exchange` lets exactly one of several simultaneous callers see false.
    if (check_once().exchange(true)) {
        return;
    }
    auto env = current_environment();
    // The lambda holds `env` by value because the detached thread outlives this call.
    auto started = env.start_thread([env] { run_check_child_in(env); });
    if (!started) {
        ZLOG_ERROR(kTarget, "Failed to start the hwcodec check thread: {}", started.error());
    }
}

void run_check_child() { run_check_child_in(current_environment()); }

namespace testing {

void set_check_environment(CheckEnvironment environment) {
    auto& slot = environment_slot();
    std::lock_guard guard(slot.mutex);
    slot.environment = std::move(environment);
}

void reset_check() {
    set_check_environment({});
    check_once().store(false);
}

}  // namespace testing

}  // namespace scrap::common::hwcodec
