#pragma once

// Sealed secrets under the machine-bound key, their "00"+Base64 text form,
// the temporary password and the connection-manager hiding rule.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zun_common {

// The machine identifier, or the device's public key while it cannot be read.
std::vector<std::uint8_t> get_machine_uid();

}  // namespace zun_common

namespace zun_common::password_security {

using Bytes = std::vector<std::uint8_t>;

// The longest secret (in Unicode scalar values) that can be sealed.
inline constexpr std::size_t kMaxSealedChars = 128;

// Seals `data` (version byte 0x01, random 24-byte nonce, secret box) or opens
// a sealed value (current or legacy zero-nonce form, machine key first, then
// the key made from the device's public key).
std::optional<Bytes> symmetric_crypt(std::span<const std::uint8_t> data, bool encrypt);

// "00" + Base64 of the sealed UTF-8 bytes. The empty text stays empty; a text
// that already looks sealed is returned unchanged ("Duplicate encryption!").
// Fails for a text longer than 128 characters.
std::expected<std::string, std::string> try_encrypt_stored_value(std::string_view text);

// As above, but a text too long to seal gives the empty text.
std::string encrypt_stored_value(std::string_view text);

struct StoredValue {
    std::string text;
    bool decrypted = false;
    bool store_again = false;
};

// Reads the "00" text form; an input that does not open comes back unchanged.
StoredValue decrypt_stored_value(std::string_view stored, std::string_view version);

// True for text longer than two bytes that begins with "00" and whose rest is
// strict Base64 of more than `min_bytes` - 1 bytes.
bool looks_sealed(std::string_view stored, std::size_t min_bytes);

// Strict standard Base64 (padding required, nothing may follow).
std::optional<Bytes> base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Number of Unicode scalar values of valid UTF-8 text.
std::size_t char_count(std::string_view text);

// UTF-8 text of `bytes`, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// A new temporary password by the current options.
std::string make_temporary_password();
void update_temporary_password();
std::string temporary_password();

// Whether the connection-manager window may stay hidden.
bool hide_cm();

namespace testing {
void reset_machine_uid();
void reset_temporary_password();
}  // namespace testing

}  // namespace zun_common::password_security
