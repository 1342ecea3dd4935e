#pragma once

// Main and local options and their lookup order: override table, stored
// record, default table. Presence decides, not emptiness.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace zun_common::config {

using OptionMap = std::map<std::string, std::string>;

// The digits 2 to 9 and the lower-case letters without "l" and "o".
inline constexpr std::string_view kSaltAlphabet = "23456789abcdefghijkmnpqrstuvwxyz";

// The setters return false when the record changed but its store failed
// (logged by the store); the held record then keeps the old value.
std::string get_option(std::string_view key);
OptionMap get_options();
bool set_option(std::string_view key, std::string_view value);
bool set_options(OptionMap options);

// False when the override table holds the key, or the default table holds it
// with exactly this value.
bool keep_option(const SettingsMap& overrides, std::string_view key, const SettingsMap& defaults,
                 std::string_view value);

// Makes the process-wide stores (the settings tables and the three records,
// none read from its file yet). Statics end in the reverse order of their
// making, so an object made after this call may read the stores, from threads
// of its own too, until its destructor has ended them. (A store to a file
// also reaches statics made at the first store; they are not made here.)
void make_stores();

std::string get_local_option(std::string_view key);
bool set_local_option(std::string_view key, std::string_view value);

// Built-in checks on BUILTIN_SETTINGS (whole-value, case-sensitive).
bool is_register_device_disabled();
bool is_change_permanent_password_disabled();
bool is_unlock_pin_disabled();

// `length` characters drawn independently from `alphabet` with the secure
// random generator.
std::string random_string(std::size_t length, std::string_view alphabet);

// The four key lists that route custom-client keys into their tables.
const std::vector<std::string_view>& display_keys();
const std::vector<std::string_view>& local_keys();
const std::vector<std::string_view>& server_keys();
const std::vector<std::string_view>& builtin_keys();

}  // namespace zun_common::config
