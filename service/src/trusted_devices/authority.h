#pragma once

// The authentication scope: one digest over everything that guards a
// connection (the permanent password as its salted hash, the salt, "2fa" and
// "enable-trusted-devices"). Grants are valid only under the digest they were
// made with. The scope is taken from the running configuration and checked
// against the files on disk; when the two disagree nothing may be decided.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "trusted_devices/error.h"
#include "trusted_devices/policy.h"
#include "trusted_devices/records.h"

namespace kestrova::trusted_devices::authority {

struct AuthenticationScope {
    std::string salt;
    std::string two_factor;
    Digest digest{};
    std::uint32_t expiration_days = 0;
    std::optional<Digest> password_hash;
    bool enabled = true;
};

// The permanent-password fields of the main record.
struct Password {
    std::string password;
    std::string salt;
};

struct PasswordHash {
    std::optional<Digest> hash;
    std::string salt;
};

// The hash that stands for the permanent password and the salt that goes with
// it. `from_file`: the password is in the file's form (may be sealed "00").
// An empty password stands for the preset password of a custom client.
PasswordHash permanent_password_hash(const Password& record, bool from_file);

// The scope of one set of settings; `options` is an effective option map.
AuthenticationScope compute_scope(const Password& record, const OptionMap& options, bool from_file);

// The scope of the running configuration, after checking it against the two
// configuration files. Errors: "Open trusted-device authentication settings"
// and "Read trusted-device authentication settings" (with the file error as
// cause), "Trusted-device authentication settings are out of sync; reconnect
// after configuration sync".
std::expected<AuthenticationScope, Error> authentication_scope();

// Whether a write of the permanent password counts as a change of what the
// grants were made under: false while changes are disabled; for an empty
// value, whether one is stored; true while one is stored; else whether the
// value differs from the preset password (no preset: true).
bool permanent_password_changes(std::string_view new_password);

}  // namespace kestrova::trusted_devices::authority
