#pragma once

// Process and peer facts the daemon reads from the system: the credentials of
// the process at the other end of a local socket, the executable of a process,
// the owner of the console device and the process list. On this machine they
// come from SO_PEERCRED, /proc and stat(2).

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace macos_standin::process {

class ProcessInfo {
public:
    virtual ~ProcessInfo() = default;

    // Process id of the peer of a connected local socket; absent when the
    // system cannot tell or reports 0.
    virtual std::optional<pid_t> peer_pid(int socket_fd) const;
    // Effective user id of the peer of a connected local socket.
    virtual std::optional<uid_t> peer_uid(int socket_fd) const;
    // The executable path of a process as the system reports it (not
    // canonicalized); absent when the process is gone or may not be inspected.
    virtual std::optional<std::string> executable_path(pid_t pid) const;
    // The running executable's path; the error is the system error number.
    virtual std::expected<std::filesystem::path, int> current_executable_path() const;
    // Owner of the console device, the user logged in at the screen.
    virtual std::optional<uid_t> console_owner(const std::filesystem::path& console_device) const;
    // The short name the process list knows a process by; absent when it does not exist.
    virtual std::optional<std::string> process_name(pid_t pid) const;
};

// The real facilities of this machine.
const ProcessInfo& system_process_info();

}  // namespace macos_standin::process
