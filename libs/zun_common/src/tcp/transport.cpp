#include "tcp/transport.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>

namespace zun_common::tcp {

namespace asio = boost::asio;

namespace {
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
}

Task<std::expected<std::size_t, IoError>> TcpTransport::read_some(std::span<std::uint8_t> into) {
    auto [code, received] = co_await socket_.async_read_some(asio::buffer(into.data(), into.size()), kUseTuple);
    if (code == asio::error::eof) {
        co_return std::size_t{0};
    }
    if (code) {
        co_return std::unexpected(bytes_codec::io_error_from(code));
    }
    co_return received;
}

Task<std::expected<std::size_t, IoError>> TcpTransport::write_some(std::span<const std::uint8_t> from) {
    auto [code, written] = co_await socket_.async_write_some(asio::buffer(from.data(), from.size()), kUseTuple);
    if (code) {
        co_return std::unexpected(bytes_codec::io_error_from(code));
    }
    co_return written;
}

Task<std::expected<void, IoError>> TcpTransport::flush() {
    co_return std::expected<void, IoError>();
}

}  // namespace zun_common::tcp
