#include "stream/stream.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

namespace zun_common::stream {

Task<std::expected<void, IoError>> Stream::send_payload(std::span<const std::uint8_t> payload) {
    if (auto* webrtc = std::get_if<webrtc::WebRtcStream>(&transport_)) {
        co_return co_await webrtc->send_bytes(payload);
    }
    auto& tcp = std::get<tcp::FramedStream>(transport_);
    co_return co_await tcp.send_bytes(payload);
}

Task<NextFrame> Stream::next() {
    if (auto* webrtc = std::get_if<webrtc::WebRtcStream>(&transport_)) {
        co_return co_await webrtc->next();
    }
    auto& tcp = std::get<tcp::FramedStream>(transport_);
    co_return co_await tcp.next();
}

Task<NextFrame> Stream::next_timeout(std::uint64_t timeout_ms) {
    if (auto* webrtc = std::get_if<webrtc::WebRtcStream>(&transport_)) {
        auto frame = co_await runtime::with_timeout(
            std::chrono::milliseconds(std::min(timeout_ms, runtime::kLongestTimeoutMs)), webrtc->next());
        co_return frame ? std::move(*frame) : NextFrame();
    }
    auto& tcp = std::get<tcp::FramedStream>(transport_);
    co_return co_await tcp.next_timeout(timeout_ms);
}

std::expected<void, IoError> Stream::set_key(std::span<std::uint8_t, tcp::kKeyLength> key, bool role,
                                             const KeyExchangeTranscript& transcript) {
    if (auto* webrtc = std::get_if<webrtc::WebRtcStream>(&transport_)) {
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
    auto& tcp = std::get<tcp::FramedStream>(transport_);
    switch (transcript.used_version) {
    case 0: {
        auto keys = tcp::SessionKeys::single(key);
        sodium_memzero(key.data(), key.size());
        tcp.set_keys(std::move(keys));
        return {};
    }
    case 1: {
        // Consumes (wipes) the key on every path.
        auto keys = tcp::derive_session_keys(key, role, transcript);
        if (!keys) {
            return std::unexpected(keys.error());
        }
        tcp.set_keys(std::move(*keys));
        return {};
    }
    default:
        sodium_memzero(key.data(), key.size());
        return std::unexpected(IoError(bytes_codec::IoErrorKind::Other,
                                       "unsupported key exchange version " + std::to_string(transcript.used_version)));
    }
}

}  // namespace zun_common::stream
