#pragma once

// The byte streams a proxy tunnel is made of: TLS over the proxy's socket
// (HTTPS proxies), and the buffered stream every CONNECT tunnel keeps for its
// life, whose flush pushes its own buffer and then every layer below it.

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tcp/transport.h"
#include "tls/tls_stream.h"

namespace zun_common::proxy {

using bytes_codec::IoError;
using runtime::Task;
using tcp::AsyncByteStream;

// A TLS connection over the TCP socket to the proxy.
class TlsTransport final : public AsyncByteStream {
public:
    explicit TlsTransport(tls::TlsStream<boost::asio::ip::tcp::socket> stream) : stream_(std::move(stream)) {}

    Task<std::expected<std::size_t, IoError>> read_some(std::span<std::uint8_t> into) override;
    Task<std::expected<std::size_t, IoError>> write_some(std::span<const std::uint8_t> from) override;
    // TLS records leave as they are written, and the socket holds nothing back.
    Task<std::expected<void, IoError>> flush() override;

    tls::TlsType backend() const { return stream_.backend(); }

private:
    tls::TlsStream<boost::asio::ip::tcp::socket> stream_;
};

// Read and write buffers over another stream. Reads are served from the read
// buffer first, so bytes that arrived with a proxy's reply are the first
// bytes of the tunnel; writes collect until the buffer is full or flushed.
class BufferedStream final : public AsyncByteStream {
public:
    static constexpr std::size_t kCapacity = 8192;

    explicit BufferedStream(std::unique_ptr<AsyncByteStream> inner);

    Task<std::expected<std::size_t, IoError>> read_some(std::span<std::uint8_t> into) override;
    Task<std::expected<std::size_t, IoError>> write_some(std::span<const std::uint8_t> from) override;
    Task<std::expected<void, IoError>> flush() override;

    // Reads up to and including the next "\n", at most `limit` bytes; fewer
    // without a "\n" only at the end of the stream or at the limit. Bytes
    // after the line stay buffered.
    Task<std::expected<std::string, IoError>> read_line(std::size_t limit);

    // Bytes read from below and not yet given out.
    std::size_t buffered() const { return read_end_ - read_begin_; }

private:
    Task<std::expected<std::size_t, IoError>> fill();
    Task<std::expected<void, IoError>> write_out();

    std::unique_ptr<AsyncByteStream> inner_;
    std::vector<std::uint8_t> read_buffer_;
    std::size_t read_begin_ = 0;
    std::size_t read_end_ = 0;
    std::vector<std::uint8_t> write_buffer_;
};

// A tunnel whose every read first flushes the writes buffered in it. The TLS
// and WebSocket clients write and then wait for an answer without a flush of
// their own; over an HTTP or HTTPS proxy's buffered tunnel their hello or
// upgrade request would otherwise wait in the buffer, and the handshake hang.
class FlushBeforeRead final : public AsyncByteStream {
public:
    explicit FlushBeforeRead(std::unique_ptr<AsyncByteStream> inner) : inner_(std::move(inner)) {}

    // A failed flush is the read's error.
    Task<std::expected<std::size_t, IoError>> read_some(std::span<std::uint8_t> into) override;
    Task<std::expected<std::size_t, IoError>> write_some(std::span<const std::uint8_t> from) override;
    Task<std::expected<void, IoError>> flush() override;

private:
    std::unique_ptr<AsyncByteStream> inner_;
};

}  // namespace zun_common::proxy
