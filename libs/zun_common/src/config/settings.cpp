#include "config/settings.h"

#include <array>
#include <mutex>

namespace zun_common::config {

Settings& settings(SettingsTable table) {
    static std::array<Settings, 8> tables;
    return tables[static_cast<std::size_t>(table)];
}

std::optional<std::string> get_setting(SettingsTable table, std::string_view key) {
    auto& s = settings(table);
    std::shared_lock guard(s.lock);
    if (auto it = s.map.find(key); it != s.map.end()) {
        return it->second;
    }
    return std::nullopt;
}

bool has_setting(SettingsTable table, std::string_view key) {
    auto& s = settings(table);
    std::shared_lock guard(s.lock);
    return s.map.contains(key);
}

SettingsMap copy_settings(SettingsTable table) {
    auto& s = settings(table);
    std::shared_lock guard(s.lock);
    return s.map;
}

void put_setting(SettingsTable table, std::string key, std::string value) {
    auto& s = settings(table);
    std::unique_lock guard(s.lock);
    s.map.insert_or_assign(std::move(key), std::move(value));
}

namespace testing {
void reset_settings() {
    for (int i = 0; i < 8; ++i) {
        auto& s = settings(static_cast<SettingsTable>(i));
        std::unique_lock guard(s.lock);
        s.map.clear();
    }
}
}  // namespace testing

}  // namespace zun_common::config
