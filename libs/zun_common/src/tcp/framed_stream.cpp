/*
 * Opens TCP connections and carries framed payloads over them, sealed once session keys are set.
 * Connecting resolves a target, tries its addresses one by one and wraps the first socket that
 * connects. A send encodes or seals into write_buffer_ and flushes it to the transport; a receive
 * first decodes from read_buffer_ and reads more bytes only when no whole frame is there. Both
 * buffers outlive a single call, so bytes left by a timed-out operation are dealt with by a later
 * one.
 */
#include "tcp/framed_stream.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

#include "log/log.h"

namespace zun_common::tcp {

namespace asio = boost::asio;
using bytes_codec::IoErrorKind;
using runtime::Deadline;

namespace {

constexpr std::string_view kTarget = "zun_common::tcp";

IoError connect_failed(const std::string& what) {
    return IoError(IoErrorKind::Other, "Failed to connect to " + what);
}

// "host:port" or "[v6]:port" into host and port.
std::expected<std::pair<std::string, std::string>, IoError> split_target(const std::string& target) {
    auto invalid = [&]() {
        return std::unexpected(IoError(IoErrorKind::InvalidInput, "invalid target address: " + target));
    };
    std::string host;
    std::string port;
    // For "[::1]:80" the bracket closes at index 4 and a colon must stand at 5, which gives host
    // "::1" and port "80"; "[::1]" alone is refused.
    if (!target.empty() && target.front() == '[') {
        const auto close = target.find(']');
        if (close == std::string::npos || close + 1 >= target.size() || target[close + 1] != ':') {
            return invalid();
        }
        host = target.substr(1, close - 1);
        port = target.substr(close + 2);
    } else {
        // The first and last colon must be the same one: "::1:80" is refused because without
        // brackets its host and port can't be told apart.
        const auto colon = target.rfind(':');
        if (colon == std::string::npos || target.find(':') != colon) {
            return invalid();
        }
        host = target.substr(0, colon);
        port = target.substr(colon + 1);
    }
    if (host.empty() || port.empty()) {
        return invalid();
    }
    return std::pair(std::move(host), std::move(port));
}

std::expected<std::vector<Endpoint>, IoError> resolve_with_getaddrinfo(const std::string& target) {
    auto parts = split_target(target);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(parts->first.c_str(), parts->second.c_str(), &hints, &found);
    if (status != 0) {
        std::string text = ::gai_strerror(status);
        return std::unexpected(IoError(IoErrorKind::Other, "failed to look up address information: " + text));
    }
    std::vector<Endpoint> out;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) {
            continue;
        }
        Endpoint endpoint;
        // The length is checked before the copy, since memcpy writes straight into the endpoint's
        // own storage; resize then tells it how much of that is in use.
        if (entry->ai_addrlen > endpoint.capacity()) {
            continue;
        }
        std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
        endpoint.resize(entry->ai_addrlen);
        out.push_back(endpoint);
    }
    ::freeaddrinfo(found);
    return out;
}

// The local address must be of the remote's family, or the socket could not connect to it; port 0
// lets the system pick.
Endpoint unspecified_for(const Endpoint& remote) {
    if (remote.address().is_v6()) {
        return Endpoint(asio::ip::address_v6::any(), 0);
    }
    return Endpoint(asio::ip::address_v4::any(), 0);
}

Task<std::tuple<boost::system::error_code>> start_connect(asio::ip::tcp::socket& socket, Endpoint remote) {
    co_return co_await socket.async_connect(remote, asio::as_tuple(asio::use_awaitable));
}

// Why one address did not give a stream: the cause for the debug line, or an
// error that is returned as it is.
struct ConnectFailure {
    std::string cause;
    // Set only when the local address can't be read after a successful connect; connect_target
    // then stops instead of trying the next address.
    std::optional<IoError> returned;
};

// One address until `deadline`.
Task<std::expected<FramedStream, ConnectFailure>> connect_one(Endpoint remote, std::optional<Endpoint> local,
                                                           Deadline deadline) {
    auto executor = co_await asio::this_coro::executor;
    const Endpoint bind_to = local ? *local : unspecified_for(remote);
    auto socket = new_socket(executor, bind_to);
    if (!socket) {
        co_return std::unexpected(ConnectFailure{"socket: " + socket.error().text(), {}});
    }
    auto attempt = start_connect(*socket, remote);
    auto outcome = co_await runtime::with_deadline(deadline, std::move(attempt));
    // There are two layers of failure: the outer one comes from with_deadline, the code inside the
    // tuple from the connect itself. On either return the socket is still owned here and closes
    // with this coroutine.
    if (!outcome) {
        co_return std::unexpected(ConnectFailure{outcome.error().to_string(), {}});
    }
    if (const auto code = std::get<0>(*outcome)) {
        co_return std::unexpected(ConnectFailure{bytes_codec::io_error_from(code).text(), {}});
    }
    // Small protocol messages must leave at once; without it they only leave later.
    const int one = 1;
    (void)::setsockopt(socket->native_handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    boost::system::error_code code;
    const Endpoint local_addr = socket->local_endpoint(code);
    if (code) {
        // Not a connect failure: the caller sees the system's error itself.
        co_return std::unexpected(ConnectFailure{{}, bytes_codec::io_error_from(code)});
    }
    co_return FramedStream(std::make_unique<TcpTransport>(std::move(*socket)), local_addr);
}

}  // namespace

Resolver system_resolver() {
    return resolve_with_getaddrinfo;
}

FramedStream::FramedStream(std::unique_ptr<AsyncByteStream> transport, const Endpoint& local_addr)
    : transport_(std::move(transport)),
      write_buffer_(kBufferCapacity),
      read_buffer_(kBufferCapacity),
      local_addr_(local_addr) {}

Task<std::expected<FramedStream, IoError>> FramedStream::connect(Endpoint remote, std::optional<Endpoint> local,
                                                                 std::uint64_t timeout_ms) {
    auto attempt = connect_one(remote, local, runtime::deadline_after_ms(timeout_ms));
    auto stream = co_await std::move(attempt);
    if (!stream) {
        if (stream.error().returned) {
            co_return std::unexpected(*stream.error().returned);
        }
        ZLOG_DEBUG(kTarget, "connect to {} failed: {}", endpoint_text(remote), stream.error().cause);
        co_return std::unexpected(connect_failed(endpoint_text(remote)));
    }
    co_return std::move(*stream);
}

Task<std::expected<FramedStream, IoError>> FramedStream::connect_target(std::string target,
                                                                        std::optional<Endpoint> local,
                                                                        std::uint64_t timeout_ms, Resolver resolver) {
    // The lambda owns its copies of resolver and target, so it does not depend on this coroutine's
    // frame while it runs; target itself is still needed below for the messages.
    auto lookup = runtime::spawn_blocking_until(runtime::deadline_after_ms(timeout_ms),
                                                [resolver = std::move(resolver), target] { return resolver(target); });
    auto resolved = co_await std::move(lookup);
    if (!resolved) {
        ZLOG_DEBUG(kTarget, "resolving {} failed: {}", target, resolved.error().to_string());
        co_return std::unexpected(connect_failed(target));
    }
    if (!*resolved) {
        co_return std::unexpected(resolved->error());
    }
    for (const Endpoint& remote : **resolved) {
        // The deadline is taken anew for each address: with 1000 ms and three silent addresses the
        // call can last about 4 s, a slow lookup included.
        auto attempt = connect_one(remote, local, runtime::deadline_after_ms(timeout_ms));
        auto stream = co_await std::move(attempt);
        if (stream) {
            co_return std::move(*stream);
        }
        if (stream.error().returned) {
            co_return std::unexpected(*stream.error().returned);
        }
        ZLOG_DEBUG(kTarget, "connect to {} ({}) failed: {}", target, endpoint_text(remote), stream.error().cause);
    }
    co_return std::unexpected(connect_failed(target));
}

// Takes effect at the next seal and the next decoded frame: bytes already waiting in read_buffer_
// are opened with the new keys, while frames already in write_buffer_ stay as they were written.
void FramedStream::set_keys(SessionKeys keys) {
    keys_ = std::move(keys);
}

// Progress is recorded after each partial write: with 100 bytes buffered and 60 taken, the next
// round offers the last 40. What is left after an error or a time-out stays at the front, ahead of
// later frames.
Task<std::expected<void, IoError>> FramedStream::flush() {
    while (!write_buffer_.empty()) {
        auto write = transport_->write_some(write_buffer_.span());
        auto written = co_await std::move(write);
        if (!written) {
            co_return std::unexpected(written.error());
        }
        // A write that takes nothing leaves the buffer as it was, and the loop could spin without
        // end, so it counts as an error.
        if (*written == 0) {
            co_return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write frame to socket"));
        }
        write_buffer_.advance(*written);
    }
    auto lower = transport_->flush();
    co_return co_await std::move(lower);
}

Task<std::expected<void, IoError>> FramedStream::write_frame(std::span<const std::uint8_t> payload) {
    // The tag counts towards the frame limit, so the largest payload is kTagLength bytes smaller
    // once keys are set. The check below subtracts from the limit instead of adding to the size,
    // so a huge size can't overflow it.
    const std::size_t overhead = keys_ ? kTagLength : 0;
    // Checked before sealing: a frame refused after its seal would have used up
    // a nonce the peer still waits for, and every later frame would fail to open.
    if (payload.size() > bytes_codec::BytesCodec::kMaxFramePayload - overhead) {
        co_return std::unexpected(IoError(IoErrorKind::InvalidInput, "Overflow"));
    }
    // The buffer can be this full only when an earlier send left bytes behind, because a
    // successful write_frame empties it.
    if (write_buffer_.size() >= kWriteHighWaterMark) {
        if (auto flushed = co_await flush(); !flushed) {
            co_return flushed;
        }
    }
    if (keys_) {
        // Sealed straight into the write buffer, behind its header.
        const std::size_t length = payload.size() + kTagLength;
        std::uint8_t header[4];
        const std::size_t header_length = bytes_codec::BytesCodec::encode_header(length, header);
        write_buffer_.reserve(header_length + length);
        // Taken after reserve, which may move the storage. Bytes written here do not belong to the
        // buffer until commit, so a failed seal leaves no stray header to be sent.
        auto room = write_buffer_.spare();
        std::copy(header, header + header_length, room.begin());
        if (auto sealed = keys_->seal_into(payload, room.subspan(header_length, length)); !sealed) {
            co_return std::unexpected(sealed.error());
        }
        write_buffer_.commit(header_length + length);
    } else if (auto encoded = codec_.encode(payload, write_buffer_); !encoded) {
        co_return std::unexpected(encoded.error());
    }
    co_return co_await flush();
}

Task<std::expected<void, IoError>> FramedStream::send_bytes(std::span<const std::uint8_t> payload) {
    if (send_timeout_ms_ == 0) {
        co_return co_await write_frame(payload);
    }
    auto bounded = runtime::with_deadline(runtime::deadline_after_ms(send_timeout_ms_), write_frame(payload));
    auto outcome = co_await std::move(bounded);
    // A time-out does not take the frame back: once it is in write_buffer_, its unsent rest stays
    // there and leaves ahead of the next frame, so the peer still sees whole frames in sealing
    // order.
    if (!outcome) {
        co_return std::unexpected(
            IoError(IoErrorKind::TimedOut, "send timed out after " + std::to_string(send_timeout_ms_) + " ms"));
    }
    co_return std::move(*outcome);
}

std::expected<BytesMut, IoError> FramedStream::open(BytesMut frame) {
    if (keys_) {
        if (auto opened = keys_->open(frame); !opened) {
            return std::unexpected(opened.error());
        }
    }
    return frame;
}

// There are three answers: std::nullopt asks for more bytes, an engaged but empty NextFrame is the
// end, and otherwise it holds a frame or an error. Returning NextFrame() and returning
// std::nullopt are therefore not interchangeable.
std::optional<NextFrame> FramedStream::buffered_frame() {
    if (finished_) {
        return NextFrame();
    }
    auto frame = codec_.decode_mut(read_buffer_);
    if (!frame) {
        finished_ = true;
        return NextFrame(std::unexpected(frame.error()));
    }
    if (!*frame) {
        return std::nullopt;
    }
    // The frame with its longest header; a huge frame is not planned for again.
    last_frame_length_ = std::min((*frame)->size() + 4, bytes_codec::BytesCodec::kMaxReserveAhead);
    return NextFrame(open(std::move(**frame)));
}

Task<NextFrame> FramedStream::next() {
    for (;;) {
        if (auto ready = buffered_frame()) {
            co_return std::move(*ready);
        }
        // An empty buffer whose frames are all gone starts again at the front
        // (no copy), so that a whole frame fits behind it: otherwise the
        // frame would begin far in and be moved once its header is read.
        // It keeps room for a frame as large as the last one, so that the
        // next such frame comes in one read and is not moved when its header
        // is read, also when a frame the caller still holds keeps the old
        // storage.
        if (read_buffer_.empty()) {
            read_buffer_.clear();
            read_buffer_.reserve(std::max(kBufferCapacity, last_frame_length_));
        } else if (read_buffer_.spare_capacity() == 0) {
            // A partial frame fills the whole buffer. The read needs room, because a count of 0 is
            // taken for the end of the stream below.
            read_buffer_.reserve(kBufferCapacity);
        }
        auto read = transport_->read_some(read_buffer_.spare());
        auto received = co_await std::move(read);
        if (!received) {
            // A read aborted by a time limit is no failure of the stream.
            const auto state = co_await asio::this_coro::cancellation_state;
            // A real error makes later calls return nothing. After a cancelled read the flag stays
            // false, and read_buffer_ keeps the partial frame for the next call.
            if (state.cancelled() == asio::cancellation_type::none) {
                finished_ = true;
            }
            co_return NextFrame(std::unexpected(received.error()));
        }
        // The peer has closed. The flag is set before the last decode, so whatever that gives, a
        // frame, an error or nothing, is the final answer.
        if (*received == 0) {
            finished_ = true;
            auto last = codec_.decode_eof_mut(read_buffer_);
            if (!last) {
                co_return NextFrame(std::unexpected(last.error()));
            }
            if (!*last) {
                co_return NextFrame();
            }
            co_return NextFrame(open(std::move(**last)));
        }
        read_buffer_.commit(*received);
    }
}

// Buffered frames are looked for outside with_deadline, so a limit that has already passed can't
// hide one. A time-out leaves finished_ unset, which is why a later call can still receive
// although this result looked like the end.
Task<NextFrame> FramedStream::next_timeout(std::uint64_t timeout_ms) {
    const Deadline deadline = runtime::deadline_after_ms(timeout_ms);
    if (auto ready = buffered_frame()) {
        co_return std::move(*ready);
    }
    auto bounded = runtime::with_deadline(deadline, next());
    auto outcome = co_await std::move(bounded);
    if (!outcome) {
        co_return NextFrame();
    }
    co_return std::move(*outcome);
}

}  // namespace zun_common::tcp
