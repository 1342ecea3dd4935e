#pragma once

// The endpoint folder, liveness probe and pid file of an IPC listener. Every
// step works through descriptors opened without following symbolic links,
// because the folders live in the shared, world-writable /tmp.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/runtime.h"
#include "ipc/error.h"

namespace kestrova::ipc::ipc_fs {

inline constexpr std::string_view kTarget = "libkestrova::ipc::ipc_fs";

// Mode of the parent folder: 0711 for protected endpoints, 0700 otherwise.
mode_t parent_mode(bool protected_endpoint);

// An open descriptor of a folder, closed when dropped.
class DirFd {
public:
    DirFd() = default;
    explicit DirFd(int fd) : fd_(fd) {}
    ~DirFd();
    DirFd(DirFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    DirFd& operator=(DirFd&& other) noexcept;
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;

    int get() const { return fd_; }
    void close();

private:
    int fd_ = -1;
};

// Opens `path` read-only as a folder, not following a final symbolic link,
// closed on exec. The error is the errno.
std::expected<DirFd, int> open_dir_nofollow(const std::string& path);

// Result of preparing the parent folder.
struct ParentState {
    // Owner or mode had to be changed, or the folder was replaced: whatever it
    // holds was not made by a server of ours and must not be trusted.
    bool repaired = false;
};

// Creates or repairs the parent folder of an endpoint (owner, mode), checking
// it through a no-follow descriptor. A protected folder that root cannot take
// over (its chown fails) is renamed to "<parent>.untrusted.<pid>.<stamp>",
// unread, and a fresh folder is made in its place and marked repaired.
std::expected<ParentState, Error> prepare_parent(std::string_view postfix, const std::string& parent,
                                                 bool protected_endpoint);

// Removes one entry of the folder open as `parent_fd`: a folder only when
// empty, anything else as a file or link. A missing entry is success.
std::expected<void, Error> remove_parent_entry(int parent_fd, const std::string& parent, std::string_view name);

// The pid in the pid file, when it holds a usable one.
std::optional<std::uint32_t> read_pid_file(const std::string& path);

// Writes this process's pid into the pid file, mode 0600, owned by the effective uid.
std::expected<void, Error> write_pid_file(const std::string& path);

namespace testing {
// Makes the chown of a protected parent fail with `code` (0: the real call).
void fail_parent_chown(int code);
int parent_chown_failure();
}  // namespace testing

// True when a live server answers on the endpoint of `postfix`.
common::Task<bool> probe_server(std::string_view postfix,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

}  // namespace kestrova::ipc::ipc_fs
