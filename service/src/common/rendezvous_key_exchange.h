#pragma once

// The signed key exchange that secures a fresh connection to the rendezvous
// server. The server speaks first: its X25519 key signed with the Ed25519 key
// we trust (the option "key", else the one built in), optionally with signed
// parameters binding the offered version. We seal a fresh session key to it,
// reply in the clear, and switch the stream to per-frame encryption.
//
// Nothing here logs key material, the session key or frame contents.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/runtime.h"
#include "stream/stream.h"
#include "tcp/session_keys.h"

namespace kestrova::common {

// The label that starts the signed parameters blob; fixed by the build and
// equal to the server's.
inline constexpr std::size_t kSignedParamsLabelLength = 11;
std::span<const std::uint8_t, kSignedParamsLabelLength> signed_params_label();

// The server signing key built into the program (standard Base64).
std::string_view builtin_rendezvous_key();

// The option "key" when set, else the built-in key; unchanged text.
std::string get_rendezvous_key();

struct SignedKxParams {
    std::vector<std::uint8_t> public_key;
    std::uint32_t version = 0;
};

// The parameters after the label, or nothing when the blob is missing, too
// short, carries another label or does not decode.
std::optional<SignedKxParams> parse_signed_kx_params(std::optional<std::span<const std::uint8_t>> blob);

// A fresh key pair's public half, the session key sealed to the server's key
// (tag then ciphertext) and the session key itself, wiped when dropped.
struct SealedSessionKey {
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 48> sealed{};
    zun_common::tcp::Key session_key{};

    SealedSessionKey() = default;
    ~SealedSessionKey();
    // A move wipes the session key it leaves behind.
    SealedSessionKey(SealedSessionKey&& other) noexcept;
    SealedSessionKey& operator=(SealedSessionKey&&) = delete;
    SealedSessionKey(const SealedSessionKey&) = delete;
    SealedSessionKey& operator=(const SealedSessionKey&) = delete;
};

// Nothing when the server's key admits no shared secret (a low-order point).
std::optional<SealedSessionKey> seal_session_key(std::span<const std::uint8_t, 32> their_public_key);

// The two time limits of the exchange: the server's first frame, our reply.
struct KeyExchangeLimits {
    std::chrono::milliseconds first_frame{18000};
    std::chrono::milliseconds reply{18000};
};

// Runs the exchange on a stream on which nothing was sent or received yet.
// On success the stream is secured; on failure the caller drops it. The error
// is the sentence the caller reports.
Task<std::expected<void, std::string>> secure_rendezvous_connection(zun_common::stream::Stream& stream,
                                                                    std::string key,
                                                                    KeyExchangeLimits limits = {});

}  // namespace kestrova::common
