#include "native_core/settings_store.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <nlohmann/json.hpp>

#include "config/app_paths.h"
#include "config/config_file.h"
#include "config/main_config.h"
#include "config/permanent_password.h"
#include "config/server_settings.h"
#include "native_core/config_sync.h"
#include "native_core/store.h"

namespace native_core {
namespace {

namespace cfg = zun_common::config;
using json = nlohmann::json;

Options load_user_defaults() {
    Options out;
    const auto path = user_default_record_path();
    std::error_code code;
    const auto size = std::filesystem::file_size(path, code);
    if (code || size > kMaxUserDefaultBytes) return out;
    auto text = cfg::read_config_text(path);
    if (!text) return out;
    auto record = json::parse(*text, nullptr, false);
    if (!record.is_object()) return out;
    for (const auto& [key, value] : record.items())
        if (value.is_string() && !value.get<std::string>().empty()) out[key] = value.get<std::string>();
    return out;
}

void store_user_defaults(const Options& options) {
    json record = json::object();
    for (const auto& [key, value] : options) record[key] = value;
    const auto path = user_default_record_path();
    if (!path.has_parent_path()) return;  // no home: nowhere to keep it
    // The store makes the folder, private. A failure keeps the values for
    // this run; the next write tries again.
    (void)cfg::store_text(path, record.dump(1));
}

}  // namespace

std::filesystem::path user_default_record_path() { return cfg::config_path("user_default_options.json"); }

std::filesystem::path changed_id_record_path() { return cfg::config_path("changed_id"); }

void persist_changed_id(const std::string& id) {
    const auto path = changed_id_record_path();
    if (path.has_parent_path()) (void)cfg::store_text(path, id);
    cfg::set_id(id);
    ConfigSync::instance().changed();
}

void load_settings_store(NativeCore::Store& st) {
    st.user_defaults = load_user_defaults();
    // Only an ID the user changed here replaces the stand-in's own: the main
    // record may hold one that zun_common generated.
    const auto path = changed_id_record_path();
    std::error_code code;
    const auto size = std::filesystem::file_size(path, code);
    if (code || size > 64) return;
    auto text = cfg::read_config_text(path);
    if (!text) return;
    const std::string& id = *text;
    const bool plain = !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
    if (plain) st.my_id = id;
}

void register_settings_store_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h) {
    load_settings_store(core.store());

    h["main_set_user_default_option"] = [](CallContext& c) -> Answer {
        auto& defaults = c.core.store().user_defaults;
        const auto key = c.args.str(0), value = c.args.str(1);
        auto it = defaults.find(key);
        const bool changed = value.empty() ? it != defaults.end() : (it == defaults.end() || it->second != value);
        if (!changed) return ok();
        if (value.empty()) {
            defaults.erase(it);
        } else {
            defaults[key] = value;
        }
        store_user_defaults(defaults);
        return ok();
    };

    // Only the salted digest reaches the record; the text is not kept.
    h["main_set_permanent_password_with_result"] = [](CallContext& c) -> Answer {
        return CoreValue{cfg::set_permanent_password(c.args.str(0))};
    };
    auto common = h["main_get_common"];
    auto common_with_password = [common](CallContext& c) -> Answer {
        const auto key = c.args.str(0);
        if (key == "permanent-password-set") return CoreValue{cfg::is_permanent_password_set() ? "true" : "false"};
        // Set, but not by the user of this machine: a preset password.
        if (key == "local-permanent-password-set")
            return CoreValue{cfg::is_permanent_password_set() && !cfg::is_permanent_password_preset() ? "true" : "false"};
        return common.fn(c);
    };
    h["main_get_common"] = common_with_password;
    h["main_get_common_sync"] = common_with_password;

    h["main_get_unlock_pin"] = [](CallContext&) -> Answer { return CoreValue{cfg::get_unlock_pin()}; };
    h["main_set_unlock_pin"] = [](CallContext& c) -> Answer {
        auto pin = c.args.str(0);
        if (!pin.empty() && (pin.size() < 4 || pin.size() > 12)) return CoreValue{"The PIN must have 4 to 12 characters"};
        cfg::set_unlock_pin(pin);
        return CoreValue{std::string()};
    };

    h["main_get_socks"] = [](CallContext&) -> Answer {
        auto socks = cfg::get_socks();
        if (!socks || socks->proxy.empty()) return CoreValue::list({});
        return CoreValue::list({socks->proxy, socks->username, socks->password});
    };
    h["main_set_socks"] = [](CallContext& c) -> Answer {
        const auto proxy = c.args.str(0);
        if (proxy.empty()) {
            cfg::set_socks(std::nullopt);
        } else {
            cfg::set_socks(cfg::Socks5Server{proxy, c.args.str(1), c.args.str(2)});
        }
        return ok();
    };
    h["main_get_proxy_status"] = [](CallContext&) -> Answer {
        auto socks = cfg::get_socks();
        return CoreValue{socks.has_value() && !socks->proxy.empty()};
    };

    // The calls that change the main or the second record reach the daemon.
    for (const char* name : {"main_set_option", "main_set_permanent_password_with_result", "main_set_unlock_pin",
                             "main_set_socks", "main_verify2fa", "main_verify_bot", "main_renew_trusted_devices",
                             "main_remove_trusted_devices", "main_clear_trusted_devices"}) {
        auto inner = h[name];
        if (!inner.fn) continue;
        h[name] = [inner](CallContext& c) -> Answer {
            auto answer = inner.fn(c);
            ConfigSync::instance().changed();
            return answer;
        };
    }
}

}  // namespace native_core
