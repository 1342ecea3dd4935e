/*
 * Sends, receives and secures messages over whichever of three transports the variant transport_
 * holds. Sending and receiving build the transport's task inside std::visit and await it
 * afterwards in the coroutine itself. WebRTC takes its own path where it differs: its time limit
 * is set here, and it gets no session keys. For the other two transports set_key builds the
 * session keys and hands them to the transport.
 */
#include "stream/stream.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

namespace zun_common::stream {

namespace {

// Visitor arguments are deduced as references, so decltype(transport) is WebRtcStream& and must be
// decayed before the comparison.
template <typename T>
constexpr bool is_webrtc = std::is_same_v<std::decay_t<T>, webrtc::WebRtcStream>;

}  // namespace

Task<std::expected<void, IoError>> Stream::send_payload(std::span<const std::uint8_t> payload) {
    auto send = std::visit([&](auto& transport) { return transport.send_bytes(payload); }, transport_);
    co_return co_await std::move(send);
}

Task<NextFrame> Stream::next() {
    auto receive = std::visit([](auto& transport) { return transport.next(); }, transport_);
    co_return co_await std::move(receive);
}

Task<NextFrame> Stream::next_timeout(std::uint64_t timeout_ms) {
    if (auto* webrtc = std::get_if<webrtc::WebRtcStream>(&transport_)) {
        // The cap comes before the conversion: milliseconds are counted in a signed type, where
        // the largest std::uint64_t would turn into -1.
        auto frame = co_await runtime::with_timeout(
            std::chrono::milliseconds(std::min(timeout_ms, runtime::kLongestTimeoutMs)), webrtc->next());
        co_return frame ? std::move(*frame) : NextFrame();
    }
    auto receive = std::visit(
        [&](auto& transport) -> Task<NextFrame> {
            // The choice is made at compile time because std::visit compiles this visitor for
            // WebRtcStream too.
            if constexpr (is_webrtc<decltype(transport)>) {
                return transport.next();  // not reached: handled above
            } else {
                return transport.next_timeout(timeout_ms);
            }
        },
        transport_);
    co_return co_await std::move(receive);
}

std::expected<void, IoError> Stream::set_key(std::span<std::uint8_t, tcp::kKeyLength> key, bool role,
                                             const KeyExchangeTranscript& transcript) {
    if (auto* webrtc = std::get_if<webrtc::WebRtcStream>(&transport_)) {
        // The key has no use here, so wiping it first covers all three outcomes below.
        sodium_memzero(key.data(), key.size());
        switch (transcript.used_version) {
        case 0:
            webrtc->mark_key_set();
            return {};
        case 1:
            return std::unexpected(
                IoError(bytes_codec::IoErrorKind::Other, "key exchange version 1 does not apply to WebRTC"));
        default:
            return std::unexpected(IoError(bytes_codec::IoErrorKind::Other, "unsupported key exchange version " +
                                                                                std::to_string(transcript.used_version)));
        }
    }
    const auto install = [this](tcp::SessionKeys keys) {
        std::visit(
            [&](auto& transport) {
                if constexpr (!is_webrtc<decltype(transport)>) transport.set_keys(std::move(keys));
            },
            transport_);
    };
    switch (transcript.used_version) {
    case 0: {
        // The key is copied into the session keys before the wipe; the other order would install
        // zeros.
        auto keys = tcp::SessionKeys::single(key);
        sodium_memzero(key.data(), key.size());
        install(std::move(keys));
        return {};
    }
    case 1: {
        // Consumes (wipes) the key on every path.
        auto keys = tcp::derive_session_keys(key, role, transcript);
        if (!keys) {
            return std::unexpected(keys.error());
        }
        install(std::move(*keys));
        return {};
    }
    default:
        sodium_memzero(key.data(), key.size());
        return std::unexpected(IoError(bytes_codec::IoErrorKind::Other,
                                       "unsupported key exchange version " + std::to_string(transcript.used_version)));
    }
}

}  // namespace zun_common::stream
