#include "process/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace macos_standin::process {

namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

class SpawnedChild final : public ChildProcess {
public:
    explicit SpawnedChild(pid_t pid) : pid_(pid) {}

    // A child that was never reaped is left as it is: dropping the handle
    // must not block, and signalling it is the owner's decision.
    ~SpawnedChild() override = default;

    std::expected<std::optional<int>, std::string> try_wait() override {
        if (status_) return status_;
        int status = 0;
        pid_t r = 0;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return std::unexpected(system_text(errno));
        if (r == 0) return std::optional<int>();
        status_ = status;
        return status_;
    }

    std::expected<void, std::string> kill(int signal) override {
        if (status_) {
            // Reaped already: the pid may belong to someone else now.
            return std::unexpected(system_text(ESRCH));
        }
        if (::kill(pid_, signal) != 0) return std::unexpected(system_text(errno));
        return {};
    }

    std::expected<int, std::string> wait() override {
        if (status_) return *status_;
        int status = 0;
        pid_t r = 0;
        do {
            r = ::waitpid(pid_, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return std::unexpected(system_text(errno));
        status_ = status;
        return status;
    }

private:
    pid_t pid_;
    std::optional<int> status_;
};

class SpawnLauncher final : public ChildLauncher {
public:
    std::expected<std::unique_ptr<ChildProcess>, std::string> spawn(
        const std::filesystem::path& program, const std::vector<std::string>& arguments) override {
        std::string path = program.string();
        std::vector<std::string> args = arguments;
        std::vector<char*> argv{path.data()};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Only the three standard streams go along: descriptors the run time
        // opened without close-on-exec (listeners, connections) stay ours.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return std::unexpected(system_text(rc));
        return std::make_unique<SpawnedChild>(pid);
    }
};

}  // namespace

ChildLauncher& system_child_launcher() {
    static SpawnLauncher launcher;
    return launcher;
}

}  // namespace macos_standin::process
