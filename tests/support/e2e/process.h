#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// A child process with its stderr (and stdout) read through a pipe. It
// inherits the test's environment; `extra_env` ("NAME=value") comes after it,
// so an inherited variable of the same name wins (a program reads the first):
// a default for what the test's environment does not set.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& extra_env);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads output until `needle` appears (`times` times in all) or the time runs out.
    bool wait_for_output(const std::string& needle, std::chrono::milliseconds limit, std::size_t times = 1);
    // How often `needle` occurs in the output read so far (read without waiting first).
    std::size_t count_output(const std::string& needle);
    void signal(int sig);
    // The exit status, or nullopt if it has not exited within the limit (then it is killed).
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    // What the child wrote so far (read without waiting), and its output as last read.
    const std::string& collect_output();
    const std::string& output() const { return output_; }
    // The process id, for what the test reads of the process (its /proc entry).
    pid_t pid() const { return pid_; }

private:
    void read_available(std::chrono::milliseconds wait);

    std::string program_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string output_;
};

// Asks the child to end (SIGTERM): it ends within `limit`, with status 0.
// Call it under ASSERT_NO_FATAL_FAILURE.
void stopCleanly(Child& child, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A process the test did not start itself (one a child started): whether it
// still runs (an ended one that is not reaped yet counts as ended), and
// stopping it: SIGTERM, then SIGKILL once `limit` has passed.
bool process_running(pid_t pid);
void stop_process(pid_t pid, std::chrono::milliseconds limit);

// How often `needle` occurs in `text` (not overlapping).
std::size_t occurrences(const std::string& text, const std::string& needle);
// The whole content of a file, "" when it cannot be read.
std::string read_file(const std::filesystem::path& p);
// Asks `done` every 100 ms until it holds (true) or `limit` has passed (false).
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
// How often `needle` occurs in the file now (a call in the stand-in core's call log).
std::size_t count_in_file(const std::filesystem::path& p, const std::string& needle);
// Waits until the file holds `needle` at least `times` times: the call the
// next step builds on has been made, however long a loaded machine took.
bool wait_for_in_file(const std::filesystem::path& p, const std::string& needle, std::chrono::milliseconds limit,
                      std::size_t times = 1);

}  // namespace e2e
