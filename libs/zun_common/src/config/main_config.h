#pragma once

// CONFIG: the main record (device ID, permanent password, salt, key pair,
// key confirmation) behind its reader-writer lock, loaded and repaired at
// first use, and its whole-record and single-field operations.

#include <expected>
#include <optional>
#include <string>

#include "config/records.h"

namespace zun_common::config {

// Checks `password` against the storage forms; an encrypted password is
// replaced by its plain text. The error is the reason text.
std::expected<void, std::string> check_password_storage(Config& record);

// A new device ID: the host name when BUILTIN_SETTINGS allows it, else the
// number made from the first hardware address.
std::optional<std::string> generate_id();
std::optional<std::string> id_from_mac();

// The device's key pair, generated (and stored in the background) when the
// file holds none; cached for the life of the process.
KeyPair get_key_pair();

// A copy of CONFIG.
Config get_config();

// Replaces CONFIG when `record` differs and stores it; drops the cached key
// pair when the keys changed. True when the record was replaced and written;
// a failed store leaves CONFIG as it was.
bool set_config(Config record);

// Device ID and key confirmation. The setters are true when the file holds the
// value afterwards; a failed store leaves the value in memory unchanged.
std::string get_id();
bool set_id(std::string id);
bool get_key_confirmed();
bool set_key_confirmed(bool value);

// Debug text of a record with the secrets shown only as present or empty.
std::string debug_text(const Config& record);

// Runs `change` on CONFIG under its write lock (first use included); the
// store itself is the caller's business. For the other parts of the store.
template <typename F>
auto with_config_write(F&& change);
template <typename F>
auto with_config_read(F&& read);

namespace detail {
struct ConfigHolder;
ConfigHolder& config_holder();
}  // namespace detail

}  // namespace zun_common::config

#include "config/main_config_inl.h"
