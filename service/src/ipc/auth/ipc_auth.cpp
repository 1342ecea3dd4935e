#include "ipc/auth/ipc_auth.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>

#include "config/app_paths.h"
#include "ipc/error.h"
#include "log/log.h"
#include "log/rate_limiter.h"
#include "paths/paths.h"

namespace kestrova::ipc::ipc_auth {

namespace fs = std::filesystem;
using macos_standin::process::ProcessInfo;

namespace {

std::atomic<zun_common::clock::Clock*> rate_limit_clock{nullptr};

zun_common::clock::Clock& limiter_clock() {
    auto* clock = rate_limit_clock.load();
    return clock != nullptr ? *clock : zun_common::clock::system_clock();
}

zun_common::LogRateLimiter& user_rejection_limiter() {
    static zun_common::LogRateLimiter limiter(std::chrono::seconds(5), &limiter_clock);
    return limiter;
}

std::string error_text(const std::error_code& code) {
    return Error::from_errno(code.value()).to_string();
}

// ASCII letters compared without regard to case; the byte lengths must agree.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool is_bundle_executable_name(const fs::path& executable) {
    if (!executable.has_filename()) {
        return false;
    }
    const std::string name = executable.filename().string();
    return equals_ignore_ascii_case(name, zun_common::config::app_name()) || equals_ignore_ascii_case(name, "service");
}

bool is_sibling(const fs::path& peer, const fs::path& own) {
    if (!peer.has_parent_path() || !own.has_parent_path()) {
        return false;
    }
    return executables_match(peer.parent_path(), own.parent_path()) && is_bundle_executable_name(peer) &&
           is_bundle_executable_name(own);
}

std::expected<fs::path, std::string> own_executable(const ProcessInfo& info) {
    auto path = info.current_executable_path();
    if (!path) {
        return std::unexpected("Failed to resolve current executable path: " + Error::from_errno(path.error()).to_string());
    }
    std::error_code code;
    auto canonical = fs::canonical(*path, code);
    if (code) {
        return std::unexpected("Failed to canonicalize current executable path '" + path->string() +
                               "': " + error_text(code));
    }
    return canonical;
}

// The executable rule; gives the error of a rejection.
std::expected<void, std::string> check_executable(pid_t pid, std::string_view postfix, const ProcessInfo& info,
                                                  bool sibling_allowed) {
    auto peer = peer_executable_path_with(pid, info);
    if (!peer) {
        return std::unexpected(peer.error());
    }
    auto own = own_executable(info);
    if (!own) {
        return std::unexpected(own.error());
    }
    if (executables_match(*peer, *own)) {
        return {};
    }
    if (sibling_allowed && is_sibling(*peer, *own)) {
        return {};
    }
    return std::unexpected("Peer executable path mismatch on ipc channel '" + std::string(postfix) +
                           "': peer_pid=" + std::to_string(pid) + ", peer_exe='" + peer->string() +
                           "', current_exe='" + own->string() + "'");
}

}  // namespace

fs::path console_device_path() {
    return zun_common::paths::system_path("/dev/console");
}

std::expected<fs::path, std::string> peer_executable_path_with(pid_t pid, const ProcessInfo& info) {
    auto reported = info.executable_path(pid);
    if (!reported) {
        return std::unexpected("Failed to query peer process path from pid " + std::to_string(pid));
    }
    std::error_code code;
    auto canonical = fs::canonical(fs::path(*reported), code);
    if (code) {
        return std::unexpected("Failed to canonicalize peer executable path '" + *reported + "': " + error_text(code));
    }
    return canonical;
}

std::expected<fs::path, std::string> peer_executable_path(pid_t pid) {
    return peer_executable_path_with(pid, macos_standin::process::system_process_info());
}

bool executables_match(const fs::path& a, const fs::path& b) {
    if (a == b) {
        return true;
    }
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) {
        return false;
    }
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool authorize_peer_with(int socket_fd, std::string_view postfix, const ProcessInfo& info) {
    const std::optional<pid_t> peer_pid = info.peer_pid(socket_fd);
    const std::optional<uid_t> peer_uid = info.peer_uid(socket_fd);
    const std::optional<uid_t> console_owner = info.console_owner(console_device_path());

    const bool user_allowed = peer_uid && (*peer_uid == 0 || (console_owner && *peer_uid == *console_owner));
    if (!user_allowed) {
        if (auto count = user_rejection_limiter().check()) {
            ZLOG_WARN(kTarget, "{}",
                      zun_common::LogRateLimiter::with_count(
                          "Rejected unauthorized connection on protected service-scoped IPC channel: postfix=" +
                              std::string(postfix) + ", peer_uid=" + optional_text(peer_uid) +
                              ", active_uid=" + optional_text(console_owner),
                          *count));
        }
        return false;
    }

    std::expected<void, std::string> verdict =
        peer_pid ? check_executable(*peer_pid, postfix, info, postfix == "_service")
                 : std::unexpected("Failed to resolve peer pid on ipc channel '" + std::string(postfix) + "'");
    if (verdict) {
        return true;
    }
    ZLOG_WARN(kTarget,
              "Rejected unauthorized connection on protected service-scoped IPC channel due to executable mismatch: "
              "postfix={}, peer_pid={}, err={}",
              postfix, optional_text(peer_pid), verdict.error());
    return false;
}

bool authorize_peer(int socket_fd, std::string_view postfix) {
    return authorize_peer_with(socket_fd, postfix, macos_standin::process::system_process_info());
}

bool authorize_answering_peer_with(int socket_fd, std::string_view postfix, const ProcessInfo& info) {
    const std::optional<pid_t> peer_pid = info.peer_pid(socket_fd);
    const std::optional<uid_t> peer_uid = info.peer_uid(socket_fd);
    std::expected<void, std::string> verdict;
    if (!peer_uid || *peer_uid != 0) {
        verdict = std::unexpected("the serving process does not run as root: peer_uid=" + optional_text(peer_uid));
    } else if (!peer_pid) {
        verdict = std::unexpected("Failed to resolve peer pid on ipc channel '" + std::string(postfix) + "'");
    } else {
        verdict = check_executable(*peer_pid, postfix, info, /*sibling_allowed=*/true);
    }
    if (verdict) {
        return true;
    }
    ZLOG_WARN(kTarget, "Ignored answer of untrusted server on ipc channel: postfix={}, peer_pid={}, err={}", postfix,
              optional_text(peer_pid), verdict.error());
    return false;
}

bool authorize_answering_peer(int socket_fd, std::string_view postfix) {
    return authorize_answering_peer_with(socket_fd, postfix, macos_standin::process::system_process_info());
}

void set_rate_limit_clock_for_testing(zun_common::clock::Clock* clock) {
    rate_limit_clock.store(clock);
    user_rejection_limiter().reset();
}

}  // namespace kestrova::ipc::ipc_auth
