#pragma once

// The one message stream through which the rendezvous services talk to a
// server, whatever the transport. The variants are, in this order, WebRtc,
// WebSocket and Tcp.
//
// A Stream is used by one task at a time; every operation needs exclusive
// access. Dropping it drops the transport, which closes the connection and
// wipes its keys.

#include <concepts>
#include <cstdint>
#include <expected>
#include <ranges>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "bytes_codec/io_error.h"
#include "runtime/runtime.h"
#include "tcp/framed_stream.h"
#include "tcp/session_keys.h"
#include "webrtc/webrtc_stream.h"
#include "websocket/websocket.h"

namespace zun_common::stream {

using bytes_codec::IoError;
using runtime::Task;
using tcp::KeyExchangeTranscript;
using tcp::NextFrame;

namespace detail {

template <typename T>
struct is_expected : std::false_type {};
template <typename T, typename E>
struct is_expected<std::expected<T, E>> : std::true_type {};

template <typename R>
concept ByteRange = std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
                    sizeof(std::ranges::range_value_t<R>) == 1 && std::is_trivial_v<std::ranges::range_value_t<R>>;

template <typename W>
concept WriteResult = ByteRange<W> || (is_expected<W>::value && ByteRange<typename W::value_type>);

template <typename E>
IoError writer_error(const E& error) {
    if constexpr (std::is_same_v<E, IoError>) {
        return error;
    } else if constexpr (requires { { error.to_string() } -> std::convertible_to<std::string>; }) {
        return IoError(bytes_codec::IoErrorKind::Other, error.to_string());
    } else {
        return IoError(bytes_codec::IoErrorKind::Other, std::string(error));
    }
}

template <ByteRange R>
std::span<const std::uint8_t> as_bytes(const R& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(std::ranges::data(bytes)), std::ranges::size(bytes)};
}

}  // namespace detail

// Anything the protocol writer can turn into one frame: `write_to_bytes()`
// gives the bytes, or an expected of them whose error is passed on.
template <typename M>
concept WritableMessage = requires(const M& message) {
    { message.write_to_bytes() } -> detail::WriteResult;
};

class Stream {
public:
    using Transport = std::variant<webrtc::WebRtcStream, websocket::WsStream, tcp::FramedStream>;

    explicit Stream(tcp::FramedStream tcp) : transport_(std::move(tcp)) {}
    explicit Stream(websocket::WsStream ws) : transport_(std::move(ws)) {}
    explicit Stream(webrtc::WebRtcStream webrtc) : transport_(std::move(webrtc)) {}

    // Serialises `message` into one payload and sends it; a writer failure is
    // returned and nothing is sent.
    template <WritableMessage M>
    Task<std::expected<void, IoError>> send(const M& message);

    Task<NextFrame> next();
    // As next; nothing when the time-out passes first, exactly like the end of
    // the stream. With 0 a frame is given only when one is already buffered.
    Task<NextFrame> next_timeout(std::uint64_t timeout_ms);

    // Secures the stream by the transcript's used version: 0 installs `key` in
    // the single-key form, 1 derives direction keys (the present keys stay when
    // that fails), anything else fails. `key` is wiped in every case. WebRTC
    // frames travel under the channel's DTLS: version 0 only records that the
    // exchange took place, 1 does not apply.
    std::expected<void, IoError> set_key(std::span<std::uint8_t, tcp::kKeyLength> key, bool role,
                                         const KeyExchangeTranscript& transcript);

    Transport& transport() { return transport_; }
    const Transport& transport() const { return transport_; }

private:
    Task<std::expected<void, IoError>> send_payload(std::span<const std::uint8_t> payload);

    Transport transport_;
};

template <WritableMessage M>
Task<std::expected<void, IoError>> Stream::send(const M& message) {
    auto written = message.write_to_bytes();
    if constexpr (detail::is_expected<decltype(written)>::value) {
        if (!written) {
            co_return std::unexpected(detail::writer_error(written.error()));
        }
        auto payload = detail::as_bytes(*written);
        co_return co_await send_payload(payload);
    } else {
        auto payload = detail::as_bytes(written);
        co_return co_await send_payload(payload);
    }
}

}  // namespace zun_common::stream
