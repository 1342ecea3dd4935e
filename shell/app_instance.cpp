#include "app_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "process/process_info.h"
#include "user_folder.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLockName = "app_instance.lock";
constexpr const char* kSocketName = "app_links";
constexpr auto kReplyLimit = 5s;

std::string systemText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::optional<sockaddr_un> addressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, text.data(), text.size());
    return address;
}

// Reads until the peer has sent everything or `cap` is passed; false on a failure or a time-out.
bool readAll(int fd, std::string& out, std::size_t cap, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > cap) return false;
    }
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The credentials the system keeps for the other end (the listener's are
// those of the process that called listen).
bool sameUser(int fd) {
    const auto uid = macos_standin::process::system_process_info().peer_uid(fd);
    return uid && *uid == ::geteuid();
}

}  // namespace

bool is_application_start(const std::vector<std::string>& args) {
    if (!args.empty() && (args[0] == "multi_window" || args[0] == "--cm" || args[0] == "--server")) return false;
    for (const auto& a : args) {
        if (a == "--install") return false;
    }
    return true;
}

std::optional<std::string> start_link(const std::vector<std::string>& args, const std::string& scheme) {
    if (args.empty()) return scheme;
    if (!args[0].starts_with(scheme)) return std::nullopt;
    return args[0];
}

struct AppInstance::Server {
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
    ~Server() {
        stopping = true;
        if (listener >= 0) ::shutdown(listener, SHUT_RDWR);
        if (thread.joinable()) thread.join();
        if (listener >= 0) ::close(listener);
    }
};

std::expected<std::unique_ptr<AppInstance>, std::string> AppInstance::claim(const fs::path& dir) {
    auto folder = open_user_folder(dir, {kLockName, kSocketName});
    if (!folder) return std::unexpected(folder.error());
    const fs::path lockPath = dir / kLockName;
    const int fd = ::openat(folder->fd.get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return std::unexpected(systemText("cannot open " + lockPath.string()));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(fd);
        return std::unexpected("the instance lock is not a file of this user: " + lockPath.string());
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK) return std::unique_ptr<AppInstance>();
        errno = why;
        return std::unexpected(systemText("cannot lock " + lockPath.string()));
    }
    return std::unique_ptr<AppInstance>(new AppInstance(dir, fd));
}

AppInstance::~AppInstance() {
    server_.reset();
    if (lock_ >= 0) ::close(lock_);
}

std::expected<void, std::string> AppInstance::serve(std::function<bool(const std::string&)> deliver) {
    const fs::path path = dir_ / kSocketName;
    auto address = addressOf(path);
    if (!address) return std::unexpected("the link socket's path is too long: " + path.string());
    auto server = std::make_shared<Server>();
    server->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server->listener < 0) return std::unexpected(systemText("cannot make the link socket"));
    // Whatever lies there is an earlier instance's: the lock says none runs.
    auto folder = open_user_folder(dir_, {});
    if (!folder) return std::unexpected(folder.error());
    if (auto removed = kestrova::ipc::ipc_fs::remove_parent_entry(folder->fd.get(), dir_.string(), kSocketName); !removed) {
        return std::unexpected(removed.error().to_string());
    }
    if (::bind(server->listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(server->listener, 8) != 0) {
        return std::unexpected(systemText("cannot serve " + path.string()));
    }
    server->thread = std::thread([s = server.get(), deliver = std::move(deliver)] {
        while (!s->stopping) {
            const int client = ::accept4(s->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            std::string link;
            const bool taken = sameUser(client) && readAll(client, link, kMaxLinkBytes, kReplyLimit) && !link.empty() &&
                               deliver(link);
            (void)sendAll(client, taken ? "ok\n" : "refused\n");
            ::close(client);
        }
    });
    server_ = std::move(server);
    return {};
}

std::expected<void, std::string> hand_over_link(const fs::path& dir, const std::string& link,
                                                std::chrono::milliseconds patience) {
    if (link.size() > kMaxLinkBytes) return std::unexpected("the link is longer than 64 KiB");
    // Only an instance in a folder of this user's alone may have the link (its password with it).
    if (auto folder = open_user_folder(dir, {kLockName, kSocketName}); !folder) {
        return std::unexpected(folder.error());
    } else if (folder->repaired) {
        return std::unexpected("the folder " + dir.string() + " was open to others; what listened there is not trusted");
    }
    auto address = addressOf(dir / kSocketName);
    if (!address) return std::unexpected("the link socket's path is too long");
    const auto end = std::chrono::steady_clock::now() + patience;
    std::string why;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(systemText("cannot make a socket"));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            if (const auto uid = macos_standin::process::system_process_info().peer_uid(fd); !uid || *uid != ::geteuid()) {
                ::close(fd);
                return std::unexpected("the process listening at " + (dir / kSocketName).string() + " belongs to " +
                                       (uid ? "uid " + std::to_string(*uid) : std::string("an unknown user")) +
                                       ", not to this user: the link was not sent");
            }
            std::string reply;
            const bool sent = sendAll(fd, link) && ::shutdown(fd, SHUT_WR) == 0 && readAll(fd, reply, 64, kReplyLimit);
            ::close(fd);
            if (sent && reply == "ok\n") return {};
            return std::unexpected(sent ? "the running instance refused the link" : "the running instance did not answer");
        }
        why = systemText("no running instance takes links");
        ::close(fd);
        // A starting instance takes links a moment after it took the lock.
        if (std::chrono::steady_clock::now() >= end) return std::unexpected(why);
        std::this_thread::sleep_for(100ms);
    }
}

}  // namespace shell
