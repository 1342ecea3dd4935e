#pragma once

// The eight settings tables that the custom-client settings fill at start-up.
// Each is a text-to-text map behind its own reader-writer lock.

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace zun_common::config {

using SettingsMap = std::map<std::string, std::string, std::less<>>;

enum class SettingsTable {
    override_settings,          // OVERRIDE_SETTINGS
    default_settings,           // DEFAULT_SETTINGS
    override_local_settings,    // OVERRIDE_LOCAL_SETTINGS
    default_local_settings,     // DEFAULT_LOCAL_SETTINGS
    override_display_settings,  // OVERRIDE_DISPLAY_SETTINGS
    default_display_settings,   // DEFAULT_DISPLAY_SETTINGS
    builtin_settings,           // BUILTIN_SETTINGS
    preset_settings,            // PRESET_SETTINGS
};

struct Settings {
    mutable std::shared_mutex lock;
    SettingsMap map;
};

Settings& settings(SettingsTable table);

// Short reads and writes, each under the table's own lock.
std::optional<std::string> get_setting(SettingsTable table, std::string_view key);
bool has_setting(SettingsTable table, std::string_view key);
SettingsMap copy_settings(SettingsTable table);
void put_setting(SettingsTable table, std::string key, std::string value);

namespace testing {
// Empties all eight tables.
void reset_settings();
}  // namespace testing

}  // namespace zun_common::config
