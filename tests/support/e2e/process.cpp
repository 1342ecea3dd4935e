/*
 * Runs child processes with their output captured through a pipe, and polls processes and files
 * until a state is reached or a time limit passes. Nothing reads the pipe in the background:
 * output_ grows only while a Child method calls read_available, so the waiting methods drain it as
 * they poll. Text is counted by occurrences for pipe output and files alike. Files are read afresh
 * on each poll.
 */
#include "e2e/process.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace e2e {

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& extra_env) {
    program_ = program;
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the spawned programs. The dup2 copies on stdout and
    // stderr do not carry the flag, so they are what the child keeps.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // All strings are stored before any pointer is taken: a growing vector moves its strings,
    // which would leave earlier pointers dangling.
    std::vector<std::string> env_store;
    for (char** e = environ; *e != nullptr; ++e) env_store.emplace_back(*e);
    for (const auto& e : extra_env) env_store.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    // posix_spawn returns the error number itself instead of setting errno, hence strerror(rc)
    // below. It does not search PATH, so `program` has to be a path.
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_fd_ = fds[0];
    if (rc != 0) {
        ::close(out_fd_);
        throw std::runtime_error("posix_spawn " + program + ": " + std::strerror(rc));
    }
}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) {
        // What is left in the pipe: the child is gone, so this ends.
        for (size_t before = output_.size() + 1; before != output_.size();) {
            before = output_.size();
            read_available(std::chrono::milliseconds(0));
        }
        ::close(out_fd_);
    }
    // With KESTROVA_E2E_TRANSCRIPT set, every child's output (never its
    // arguments, which carry the tests' passwords on purpose) is appended to
    // that file, so that all output of an e2e run can be searched at once.
    if (const char* transcript = std::getenv("KESTROVA_E2E_TRANSCRIPT"); transcript != nullptr && *transcript != '\0') {
        std::ofstream out(transcript, std::ios::app);
        out << "==== " << program_ << "\n" << output_ << "\n";
    }
}

// Waits up to `wait`, then does a single read of at most 4096 bytes. At the end of the pipe read
// gives 0 and output_ stays as it is, which is how the draining loops know to stop.
void Child::read_available(std::chrono::milliseconds wait) {
    pollfd p{out_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) > 0) {
        char buf[4096];
        auto n = ::read(out_fd_, buf, sizeof buf);
        if (n > 0) output_.append(buf, static_cast<size_t>(n));
    }
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
    if (needle.empty()) return 0;
    std::size_t n = 0;
    // Steps past the whole match, so "aa" is found twice in "aaaa", not three times.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

bool Child::wait_for_output(const std::string& needle, std::chrono::milliseconds limit, std::size_t times) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The output already read is checked before the clock, so a needle that has arrived counts
    // even with a limit of zero.
    while (occurrences(output_, needle) < times) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        read_available(std::chrono::milliseconds(50));
    }
    return true;
}

std::size_t Child::count_output(const std::string& needle) { return occurrences(collect_output(), needle); }

const std::string& Child::collect_output() {
    // Starting one above the current size makes the loop run at least once; it ends when a read
    // adds nothing.
    for (std::size_t before = output_.size() + 1; before != output_.size();) {
        before = output_.size();
        read_available(std::chrono::milliseconds(0));
    }
    return output_;
}

void Child::signal(int sig) { ::kill(pid_, sig); }

std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // The child is reaped and its id may be reused, so the destructor must no longer kill
            // or wait for it.
            pid_ = -1;
            read_available(std::chrono::milliseconds(0));
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // The shell's convention for death by a signal: SIGKILL (9) gives 137.
            return 128 + WTERMSIG(status);
        }
        // Reading while waiting keeps a talkative child from blocking on a full pipe and never
        // exiting; it also paces the loop.
        read_available(std::chrono::milliseconds(20));
    }
    // The child is still running here; it is the destructor that kills it.
    return std::nullopt;
}

void stopCleanly(Child& child, std::chrono::milliseconds limit) {
    child.signal(SIGTERM);
    const auto status = child.wait_exit(limit);
    // Has to be fatal, as the next line dereferences the status.
    ASSERT_TRUE(status.has_value()) << child.output();
    EXPECT_EQ(*status, 0) << child.output();
}

bool process_running(pid_t pid) {
    // Signal 0 delivers nothing and only tests whether the process can be signalled. Ids of 0 and
    // below would address process groups.
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    // Field 3 of /proc/<pid>/stat, after the parenthesised name: Z for a zombie.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The name may itself contain a parenthesis, so the last one counts: in "12 (a) b) S 1" the
    // state is two characters after it.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

void stop_process(pid_t pid, std::chrono::milliseconds limit) {
    if (!process_running(pid)) return;
    ::kill(pid, SIGTERM);
    if (!wait_for([&] { return !process_running(pid); }, limit)) ::kill(pid, SIGKILL);
}

std::string read_file(const std::filesystem::path& p) {
    // A file that cannot be opened gives an iterator already at its end, hence the empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::size_t count_in_file(const std::filesystem::path& p, const std::string& needle) {
    return occurrences(read_file(p), needle);
}

bool wait_for_in_file(const std::filesystem::path& p, const std::string& needle, std::chrono::milliseconds limit,
                      std::size_t times) {
    // A log that does not exist yet reads as empty and counts as zero, so the wait may begin
    // before the file is created.
    return wait_for([&] { return count_in_file(p, needle) >= times; }, limit);
}

}  // namespace e2e
