#include "support.h"

#include <boost/asio/local/connect_pair.hpp>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace ipc_test {

uid_t nobody_uid() {
    const passwd* entry = ::getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

gid_t nobody_gid() {
    const passwd* entry = ::getpwnam("nobody");
    return entry != nullptr ? entry->pw_gid : 65534;
}

bool running_as_root() {
    return ::geteuid() == 0;
}

std::pair<kestrova::ipc::Socket, kestrova::ipc::Socket> socket_pair(boost::asio::io_context& context) {
    kestrova::ipc::Socket a(context);
    kestrova::ipc::Socket b(context);
    boost::asio::local::connect_pair(a, b);
    return {std::move(a), std::move(b)};
}

PeerProcess::PeerProcess(const std::filesystem::path& program, const std::filesystem::path& socket_path,
                         std::optional<uid_t> as_uid) {
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        if (as_uid) {
            const gid_t group = nobody_gid();
            if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*as_uid) != 0) {
                ::_exit(3);
            }
        }
        const std::string path = program.string();
        const std::string target = socket_path.string();
        char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(target.c_str()), nullptr};
        ::execv(path.c_str(), argv);
        ::_exit(4);
    }
}

PeerProcess::~PeerProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

PlainListener::PlainListener(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ::unlink(path.c_str());
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0) {
        throw std::runtime_error("cannot listen at " + path.string());
    }
    ::chmod(path.c_str(), 0666);
}

PlainListener::~PlainListener() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int PlainListener::accept(std::chrono::milliseconds limit) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1) {
        return -1;
    }
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace ipc_test
