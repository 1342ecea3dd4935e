#pragma once

// Child processes that share this process's standard streams and
// environment: start one, look whether it has ended without blocking, send
// it a signal, wait for it. On this machine posix_spawn(3) and waitpid(2).

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace macos_standin::process {

class ChildProcess {
public:
    virtual ~ChildProcess() = default;

    // The wait status once the child has ended (it is reaped then), nothing
    // while it runs; the error is the system's text.
    virtual std::expected<std::optional<int>, std::string> try_wait() = 0;
    virtual std::expected<void, std::string> kill(int signal) = 0;
    // Blocks until the child ends and gives its wait status.
    virtual std::expected<int, std::string> wait() = 0;
};

class ChildLauncher {
public:
    virtual ~ChildLauncher() = default;

    // Starts `program` with `arguments` (argv[1..]); standard input, output
    // and error and the environment are this process's own.
    virtual std::expected<std::unique_ptr<ChildProcess>, std::string> spawn(
        const std::filesystem::path& program, const std::vector<std::string>& arguments) = 0;
};

// The real facility, shared by every caller.
ChildLauncher& system_child_launcher();

}  // namespace macos_standin::process
