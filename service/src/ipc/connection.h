#pragma once

// One end of a local IPC connection, the same type on both sides: a Unix
// stream socket, the frame codec, and 8192-byte read and write buffers. Each
// frame carries the compact JSON of one message.
//
// A connection is driven by one task at a time; none of its operations log,
// the caller decides what to report.

#include <boost/asio/local/stream_protocol.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "bytes_codec/bytes_codec.h"
#include "common/runtime.h"
#include "ipc/error.h"
#include "ipc/message.h"

namespace kestrova::ipc {

using common::Task;
using Frame = zun_common::bytes_codec::Bytes;
using Socket = boost::asio::local::stream_protocol::socket;

class Connection {
public:
    static constexpr std::size_t kBufferCapacity = zun_common::bytes_codec::BytesCodec::kInitialBufferCapacity;
    // A write buffer at least this full is written out before a new frame joins it.
    static constexpr std::size_t kWriteHighWaterMark = 8192;

    explicit Connection(Socket socket);
    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;

    // The socket's descriptor, for reading the peer's credentials.
    int native_handle() { return socket_.native_handle(); }
    Socket& socket() { return socket_; }

    // Writes `message` as one frame; success means the whole frame reached the socket.
    Task<std::expected<void, Error>> send(const Data& message);
    // The next message; no message (nullopt) for a frame that is not UTF-8 or
    // not a readable message (the frame is consumed); "reset by the peer" at a
    // clean end of input.
    Task<std::expected<std::optional<Data>, Error>> next();
    // As next, failing with a time-out error when no frame completes in time.
    // Bytes of a partly received frame stay and the next call continues with them.
    Task<std::expected<std::optional<Data>, Error>> next_timeout(std::uint64_t timeout_ms);

    // The frame layer beneath: one payload out, one payload in.
    Task<std::expected<void, Error>> send_frame(std::span<const std::uint8_t> payload);
    Task<std::expected<Frame, Error>> next_frame();
    Task<std::expected<Frame, Error>> next_frame_timeout(std::chrono::milliseconds timeout);

private:
    Task<std::expected<void, Error>> flush();
    static std::optional<Data> read_frame(const Frame& frame);

    Socket socket_;
    zun_common::bytes_codec::BytesCodec codec_;
    zun_common::bytes_codec::BytesMut read_buffer_;
    zun_common::bytes_codec::BytesMut write_buffer_;
};

}  // namespace kestrova::ipc
