/*
 * Holds the keys and counters of one secured stream, seals and opens frames with libsodium's
 * secretbox, and derives keys from a key exchange. A SessionKeys comes either from single, with
 * one key, or from derive_session_keys, with a key for each direction. Sending and receiving have
 * separate counters that supply the nonces, so frames must be opened in the order in which they
 * were sealed. Moving a SessionKeys wipes its source, so the keys pass from owner to owner.
 */
#include "tcp/session_keys.h"

#include <sodium.h>

#include <algorithm>
#include <limits>
#include <string_view>

#ifndef KESTROVA_KEY_DERIVATION_LABEL
#error "KESTROVA_KEY_DERIVATION_LABEL must be set by the build"
#endif

namespace zun_common::tcp {

namespace {

// Part of the hashed input of version 1, so both ends must be built with the same label to get the
// same keys.
constexpr std::string_view kLabel = KESTROVA_KEY_DERIVATION_LABEL;

constexpr bool label_is_well_formed(std::string_view label) {
    if (label.size() != 8) {
        return false;
    }
    int hyphens = 0;
    for (char c : label) {
        if (c == '-') {
            ++hyphens;
        } else if (c < 'a' || c > 'z') {
            return false;
        }
    }
    return hyphens == 1;
}
static_assert(label_is_well_formed(kLabel),
              "KESTROVA_KEY_DERIVATION_LABEL must be 8 lower-case ASCII letters with one hyphen among them");

constexpr std::array<std::uint8_t, 8> label_bytes() {
    std::array<std::uint8_t, 8> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(kLabel[i]);
    }
    return out;
}
constexpr std::array<std::uint8_t, 8> kLabelBytes = label_bytes();

IoError derivation_failed() {
    return IoError(bytes_codec::IoErrorKind::Other, "key derivation failed");
}

// Shifting byte by byte makes the hash input the same on any host: 1 becomes 1, 0, 0, 0.
void little_endian32(std::uint32_t value, std::uint8_t (&out)[4]) {
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void wipe_key(Key& key) {
    sodium_memzero(key.data(), key.size());
}

}  // namespace

std::span<const std::uint8_t, 8> derivation_label() {
    return kLabelBytes;
}

// The counter fills the first eight bytes, lowest first, and the rest stay zero: 258 gives 2, 1, 0
// and so on. Distinct counters give distinct nonces, which secretbox needs under one key.
std::array<std::uint8_t, kNonceLength> frame_nonce(std::uint64_t counter) {
    std::array<std::uint8_t, kNonceLength> nonce{};
    for (std::size_t i = 0; i < 8; ++i) {
        nonce[i] = static_cast<std::uint8_t>(counter >> (8 * i));
    }
    return nonce;
}

// Version 0 makes open use send_key_, so the receive key is left as zeros. The constructor copies
// the key, hence the wipe of the local one.
SessionKeys SessionKeys::single(std::span<const std::uint8_t, kKeyLength> key) {
    Key send{};
    std::copy(key.begin(), key.end(), send.begin());
    SessionKeys keys(send, 0, 0, 0, Key{});
    wipe_key(send);
    return keys;
}

SessionKeys::SessionKeys(const Key& send_key, std::uint64_t send_counter, std::uint64_t receive_counter,
                         std::uint8_t version, const Key& receive_key)
    : send_key_(send_key),
      send_counter_(send_counter),
      receive_counter_(receive_counter),
      version_(version),
      receive_key_(receive_key) {}

SessionKeys::~SessionKeys() {
    wipe();
}

// The initialisers copy the keys, so without the wipe the source would keep a second copy. The
// counters travel along, since starting again at 0 would repeat nonces.
SessionKeys::SessionKeys(SessionKeys&& other) noexcept
    : send_key_(other.send_key_),
      send_counter_(other.send_counter_),
      receive_counter_(other.receive_counter_),
      version_(other.version_),
      receive_key_(other.receive_key_) {
    other.wipe();
}

SessionKeys& SessionKeys::operator=(SessionKeys&& other) noexcept {
    // Without this check a self-move would wipe the keys and then copy the zeros back.
    if (this != &other) {
        wipe();
        send_key_ = other.send_key_;
        send_counter_ = other.send_counter_;
        receive_counter_ = other.receive_counter_;
        version_ = other.version_;
        receive_key_ = other.receive_key_;
        other.wipe();
    }
    return *this;
}

void SessionKeys::wipe() {
    // The receive key is wiped whatever the version: in version 0 it holds
    // zeros, and wiping it costs nothing.
    wipe_key(send_key_);
    wipe_key(receive_key_);
}

// The caller must give out room for kTagLength bytes more than payload. The counter rises before
// it is used, so a counter of 0 gives the first frame nonce 1.
std::expected<void, IoError> SessionKeys::seal_into(std::span<const std::uint8_t> payload,
                                                    std::span<std::uint8_t> out) {
    if (send_counter_ == std::numeric_limits<std::uint64_t>::max()) {
        // Wrapping would reuse nonce 0 under the same key.
        return std::unexpected(IoError(bytes_codec::IoErrorKind::Other, "send counter exhausted"));
    }
    ++send_counter_;
    const auto nonce = frame_nonce(send_counter_);
    crypto_secretbox_easy(out.data(), payload.data(), payload.size(), nonce.data(), send_key_.data());
    return {};
}

std::expected<std::vector<std::uint8_t>, IoError> SessionKeys::seal(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out(payload.size() + kTagLength);
    if (auto sealed = seal_into(payload, out); !sealed) {
        return std::unexpected(sealed.error());
    }
    return out;
}

std::expected<void, IoError> SessionKeys::open(bytes_codec::BytesMut& frame) {
    if (frame.size() < 2) {
        return {};
    }
    // Counted before the checks that can fail, because the peer used up a number for this frame:
    // if frame 3 is damaged, frame 4 is still opened with nonce 4.
    ++receive_counter_;
    // This also keeps text_length below from wrapping; a frame of exactly kTagLength bytes holds
    // an empty text.
    if (frame.size() < kTagLength) {
        return std::unexpected(IoError(bytes_codec::IoErrorKind::Other, "decryption error"));
    }
    const auto nonce = frame_nonce(receive_counter_);
    const Key& key = version_ == 1 ? receive_key_ : send_key_;
    // Verification comes before decryption, so a frame that fails stays as
    // received. The plaintext is written over the ciphertext where it lies and
    // the tag in front is then dropped: decrypting to the frame's start instead
    // would make libsodium move the whole ciphertext 16 bytes first.
    std::uint8_t* const tag = frame.data();
    std::uint8_t* const text = tag + kTagLength;
    const std::size_t text_length = frame.size() - kTagLength;
    if (crypto_secretbox_open_detached(text, text, tag, text_length, nonce.data(), key.data()) != 0) {
        return std::unexpected(IoError(bytes_codec::IoErrorKind::Other, "decryption error"));
    }
    frame.advance(kTagLength);
    return {};
}

std::expected<Key, IoError> derive_direction_key(std::span<const std::uint8_t, kKeyLength> secret,
                                                 std::uint8_t direction, const KeyExchangeTranscript& transcript) {
    // With both key lengths fixed, each part of the hashed input has a fixed size, so the parts
    // need no separators to stay unambiguous.
    if (transcript.local_public_key.size() != kKeyLength || transcript.remote_public_key.size() != kKeyLength) {
        return std::unexpected(IoError(bytes_codec::IoErrorKind::Other,
                                       "key exchange transcript has a public key of the wrong length"));
    }
    crypto_generichash_state state;
    struct StateWipe {
        crypto_generichash_state* state;
        ~StateWipe() { sodium_memzero(state, sizeof *state); }
    } state_wipe{&state};
    if (crypto_generichash_init(&state, secret.data(), secret.size(), kKeyLength) != 0) {
        return std::unexpected(derivation_failed());
    }
    std::uint8_t offered[4];
    std::uint8_t used[4];
    little_endian32(transcript.offered_version, offered);
    little_endian32(transcript.used_version, used);
    // Changing the order or the content of these parts changes the derived keys. For one secret
    // and transcript, the direction byte is what makes the two keys differ.
    const std::span<const std::uint8_t> parts[] = {
        kLabelBytes,
        std::span<const std::uint8_t>(&direction, 1),
        offered,
        used,
        transcript.local_public_key,
        transcript.remote_public_key,
    };
    for (const auto& part : parts) {
        if (crypto_generichash_update(&state, part.data(), part.size()) != 0) {
            return std::unexpected(derivation_failed());
        }
    }
    Key out{};
    if (crypto_generichash_final(&state, out.data(), out.size()) != 0) {
        wipe_key(out);
        return std::unexpected(derivation_failed());
    }
    return out;
}

// The guards wipe on each return. key1 and key2 are declared before the guards that refer to them,
// and the returned object has its own copies by the time the guards run.
std::expected<SessionKeys, IoError> derive_session_keys(std::span<std::uint8_t, kKeyLength> secret, bool role,
                                                        const KeyExchangeTranscript& transcript) {
    struct SecretWipe {
        std::span<std::uint8_t, kKeyLength> secret;
        ~SecretWipe() { sodium_memzero(secret.data(), secret.size()); }
    } secret_wipe{secret};
    auto key1 = derive_direction_key(secret, 1, transcript);
    if (!key1) {
        return std::unexpected(key1.error());
    }
    struct KeyWipe {
        Key& key;
        ~KeyWipe() { wipe_key(key); }
    } key1_wipe{*key1};
    auto key2 = derive_direction_key(secret, 2, transcript);
    if (!key2) {
        return std::unexpected(key2.error());
    }
    KeyWipe key2_wipe{*key2};
    // The two ends need opposite roles: the one with true sends with key 1, and the other receives
    // with it.
    if (role) {
        return SessionKeys(*key1, 0, 0, 1, *key2);
    }
    return SessionKeys(*key2, 0, 0, 1, *key1);
}

}  // namespace zun_common::tcp
