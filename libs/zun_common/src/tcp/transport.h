#pragma once

// The byte stream under a framed stream, type-erased so that a plain TCP
// socket and a stream that leads through a proxy tunnel look the same.

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "bytes_codec/io_error.h"
#include "runtime/runtime.h"

namespace zun_common::tcp {

using bytes_codec::IoError;
using runtime::Task;

// An owned, connected, asynchronous byte stream. One operation of each
// direction at a time; cancellation (a time limit passing) aborts the pending
// operation without losing bytes that were already delivered.
class AsyncByteStream {
public:
    virtual ~AsyncByteStream() = default;

    // Reads at least one byte into `into`; 0 means the peer ended the stream.
    virtual Task<std::expected<std::size_t, IoError>> read_some(std::span<std::uint8_t> into) = 0;
    // Writes at least one byte of `from` (0 only for an empty `from`).
    virtual Task<std::expected<std::size_t, IoError>> write_some(std::span<const std::uint8_t> from) = 0;
    // Pushes whatever the stream itself holds back out to the socket; a
    // layered stream (a tunnel) flushes every layer down to it.
    virtual Task<std::expected<void, IoError>> flush() = 0;
};

// A connected TCP socket.
class TcpTransport final : public AsyncByteStream {
public:
    explicit TcpTransport(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

    Task<std::expected<std::size_t, IoError>> read_some(std::span<std::uint8_t> into) override;
    Task<std::expected<std::size_t, IoError>> write_some(std::span<const std::uint8_t> from) override;
    // The socket holds nothing back: TCP_NODELAY is on for every framed stream.
    Task<std::expected<void, IoError>> flush() override;

    boost::asio::ip::tcp::socket& socket() { return socket_; }

private:
    boost::asio::ip::tcp::socket socket_;
};

}  // namespace zun_common::tcp
