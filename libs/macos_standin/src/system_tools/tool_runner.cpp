#include "system_tools/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "paths/paths.h"
#include "process/exit_status.h"

extern char** environ;

namespace macos_standin::system_tools {
namespace {

// Where the tools live on the real system.
const std::map<std::string, std::string, std::less<>>& stock_table() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"bash", "/bin/bash"},
        {"chmod", "/bin/chmod"},
        {"ditto", "/usr/bin/ditto"},
        {"hdiutil", "/usr/bin/hdiutil"},
        {"id", "/usr/bin/id"},
        {"ioreg", "/usr/sbin/ioreg"},
        {"launchctl", "/bin/launchctl"},
        {"ls", "/bin/ls"},
        {"mktemp", "/usr/bin/mktemp"},
        {"networksetup", "/usr/sbin/networksetup"},
        {"pgrep", "/usr/bin/pgrep"},
        {"PlistBuddy", "/usr/libexec/PlistBuddy"},
        {"route", "/sbin/route"},
        {"who", "/usr/bin/who"},
    };
    return table;
}

struct Overrides {
    std::mutex mutex;
    std::map<std::string, std::optional<std::filesystem::path>, std::less<>> paths;
};

Overrides& overrides() {
    static Overrides o;
    return o;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string error_text(std::string_view what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

// Reads both streams until the tool closes them; false when the deadline came first.
bool collect_output(int out_fd, int err_fd, std::chrono::steady_clock::time_point deadline, std::size_t max_output,
                    ToolResult& result) {
    char buffer[8192];
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.standard_output, &result.standard_error};
    int open_streams = 2;
    while (open_streams > 0) {
        const auto left = time_left(deadline);
        if (left.count() <= 0) {
            return false;
        }
        int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) {
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i].fd = -1;  // poll skips negative descriptors
                --open_streams;
                continue;
            }
            auto& sink = *sinks[i];
            if (sink.size() < max_output) {
                sink.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), max_output - sink.size()));
            }
        }
    }
    return true;
}

// Waits for the child to end without reaping it; false when the deadline came
// first. A process descriptor gives a wake-up at its end; where the kernel has
// none, the child is looked at every 10 ms.
bool wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    Fd process{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            return true;
        }
        const auto left = time_left(deadline);
        if (left.count() <= 0) {
            return false;
        }
        if (process.fd >= 0) {
            pollfd p{process.fd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace

std::optional<std::filesystem::path> tool_path(std::string_view name) {
    {
        auto& o = overrides();
        std::lock_guard guard(o.mutex);
        if (auto it = o.paths.find(name); it != o.paths.end()) {
            return it->second;
        }
    }
    const auto& table = stock_table();
    auto it = table.find(name);
    if (it == table.end()) {
        return std::nullopt;
    }
    return zun_common::paths::system_path(it->second);
}

std::string ToolResult::status_text() const { return process::exit_status_text(wait_status); }

std::expected<ToolResult, std::string> run_tool(std::string_view name, const std::vector<std::string>& arguments,
                                                std::chrono::milliseconds time_limit, std::size_t max_output) {
    return run_tool(name, arguments, RunOptions{time_limit, max_output, OutputMode::capture});
}

std::expected<ToolResult, std::string> run_tool(std::string_view name, const std::vector<std::string>& arguments,
                                                const RunOptions& options) {
    auto path = tool_path(name);
    if (!path || !path->is_absolute()) {
        return std::unexpected("The tool \"" + std::string(name) + "\" has no absolute path in the tool table");
    }
    const bool capture = options.output == OutputMode::capture;
    Fd out_read, out_write, err_read, err_write;
    if (capture) {
        int out_fds[2];
        if (::pipe2(out_fds, O_CLOEXEC) != 0) {
            return std::unexpected(error_text("Failed to create a pipe", errno));
        }
        out_read.fd = out_fds[0];
        out_write.fd = out_fds[1];
        int err_fds[2];
        if (::pipe2(err_fds, O_CLOEXEC) != 0) {
            return std::unexpected(error_text("Failed to create a pipe", errno));
        }
        err_read.fd = err_fds[0];
        err_write.fd = err_fds[1];
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, out_write.fd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err_write.fd, STDERR_FILENO);
    }
    // A tool gets its three standard streams and nothing else of ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    std::string program = path->string();
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return std::unexpected(error_text("Failed to start " + program, rc));
    }
    const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
    ToolResult result;
    bool timed_out = false;
    if (capture) {
        // Our copies of the write ends go, so end of file means the tool is done.
        ::close(out_write.fd);
        out_write.fd = -1;
        ::close(err_write.fd);
        err_write.fd = -1;
        timed_out = !collect_output(out_read.fd, err_read.fd, deadline, options.max_output, result);
    } else {
        timed_out = !wait_until(pid, deadline);
    }
    if (timed_out) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) {
        return std::unexpected(program + " did not finish within " + std::to_string(options.time_limit.count()) +
                               " ms");
    }
    result.wait_status = status;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

namespace testing {
void set_tool_path(std::string_view name, std::optional<std::filesystem::path> path) {
    auto& o = overrides();
    std::lock_guard guard(o.mutex);
    o.paths.insert_or_assign(std::string(name), std::move(path));
}
void reset_tool_paths() {
    auto& o = overrides();
    std::lock_guard guard(o.mutex);
    o.paths.clear();
}
}  // namespace testing

}  // namespace macos_standin::system_tools
