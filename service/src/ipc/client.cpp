#include "ipc/client.h"

#include <boost/asio/as_tuple.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <chrono>
#include <string>

#include "config/app_paths.h"

namespace kestrova::ipc {

namespace asio = boost::asio;
using Protocol = asio::local::stream_protocol;

namespace {

// The connect is done by hand: a full listen queue makes a non-blocking Unix
// connect fail with EAGAIN, which must be reported as that error, not waited on
// as if the connect were in progress.
Task<std::expected<Socket, Error>> open_and_connect(std::string path) {
    auto executor = co_await asio::this_coro::executor;
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        co_return std::unexpected(Error(ErrorKind::InvalidInput, "path must be shorter than SUN_LEN"));
    }
    if (path.find('\0') != std::string::npos) {
        co_return std::unexpected(Error(ErrorKind::InvalidInput, "paths must not contain interior null bytes"));
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        co_return std::unexpected(last_os_error());
    }
    Socket socket(executor);
    boost::system::error_code code;
    socket.assign(Protocol(), fd, code);
    if (code) {
        ::close(fd);
        co_return std::unexpected(error_from(code));
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        co_return std::move(socket);
    }
    if (errno != EINPROGRESS) {
        co_return std::unexpected(last_os_error());
    }
    auto [wait_code] = co_await socket.async_wait(Socket::wait_write, asio::as_tuple(asio::use_awaitable));
    if (wait_code) {
        co_return std::unexpected(error_from(wait_code));
    }
    int pending = 0;
    socklen_t pending_length = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &pending_length) != 0) {
        co_return std::unexpected(last_os_error());
    }
    if (pending != 0) {
        co_return std::unexpected(Error::from_errno(pending));
    }
    co_return std::move(socket);
}

}  // namespace

Task<std::expected<Connection, Error>> connect_with_timeout(std::string_view path, std::uint64_t timeout_ms) {
    constexpr std::uint64_t kLongest = 365ull * 24 * 3600 * 1000;
    const auto limit = std::chrono::milliseconds(std::min(timeout_ms, kLongest));
    // The socket lives inside the connecting task: when the limit passes the
    // task is cancelled and the half-open socket closes with it.
    auto outcome = co_await common::with_timeout(limit, open_and_connect(std::string(path)));
    if (!outcome) {
        co_return std::unexpected(timed_out());
    }
    if (!*outcome) {
        co_return std::unexpected(outcome->error());
    }
    co_return Connection(std::move(**outcome));
}

Task<std::expected<Connection, Error>> connect(std::uint64_t timeout_ms, std::string_view postfix) {
    const std::string path = zun_common::config::ipc_path(postfix);
    co_return co_await connect_with_timeout(path, timeout_ms);
}

}  // namespace kestrova::ipc
