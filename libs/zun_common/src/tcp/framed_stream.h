#pragma once

// The TCP transport of every outgoing server connection that is not WebSocket
// or WebRTC: frames of the shared frame codec over a type-erased byte stream,
// sealed and opened with the stream's session keys once it has them.
//
// A FramedStream is driven by one task at a time on a single-threaded run
// time; sending and receiving are serialised by its owner. Dropping it closes
// the connection and wipes its keys.

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bytes_codec/bytes_codec.h"
#include "runtime/runtime.h"
#include "tcp/session_keys.h"
#include "tcp/socket.h"
#include "tcp/transport.h"

namespace zun_common::tcp {

using bytes_codec::BytesMut;

// What a receive gives: a frame, an I/O error, or nothing at the end of the stream.
using NextFrame = std::optional<std::expected<BytesMut, IoError>>;

// Turns a target text ("host:port", "[v6]:port") into addresses in the
// resolver's order. It blocks; callers run it on the blocking pool.
using Resolver = std::function<std::expected<std::vector<Endpoint>, IoError>(const std::string& target)>;

// The system resolver (getaddrinfo).
Resolver system_resolver();

class FramedStream {
public:
    static constexpr std::size_t kBufferCapacity = bytes_codec::BytesCodec::kInitialBufferCapacity;
    // A write buffer at least this full goes out before a new frame joins it.
    static constexpr std::size_t kWriteHighWaterMark = 8192;

    // Wraps a connected byte stream (a socket, or a tunnel through a proxy).
    FramedStream(std::unique_ptr<AsyncByteStream> transport, const Endpoint& local_addr);
    FramedStream(FramedStream&&) noexcept = default;
    FramedStream& operator=(FramedStream&&) noexcept = default;

    // Connects to `remote` from `local` (by default the unspecified address of
    // the remote's family, port 0) within `timeout_ms`. Every failure reads
    // "Failed to connect to " + the address; the cause is logged at debug level.
    static Task<std::expected<FramedStream, IoError>> connect(Endpoint remote, std::optional<Endpoint> local,
                                                              std::uint64_t timeout_ms);

    // Resolves `target` (bounded by `timeout_ms` too) and connects to each
    // address in turn with `timeout_ms` per address; the first to connect wins.
    // A resolver error is returned as it is; everything else fails as
    // "Failed to connect to " + the target.
    static Task<std::expected<FramedStream, IoError>> connect_target(std::string target,
                                                                     std::optional<Endpoint> local,
                                                                     std::uint64_t timeout_ms,
                                                                     Resolver resolver = system_resolver());

    // Sends one payload as one frame (sealed when keys are set) and flushes it
    // all the way to the socket. A non-zero send time-out bounds it.
    Task<std::expected<void, IoError>> send_bytes(std::span<const std::uint8_t> payload);

    // The next frame (opened when keys are set). A frame that fails to open
    // gives "decryption error" and is dropped; the stream goes on. After the
    // end, a read error or a decoding error, only nothing.
    Task<NextFrame> next();
    // As next, and nothing when no frame arrives within `timeout_ms`; a whole
    // frame already buffered is returned even with a time-out of 0. Bytes of a
    // partly received frame stay for the next call.
    Task<NextFrame> next_timeout(std::uint64_t timeout_ms);

    const Endpoint& local_addr() const { return local_addr_; }

    // 0 (the default) lets a send wait as long as the socket needs.
    void set_send_timeout(std::uint64_t timeout_ms) { send_timeout_ms_ = timeout_ms; }
    std::uint64_t send_timeout() const { return send_timeout_ms_; }

    // Installs keys; earlier keys are wiped.
    void set_keys(SessionKeys keys);
    const std::optional<SessionKeys>& keys() const { return keys_; }

private:
    Task<std::expected<void, IoError>> write_frame(std::span<const std::uint8_t> payload);
    Task<std::expected<void, IoError>> flush();
    std::expected<BytesMut, IoError> open(BytesMut frame);
    // A frame already in the read buffer, without reading.
    std::optional<NextFrame> buffered_frame();

    std::unique_ptr<AsyncByteStream> transport_;
    bytes_codec::BytesCodec codec_;
    BytesMut write_buffer_;
    BytesMut read_buffer_;
    Endpoint local_addr_;
    std::optional<SessionKeys> keys_;
    std::uint64_t send_timeout_ms_ = 0;
    std::size_t last_frame_length_ = 0;  // header and payload of the last frame read, bounded
    bool finished_ = false;  // the reader saw the end, a read error or a decoding error
};

}  // namespace zun_common::tcp
