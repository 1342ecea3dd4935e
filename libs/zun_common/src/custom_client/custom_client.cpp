#include "custom_client/custom_client.h"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "config/app_paths.h"
#include "config/options.h"
#include "config/settings.h"
#include "log/log.h"
#include "password_security/password_security.h"
#include "text/utf8.h"

#ifndef KESTROVA_CUSTOM_CLIENT_PUBLIC_KEY
#error "KESTROVA_CUSTOM_CLIENT_PUBLIC_KEY must be set by the build"
#endif

namespace zun_common::custom_client {
namespace {

constexpr const char* kTarget = "libkestrova::common";

using config::SettingsTable;

bool in_list(const std::vector<std::string_view>& list, std::string_view key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

std::string_view trim(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string_view builtin_public_key() { return KESTROVA_CUSTOM_CLIENT_PUBLIC_KEY; }

void route_custom_settings(const nlohmann::json& value, bool override_flag) {
    auto& display = config::settings(override_flag ? SettingsTable::override_display_settings
                                                   : SettingsTable::default_display_settings);
    auto& local = config::settings(override_flag ? SettingsTable::override_local_settings
                                                 : SettingsTable::default_local_settings);
    auto& main = config::settings(override_flag ? SettingsTable::override_settings : SettingsTable::default_settings);
    auto& builtin = config::settings(SettingsTable::builtin_settings);
    std::unique_lock l1(display.lock);
    std::unique_lock l2(local.lock);
    std::unique_lock l3(main.lock);
    std::unique_lock l4(builtin.lock);
    if (!value.is_object()) {
        return;
    }
    // The object's keys come in ascending byte order, so a later key wins.
    for (const auto& [key, entry] : value.items()) {
        if (!entry.is_string()) {
            continue;
        }
        const auto& text = entry.get_ref<const std::string&>();
        if (in_list(config::display_keys(), key)) {
            display.map.insert_or_assign(key, text);
        } else if (in_list(config::local_keys(), key)) {
            local.map.insert_or_assign(key, text);
        } else if (in_list(config::server_keys(), key)) {
            main.map.insert_or_assign(key, text);
        } else if (in_list(config::builtin_keys(), key)) {
            builtin.map.insert_or_assign(key, text);
        } else {
            std::string dashed = key;
            std::replace(dashed.begin(), dashed.end(), '_', '-');
            std::string underscored = dashed;
            std::replace(underscored.begin(), underscored.end(), '-', '_');
            for (const auto& spelling : {dashed, underscored}) {
                display.map.insert_or_assign(spelling, text);
                local.map.insert_or_assign(spelling, text);
                main.map.insert_or_assign(spelling, text);
                builtin.map.insert_or_assign(spelling, text);
            }
        }
    }
}

bool apply_custom_client_config(std::string_view text) { return apply_custom_client_config(text, builtin_public_key()); }

bool apply_custom_client_config(std::string_view text, std::string_view public_key_base64) {
    auto signed_message = password_security::base64_decode(text);
    if (!signed_message) {
        ZLOG_ERROR(kTarget, "Failed to decode custom client config");
        return false;
    }
    auto key = password_security::base64_decode(public_key_base64);
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) {
        ZLOG_ERROR(kTarget, "Failed to parse public key of custom client");
        return false;
    }
    std::vector<unsigned char> message(signed_message->size());
    unsigned long long message_length = 0;
    if (signed_message->size() < crypto_sign_BYTES ||
        crypto_sign_open(message.data(), &message_length, signed_message->data(), signed_message->size(),
                         key->data()) != 0) {
        ZLOG_ERROR(kTarget, "Failed to dec custom client config");
        return false;
    }
    std::string_view json_text(reinterpret_cast<const char*>(message.data()), message_length);
    nlohmann::json object = nlohmann::json::parse(json_text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        ZLOG_ERROR(kTarget, "Failed to parse custom client config");
        return false;
    }
    if (auto it = object.find("app-name"); it != object.end()) {
        if (it->is_string()) {
            config::set_app_name(it->get<std::string>());
        }
        object.erase(it);
    }
    if (auto it = object.find("default-settings"); it != object.end()) {
        route_custom_settings(*it, false);
        object.erase(it);
    }
    if (auto it = object.find("override-settings"); it != object.end()) {
        route_custom_settings(*it, true);
        object.erase(it);
    }
    for (const auto& [key_text, entry] : object.items()) {
        if (entry.is_string()) {
            config::put_setting(SettingsTable::preset_settings, key_text, entry.get<std::string>());
        }
    }
    return true;
}

void load_custom_client_config_beside(const std::filesystem::path& executable) {
    auto folder = executable.parent_path();
    if (folder.empty()) {
        return;
    }
    auto path = folder / "../Resources" / "custom.txt";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in || !text::is_valid_utf8(content.str())) {
        ZLOG_ERROR(kTarget, "Failed to read custom client config");
        return;
    }
    apply_custom_client_config(trim(content.str()));
}

void load_custom_client_config() {
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return;
    }
    load_custom_client_config_beside(executable);
}

}  // namespace zun_common::custom_client
