#include "ipc/endpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>

#include "ipc/client.h"
#include "log/log.h"

namespace kestrova::ipc::ipc_fs {

namespace {

std::string os_text(int code) {
    return Error::from_errno(code).to_string();
}

std::string uid_text(uid_t uid) {
    return std::to_string(uid);
}

Error with_errno(int code, std::string text) {
    return Error(zun_common::bytes_codec::kind_from_errno(code), std::move(text));
}

// fchown, or the failure a test gives it in its place.
int chown_to_root(int fd) {
    if (const int code = testing::parent_chown_failure(); code != 0) {
        errno = code;
        return -1;
    }
    return ::fchown(fd, 0, static_cast<gid_t>(-1));
}

// The folder could not be given to root: move it out of the way and make a
// fresh one, so a folder that someone else prepared can never keep the daemon
// from serving or make it trust what that folder holds. Nothing in the old
// folder is read; it stays where it was moved for whoever looks into it.
std::expected<DirFd, Error> recreate_parent(std::string_view postfix, const std::string& parent, mode_t mode) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string aside = parent + ".untrusted." + std::to_string(::getpid()) + "." + std::to_string(stamp);
    if (::rename(parent.c_str(), aside.c_str()) != 0) {
        const int code = errno;
        return std::unexpected(with_errno(code, "failed to move untrusted ipc parent dir aside: postfix=" +
                                                    std::string(postfix) + ", parent=" + parent +
                                                    ", err=" + os_text(code)));
    }
    ZLOG_WARN(kTarget, "Moved untrusted ipc parent dir aside unread: parent={}, postfix={}, moved_to={}", parent,
              postfix, aside);
    if (::mkdir(parent.c_str(), mode) != 0 && errno != EEXIST) {
        const int code = errno;
        return std::unexpected(with_errno(code, "failed to mkdir ipc parent dir: postfix=" + std::string(postfix) +
                                                    ", parent=" + parent + ", err=" + os_text(code)));
    }
    auto fd = open_dir_nofollow(parent);
    if (!fd) {
        return std::unexpected(with_errno(fd.error(), "failed to open ipc parent dir (no-follow): postfix=" +
                                                          std::string(postfix) + ", parent=" + parent +
                                                          ", err=" + os_text(fd.error())));
    }
    // The owner and mode checks that follow hold the fresh folder to the same
    // rules: one that someone else made in between fails start-up.
    ZLOG_WARN(kTarget, "Serving from a fresh ipc parent dir: parent={}, postfix={}", parent, postfix);
    return std::move(*fd);
}

}  // namespace

namespace testing {
namespace {
std::atomic<int> chown_failure{0};
}
void fail_parent_chown(int code) { chown_failure.store(code); }
int parent_chown_failure() { return chown_failure.load(); }
}  // namespace testing

mode_t parent_mode(bool protected_endpoint) {
    return protected_endpoint ? 0711 : 0700;
}

DirFd::~DirFd() {
    close();
}

DirFd& DirFd::operator=(DirFd&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void DirFd::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::expected<DirFd, int> open_dir_nofollow(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(errno);
    }
    return DirFd(fd);
}

std::expected<ParentState, Error> prepare_parent(std::string_view postfix, const std::string& parent,
                                                 bool protected_endpoint) {
    const std::string postfix_text(postfix);
    const mode_t mode = parent_mode(protected_endpoint);
    const auto open_failed = [&](int code) {
        return with_errno(code, "failed to open ipc parent dir (no-follow): postfix=" + postfix_text +
                                    ", parent=" + parent + ", err=" + os_text(code));
    };

    auto fd = open_dir_nofollow(parent);
    if (!fd && fd.error() == ENOENT) {
        if (::mkdir(parent.c_str(), mode) != 0 && errno != EEXIST) {
            const int code = errno;
            return std::unexpected(with_errno(code, "failed to mkdir ipc parent dir: postfix=" + postfix_text +
                                                        ", parent=" + parent + ", err=" + os_text(code)));
        }
        fd = open_dir_nofollow(parent);
    }
    if (!fd && fd.error() == ENOTDIR) {
        // O_DIRECTORY refuses both a link and a non-folder; only the second is
        // "not a directory", a link is a failed no-follow open.
        struct stat entry {};
        if (::lstat(parent.c_str(), &entry) == 0 && !S_ISLNK(entry.st_mode)) {
            return std::unexpected(Error(ErrorKind::PermissionDenied, "ipc parent is not directory: postfix=" +
                                                                          postfix_text + ", parent=" + parent));
        }
    }
    if (!fd) {
        return std::unexpected(open_failed(fd.error()));
    }
    DirFd dir = std::move(*fd);

    struct stat status {};
    if (::fstat(dir.get(), &status) != 0) {
        const int code = errno;
        return std::unexpected(with_errno(code, "failed to stat ipc parent dir: postfix=" + postfix_text +
                                                    ", parent=" + parent + ", err=" + os_text(code)));
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::unexpected(Error(ErrorKind::PermissionDenied,
                                     "ipc parent is not directory: postfix=" + postfix_text + ", parent=" + parent));
    }

    ParentState state;
    const uid_t euid = ::geteuid();
    if (euid == 0 && status.st_uid != 0 && protected_endpoint) {
        if (chown_to_root(dir.get()) != 0) {
            const int code = errno;
            ZLOG_WARN(kTarget, "Failed to chown ipc parent dir, parent={}, postfix={}, expected_uid={}, rc={}, err={}",
                      parent, postfix, euid, -1, os_text(code));
            auto fresh = recreate_parent(postfix, parent, mode);
            if (!fresh) {
                return std::unexpected(fresh.error());
            }
            dir = std::move(*fresh);
            struct stat fresh_status {};
            if (::fstat(dir.get(), &fresh_status) == 0) {
                status = fresh_status;
            }
            state.repaired = true;
        } else {
            struct stat repaired_status {};
            if (::fstat(dir.get(), &repaired_status) == 0) {
                status = repaired_status;
                state.repaired = true;
            }
        }
    }
    if (status.st_uid != euid) {
        return std::unexpected(Error(ErrorKind::PermissionDenied,
                                     "unsafe ipc parent owner, postfix=" + postfix_text + ", expected uid " +
                                         uid_text(euid) + ", got " + uid_text(status.st_uid) + ": " + parent));
    }
    if ((status.st_mode & 07777) != mode) {
        if (::fchmod(dir.get(), mode) != 0) {
            const int code = errno;
            return std::unexpected(with_errno(code, "failed to chmod ipc parent dir: postfix=" + postfix_text +
                                                        ", parent=" + parent + ", err=" + os_text(code)));
        }
        state.repaired = true;
    }
    return state;
}

std::expected<void, Error> remove_parent_entry(int parent_fd, const std::string& parent, std::string_view name) {
    if (name.find('/') != std::string_view::npos) {
        return std::unexpected(Error(ErrorKind::InvalidInput, "invalid ipc parent entry name (contains '/'): parent=" +
                                                                  parent + ", entry=" + std::string(name)));
    }
    if (const auto nul = name.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(Error(ErrorKind::InvalidInput,
                                     "invalid ipc parent entry name: parent=" + parent + ", entry=" + std::string(name) +
                                         ", err=nul byte found in provided data at position: " + std::to_string(nul)));
    }
    const std::string entry(name);
    struct stat status {};
    if (::fstatat(parent_fd, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        const int code = errno;
        if (code == ENOENT) {
            return {};
        }
        return std::unexpected(with_errno(code, "failed to stat preexisting ipc parent dir entry by fd: parent=" +
                                                    parent + ", entry=" + entry + ", err=" + os_text(code)));
    }
    const int flags = S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0;
    if (::unlinkat(parent_fd, entry.c_str(), flags) != 0 && errno != ENOENT) {
        const int code = errno;
        return std::unexpected(with_errno(code, "failed to remove preexisting ipc parent dir entry by fd: parent=" +
                                                    parent + ", entry=" + entry + ", err=" + os_text(code)));
    }
    return {};
}

std::optional<std::uint32_t> read_pid_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    char buffer[64];
    ssize_t length = -1;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        length = ::read(fd, buffer, sizeof buffer);
    }
    ::close(fd);
    if (length <= 0) {
        return std::nullopt;
    }
    std::string_view text(buffer, static_cast<std::size_t>(length));
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint32_t pid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size() || pid == 0) {
        return std::nullopt;
    }
    return pid;
}

std::expected<void, Error> write_pid_file(const std::string& path) {
    if (const auto nul = path.find('\0'); nul != std::string::npos) {
        return std::unexpected(Error(ErrorKind::InvalidInput, "invalid pid file path '" + path +
                                                                  "': nul byte found in provided data at position: " +
                                                                  std::to_string(nul)));
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int code = errno;
        return std::unexpected(with_errno(code, "failed to open pid file with no-follow '" + path + "': " + os_text(code)));
    }
    DirFd file(fd);  // closes the descriptor on every path
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int code = errno;
        return std::unexpected(with_errno(code, "failed to stat pid file '" + path + "': " + os_text(code)));
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(
            Error(ErrorKind::PermissionDenied, "pid file path is not a regular file: '" + path + "'"));
    }
    const uid_t euid = ::geteuid();
    if (status.st_uid != euid) {
        return std::unexpected(Error(ErrorKind::PermissionDenied, "pid file owner mismatch: expected uid " +
                                                                      uid_text(euid) + ", got " +
                                                                      uid_text(status.st_uid) + " for '" + path + "'"));
    }
    if (::fchmod(fd, 0600) != 0) {
        const int code = errno;
        return std::unexpected(with_errno(code, "failed to chmod pid file '" + path + "': " + os_text(code)));
    }
    if (::ftruncate(fd, 0) != 0) {
        const int code = errno;
        return std::unexpected(with_errno(code, "failed to truncate pid file '" + path + "': " + os_text(code)));
    }
    const std::string digits = std::to_string(::getpid());
    std::size_t done = 0;
    while (done < digits.size()) {
        const ssize_t written = ::write(fd, digits.data() + done, digits.size() - done);
        if (written < 0) {
            const int code = errno;
            if (code == EINTR) {
                continue;
            }
            return std::unexpected(with_errno(code, "failed to write pid file '" + path + "': " + os_text(code)));
        }
        if (written == 0) {
            return std::unexpected(
                Error(ErrorKind::WriteZero, "failed to write pid file '" + path + "': write returned 0 bytes"));
        }
        done += static_cast<std::size_t>(written);
    }
    return {};
}

common::Task<bool> probe_server(std::string_view postfix, std::chrono::milliseconds timeout) {
    const auto limit = static_cast<std::uint64_t>(timeout.count());
    auto connection = co_await connect(limit, postfix);
    if (!connection) {
        co_return false;
    }
    if (postfix != "_service") {
        co_return true;
    }
    const Data question = sync_config_query();
    if (auto sent = co_await connection->send(question); !sent) {
        co_return false;
    }
    auto answer = co_await connection->next_timeout(limit);
    co_return answer && answer->has_value() && answers_liveness_probe(**answer);
}

}  // namespace kestrova::ipc::ipc_fs
