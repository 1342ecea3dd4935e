#include "config/options.h"

#include <sodium.h>

#include <mutex>
#include <optional>
#include <utility>

#include "config/config2.h"
#include "config/local_config.h"
#include "config/main_config.h"
#include "config/store_or_keep.h"

namespace zun_common::config {
namespace {

std::string lookup(SettingsTable override_table, const std::map<std::string, std::string>& stored,
                   SettingsTable default_table, std::string_view key) {
    if (auto fixed = get_setting(override_table, key)) {
        return std::move(*fixed);
    }
    if (auto it = stored.find(std::string(key)); it != stored.end()) {
        return it->second;
    }
    return get_setting(default_table, key).value_or(std::string());
}

bool keep(SettingsTable override_table, std::string_view key, SettingsTable default_table, std::string_view value) {
    if (has_setting(override_table, key)) {
        return false;
    }
    auto fallback = get_setting(default_table, key);
    return !(fallback && *fallback == value);
}

using Options = std::map<std::string, std::string>;

// Steps 2 to 6 of the option setters on one map; true when it changed.
bool apply_option(Options& options, bool kept, std::string_view key, std::string_view value) {
    std::string k(key);
    if (!kept || value.empty()) {
        return options.erase(k) > 0;
    }
    auto it = options.find(k);
    if (it != options.end() && it->second == value) {
        return false;
    }
    options.insert_or_assign(std::move(k), std::string(value));
    return true;
}

// One option of a record set and stored, by the one shape of every setter:
// a failed store keeps the old options, so the option in memory is always
// the one the file holds.
template <typename Record>
bool store_option(Record& held, bool kept, std::string_view key, std::string_view value) {
    auto options = held.options;
    return !apply_option(options, kept, key, value) || store_or_keep(held, held.options, std::move(options));
}

bool builtin_is(std::string_view key, std::string_view value) {
    auto v = get_setting(SettingsTable::builtin_settings, key);
    return v && *v == value;
}

}  // namespace

bool keep_option(const SettingsMap& overrides, std::string_view key, const SettingsMap& defaults,
                 std::string_view value) {
    if (overrides.contains(key)) {
        return false;
    }
    auto it = defaults.find(key);
    return !(it != defaults.end() && it->second == value);
}

std::string get_option(std::string_view key) {
    return with_config2_read([&](const Config2& r) {
        return lookup(SettingsTable::override_settings, r.options, SettingsTable::default_settings, key);
    });
}

OptionMap get_options() {
    return with_config2_read([](const Config2& r) {
        OptionMap out;
        for (auto& [k, v] : copy_settings(SettingsTable::default_settings)) out.insert_or_assign(k, v);
        for (const auto& [k, v] : r.options) out.insert_or_assign(k, v);
        for (auto& [k, v] : copy_settings(SettingsTable::override_settings)) out.insert_or_assign(k, v);
        return out;
    });
}

bool set_option(std::string_view key, std::string_view value) {
    // The tables are read (and released) before the record's lock is taken.
    bool kept = keep(SettingsTable::override_settings, key, SettingsTable::default_settings, value);
    return with_config2_write([&](Config2& r) { return store_option(r, kept, key, value); });
}

bool set_options(OptionMap options) {
    auto overrides = copy_settings(SettingsTable::override_settings);
    auto defaults = copy_settings(SettingsTable::default_settings);
    std::erase_if(options, [&](const auto& entry) { return !keep_option(overrides, entry.first, defaults, entry.second); });
    return with_config2_write(
        [&](Config2& r) { return r.options == options || store_or_keep(r, r.options, std::move(options)); });
}

void make_stores() {
    (void)settings(SettingsTable::override_settings);  // one static holds all eight tables
    (void)detail::config_holder();
    (void)detail::config2_holder();
    (void)detail::local_config_holder();
}

std::string get_local_option(std::string_view key) {
    return with_local_config_read([&](const LocalConfig& r) {
        return lookup(SettingsTable::override_local_settings, r.options, SettingsTable::default_local_settings, key);
    });
}

bool set_local_option(std::string_view key, std::string_view value) {
    bool kept = keep(SettingsTable::override_local_settings, key, SettingsTable::default_local_settings, value);
    return with_local_config_write([&](LocalConfig& r) {
        if (kept && key == "lang" && value == "default") {
            // "default" means: follow the system language, kept as an empty entry.
            auto options = r.options;
            options.insert_or_assign("lang", std::string());
            return store_or_keep(r, r.options, std::move(options));
        }
        return store_option(r, kept, key, value);
    });
}

bool is_register_device_disabled() { return builtin_is("register-device", "N"); }
bool is_change_permanent_password_disabled() { return builtin_is("disable-change-permanent-password", "Y"); }
bool is_unlock_pin_disabled() { return builtin_is("disable-unlock-pin", "Y"); }

std::string random_string(std::size_t length, std::string_view alphabet) {
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length && !alphabet.empty(); ++i) {
        std::uint64_t n = 0;
        randombytes_buf(&n, sizeof n);
        out += alphabet[n % alphabet.size()];
    }
    return out;
}

}  // namespace zun_common::config
