#include "stream/stream.h"

#include <sodium.h>

namespace zun_common::stream {

Task<std::expected<void, IoError>> Stream::send_payload(std::span<const std::uint8_t> payload) {
    auto& tcp = std::get<tcp::FramedStream>(transport_);
    co_return co_await tcp.send_bytes(payload);
}

Task<NextFrame> Stream::next() {
    auto& tcp = std::get<tcp::FramedStream>(transport_);
    co_return co_await tcp.next();
}

Task<NextFrame> Stream::next_timeout(std::uint64_t timeout_ms) {
    auto& tcp = std::get<tcp::FramedStream>(transport_);
    co_return co_await tcp.next_timeout(timeout_ms);
}

std::expected<void, IoError> Stream::set_key(std::span<std::uint8_t, tcp::kKeyLength> key, bool role,
                                             const KeyExchangeTranscript& transcript) {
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
