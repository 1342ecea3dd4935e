#pragma once

// The permanent password (kept as a sealed salted SHA-256 digest), its salt,
// the preset password of a customised build and the unlock PIN.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zun_common::config {

namespace permanent_password {

using Digest = std::array<std::uint8_t, 32>;

// SHA-256 over the password's bytes followed directly by the salt's.
Digest compute_hash(std::string_view password, std::string_view salt);

// "01" + Base64 of the sealed text "00" + Base64(digest); nothing when it
// cannot be made.
std::optional<std::string> make_hash_storage(std::string_view password, std::string_view salt);

// The inner text of an "01" envelope that opens with the machine-bound key.
std::optional<std::string> open_hash_envelope(std::string_view stored);

// The digest held by a hash-form field.
std::optional<Digest> parse_hash_storage(std::string_view stored);

// Whether `candidate` with `salt` gives `digest` (constant-time comparison).
bool matches(std::string_view candidate, std::string_view salt, const Digest& digest);

// Whether a stored password field can be used.
bool is_storage_valid(std::string_view stored, bool salt_present);

}  // namespace permanent_password

// False when changes are disabled, the hash cannot be made or the store
// failed; the password and salt in memory are then unchanged.
bool set_permanent_password(std::string_view password);
std::pair<std::string, std::string> get_permanent_password_storage();
bool is_permanent_password_set();
bool is_permanent_password_preset();
std::pair<std::string, std::string> get_preset_password();
bool has_preset_password();
std::string get_salt();
// True when the salt is the stored one afterwards; false when it was refused
// or its store failed (the salt in memory is then unchanged).
bool set_salt(std::string salt);
std::string get_unlock_pin();
// True when the PIN is the stored one afterwards; false when the PIN is
// disabled, too long, or its store failed (nothing changes then).
bool set_unlock_pin(std::string_view pin);

}  // namespace zun_common::config
