#pragma once

// Registration of switch grants with the API server.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "common/runtime.h"

namespace kestrova::zuns_http::sync {

inline constexpr std::string_view kTarget = "libkestrova::zuns_http::sync";

// The two labels the API server must use too (build settings): the verifier
// label (21 ASCII characters and a zero byte) and the signing label (12 ASCII
// characters and a zero byte).
std::span<const std::uint8_t, 22> verifier_label();
std::span<const std::uint8_t, 13> signing_label();

// Standard Base64 of SHA-256 of the code's bytes.
std::string code_hash(std::string_view code);
// Standard Base64 of SHA-256 of the verifier label followed by the code hash.
std::string code_verifier(std::string_view code);
// Signing label, device ID, 0, verifier, 0, timestamp.
std::string signed_message(std::string_view id, std::string_view verifier, std::string_view timestamp);

// Tells a self-hosted API server that this device grants the switch named by
// `code`: a verifier of the code (never the code), the device ID and a
// timestamp, signed with the device key, with one retry on the server's time.
// The outcome is only logged; the copy of the device key is wiped on every path.
common::Task<void> register_switch_grant(std::string code);

// The clock of the timestamp (null: the system's).
void set_clock(zun_common::clock::Clock* clock);

}  // namespace kestrova::zuns_http::sync
