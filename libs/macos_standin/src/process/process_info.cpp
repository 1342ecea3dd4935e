#include "process/process_info.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>

namespace macos_standin::process {

namespace {

std::optional<ucred> peer_credentials(int socket_fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return std::nullopt;
    }
    return credentials;
}

}  // namespace

std::optional<pid_t> ProcessInfo::peer_pid(int socket_fd) const {
    auto credentials = peer_credentials(socket_fd);
    if (!credentials || credentials->pid <= 0) {
        return std::nullopt;
    }
    return credentials->pid;
}

std::optional<uid_t> ProcessInfo::peer_uid(int socket_fd) const {
    auto credentials = peer_credentials(socket_fd);
    if (!credentials) {
        return std::nullopt;
    }
    return credentials->uid;
}

std::optional<std::string> ProcessInfo::executable_path(pid_t pid) const {
    // Same buffer bound as the platform's path query.
    std::array<char, 4096> buffer{};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::expected<std::filesystem::path, int> ProcessInfo::current_executable_path() const {
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
        return std::unexpected(errno);
    }
    if (static_cast<std::size_t>(length) >= buffer.size()) {
        return std::unexpected(ENAMETOOLONG);
    }
    return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

std::optional<uid_t> ProcessInfo::console_owner(const std::filesystem::path& console_device) const {
    struct stat status {};
    if (::stat(console_device.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_uid;
}

std::optional<std::string> ProcessInfo::process_name(pid_t pid) const {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name)) {
        return std::nullopt;
    }
    return name;
}

const ProcessInfo& system_process_info() {
    static const ProcessInfo info;
    return info;
}

}  // namespace macos_standin::process
