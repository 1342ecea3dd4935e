#pragma once

// The key material of one secured connection and the per-frame authenticated
// encryption (XSalsa20-Poly1305 secret boxes) that uses it.
//
// Key-exchange version 1 gives each direction its own key, derived from the
// shared secret and the exchange's transcript. Version 0 uses one key both
// ways, so frame n of each side shares key and nonce; it stays because servers
// that speak only version 0 need it. Our side never reuses a nonce under one
// key: a send counter at its maximum fails the seal instead of wrapping.
//
// Key bytes are wiped whenever keys are dropped or replaced. There is no way
// to print or format a SessionKeys.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "bytes_codec/bytes.h"
#include "bytes_codec/io_error.h"

namespace zun_common::tcp {

using bytes_codec::IoError;

inline constexpr std::size_t kKeyLength = 32;
// A sealed frame is the Poly1305 tag followed by a ciphertext as long as the payload.
inline constexpr std::size_t kTagLength = 16;
inline constexpr std::size_t kNonceLength = 24;

using Key = std::array<std::uint8_t, kKeyLength>;

// The 8-byte label that starts every direction-key hash; fixed by the build and
// equal to the server's.
std::span<const std::uint8_t, 8> derivation_label();

// What both sides saw of one key exchange, always from the client's point of
// view. Borrowed for one derivation.
struct KeyExchangeTranscript {
    std::span<const std::uint8_t> local_public_key;   // must be 32 bytes
    std::span<const std::uint8_t> remote_public_key;  // must be 32 bytes
    std::uint32_t offered_version = 0;
    std::uint32_t used_version = 0;
};

class SessionKeys {
public:
    // Version 0: one key for both directions, both counters 0.
    static SessionKeys single(std::span<const std::uint8_t, kKeyLength> key);

    SessionKeys(const Key& send_key, std::uint64_t send_counter, std::uint64_t receive_counter,
                std::uint8_t version, const Key& receive_key);
    ~SessionKeys();
    SessionKeys(SessionKeys&& other) noexcept;
    SessionKeys& operator=(SessionKeys&& other) noexcept;
    SessionKeys(const SessionKeys&) = delete;
    SessionKeys& operator=(const SessionKeys&) = delete;

    std::uint64_t send_counter() const { return send_counter_; }
    std::uint64_t receive_counter() const { return receive_counter_; }
    // 0: one key both ways; 1: a separate receive key.
    std::uint8_t version() const { return version_; }

    // Raises the send counter and seals `payload` under the new counter value
    // into `out`, which must be exactly payload.size() + 16 bytes (tag, then
    // ciphertext). `out` may not overlap `payload`. Fails only when the counter
    // has reached its maximum; then nothing is written and the counter stays.
    std::expected<void, IoError> seal_into(std::span<const std::uint8_t> payload, std::span<std::uint8_t> out);
    // The same into a new buffer of payload.size() + 16 bytes.
    std::expected<std::vector<std::uint8_t>, IoError> seal(std::span<const std::uint8_t> payload);

    // Opens one received frame in place. A frame of 0 or 1 byte is left as it
    // is and does not count. Any other frame raises the receive counter first;
    // on failure ("decryption error", kind other) the frame stays as received
    // and the counter keeps its new value.
    std::expected<void, IoError> open(bytes_codec::BytesMut& frame);

private:
    void wipe();

    Key send_key_{};
    std::uint64_t send_counter_ = 0;
    std::uint64_t receive_counter_ = 0;
    std::uint8_t version_ = 0;
    Key receive_key_{};
};

// The nonce of frame number `counter`: the counter little-endian, then 16 zero bytes.
std::array<std::uint8_t, kNonceLength> frame_nonce(std::uint64_t counter);

// Keyed BLAKE2b-256 under the secret over label, direction, offered version LE,
// used version LE, local key and remote key (81 bytes).
std::expected<Key, IoError> derive_direction_key(std::span<const std::uint8_t, kKeyLength> secret,
                                                 std::uint8_t direction, const KeyExchangeTranscript& transcript);

// Version-1 keys. With `role` set this side sends under the direction-1 key and
// receives under the direction-2 key; the peer passes the opposite role. The
// secret is consumed: it is wiped before return on every path.
std::expected<SessionKeys, IoError> derive_session_keys(std::span<std::uint8_t, kKeyLength> secret, bool role,
                                                        const KeyExchangeTranscript& transcript);

}  // namespace zun_common::tcp
