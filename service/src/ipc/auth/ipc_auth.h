#pragma once

// Who may use a protected endpoint. Its socket is world-writable inside a
// root-owned folder, so each accepted peer is checked: it must run as root or
// as the console user, and run the server's own executable (on "_service" a
// sibling executable of the same application folder is accepted as well).

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "process/process_info.h"

namespace kestrova::ipc::ipc_auth {

inline constexpr std::string_view kTarget = "libkestrova::ipc::ipc_auth";

// True to accept the peer of `socket_fd` on the endpoint of `postfix`.
// Never fails; rejections are logged, those by user through a rate limiter.
bool authorize_peer(int socket_fd, std::string_view postfix);
// The same with the process facts taken from `info` (tests inject faults here).
bool authorize_peer_with(int socket_fd, std::string_view postfix, const macos_standin::process::ProcessInfo& info);

// Whether the process serving the peer end of `socket_fd` may be believed by
// the root daemon: it must run as root and run the daemon's own executable or
// its sibling application executable (the rules of "_service" with uid 0 only).
// A refusal is logged.
bool authorize_answering_peer(int socket_fd, std::string_view postfix);
bool authorize_answering_peer_with(int socket_fd, std::string_view postfix,
                                   const macos_standin::process::ProcessInfo& info);

// Canonical path of the executable of `pid`, or why it cannot be had.
std::expected<std::filesystem::path, std::string> peer_executable_path(pid_t pid);
std::expected<std::filesystem::path, std::string> peer_executable_path_with(
    pid_t pid, const macos_standin::process::ProcessInfo& info);

// Same path component by component, or the same file (device and inode).
bool executables_match(const std::filesystem::path& a, const std::filesystem::path& b);

// The console device whose owner is the logged-in user.
std::filesystem::path console_device_path();

// The clock behind the user-rejection rate limiter; tests move it by hand.
// Passing nullptr returns to the system clock; the limiter starts afresh.
void set_rate_limit_clock_for_testing(zun_common::clock::Clock* clock);

}  // namespace kestrova::ipc::ipc_auth
