#include "tcp/socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zun_common::tcp {

namespace asio = boost::asio;
using bytes_codec::IoError;

std::expected<asio::ip::tcp::socket, IoError> new_socket(const asio::any_io_executor& executor,
                                                         const Endpoint& local) {
    const bool v6 = local.address().is_v6();
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        return std::unexpected(IoError::from_errno(errno));
    }
    auto fail = [fd]() {
        const int code = errno;
        ::close(fd);
        return std::unexpected(IoError::from_errno(code));
    };
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        return fail();
    }
    if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        return fail();
    }
    // Reuse helps a quick reconnect from the same local port; without it the
    // connection still works, so a refusal is not an error.
    const int one = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Asio's endpoint is the system's sockaddr, sin6_flowinfo and sin6_scope_id included.
    if (::bind(fd, local.data(), static_cast<socklen_t>(local.size())) < 0) {
        return fail();
    }
    asio::ip::tcp::socket socket(executor);
    boost::system::error_code code;
    socket.assign(v6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), fd, code);
    if (code) {
        ::close(fd);
        return std::unexpected(bytes_codec::io_error_from(code));
    }
    return socket;
}

std::string endpoint_text(const Endpoint& endpoint) {
    const auto port = std::to_string(endpoint.port());
    if (endpoint.address().is_v6()) {
        return "[" + endpoint.address().to_string() + "]:" + port;
    }
    return endpoint.address().to_string() + ":" + port;
}

}  // namespace zun_common::tcp
