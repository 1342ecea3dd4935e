#include "trusted_devices/authority.h"

#include <sodium.h>

#include <toml++/toml.h>

#include "json/json_writer.h"
#include "config/app_paths.h"
#include "config/config_file.h"
#include "config/main_config.h"
#include "config/options.h"
#include "config/permanent_password.h"
#include "password_security/password_security.h"

namespace kestrova::trusted_devices::authority {
namespace {

namespace zc = zun_common::config;
namespace ps = zun_common::password_security;

// The parsed top-level table of a configuration file; nothing when the file
// does not exist.
std::expected<std::optional<toml::table>, Error> read_settings_file(std::string_view suffix) {
    auto text = zc::read_config_text(zc::config_file_path(suffix));
    if (!text) {
        if (text.error().is_not_found()) {
            return std::optional<toml::table>();
        }
        return std::unexpected(make_error(errors::kOpenSettings, text.error().text()));
    }
    auto table = zc::parse_toml(*text);
    if (!table) {
        return std::unexpected(make_error(errors::kReadSettings, table.error().text()));
    }
    return std::optional<toml::table>(std::move(*table));
}

// A text field of the main file: absent gives empty, any other type fails.
std::expected<std::string, Error> text_field(const toml::table& table, std::string_view key) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return std::string();
    }
    if (const auto* s = node->as_string()) {
        return std::string(s->get());
    }
    return std::unexpected(make_error(errors::kReadSettings, "invalid type for `" + std::string(key) + "`, expected a string"));
}

std::expected<Password, Error> file_password() {
    auto table = read_settings_file("");
    if (!table) {
        return std::unexpected(table.error());
    }
    Password out;
    if (!*table) {
        return out;
    }
    auto password = text_field(**table, "password");
    if (!password) return std::unexpected(password.error());
    auto salt = text_field(**table, "salt");
    if (!salt) return std::unexpected(salt.error());
    out.password = std::move(*password);
    out.salt = std::move(*salt);
    return out;
}

std::expected<OptionMap, Error> file_options() {
    auto table = read_settings_file("2");
    if (!table) {
        return std::unexpected(table.error());
    }
    OptionMap out;
    if (!*table) {
        return out;
    }
    const toml::node* node = (*table)->get("options");
    if (node == nullptr) {
        return out;
    }
    const auto* options = node->as_table();
    if (options == nullptr) {
        return std::unexpected(make_error(errors::kReadSettings, "invalid type for `options`, expected a table"));
    }
    for (const auto& [key, value] : *options) {
        const auto* s = value.as_string();
        if (s == nullptr) {
            return std::unexpected(make_error(errors::kReadSettings, "invalid type for option `" +
                                                                         std::string(key.str()) + "`, expected a string"));
        }
        out.insert_or_assign(std::string(key.str()), std::string(s->get()));
    }
    return out;
}

std::string scope_text(const std::optional<Digest>& hash, std::string_view salt, std::string_view two_factor,
                       bool enabled) {
    std::string out;
    json::Writer w(out);
    w.begin_array();
    if (hash) {
        w.begin_array();
        for (auto b : *hash) w.u64(b);
        w.end_array();
    } else {
        w.null();
    }
    w.string(salt);
    w.string(two_factor);
    w.boolean(enabled);
    w.end_array();
    return out;
}

}  // namespace

PasswordHash permanent_password_hash(const Password& record, bool from_file) {
    std::string password = record.password;
    if (from_file && password.size() >= 2 && password.starts_with("00")) {
        auto opened = ps::decrypt_stored_value(password, "00");
        if (opened.decrypted) {
            password = std::move(opened.text);
        }
    }
    PasswordHash out{std::nullopt, record.salt};
    if (!password.empty()) {
        if (!zc::permanent_password::is_storage_valid(password, !record.salt.empty())) {
            sodium_memzero(password.data(), password.size());
            return out;
        }
        if (auto stored = zc::permanent_password::parse_hash_storage(password)) {
            out.hash = *stored;
        } else {
            out.hash = zc::permanent_password::compute_hash(password, record.salt);
        }
        sodium_memzero(password.data(), password.size());
        return out;
    }
    auto [preset, preset_salt] = zc::get_preset_password();
    if (preset.empty()) {
        return out;
    }
    if (preset_salt.empty()) {
        out.hash = zc::permanent_password::compute_hash(preset, record.salt);
    } else if (preset.starts_with("00")) {
        auto bytes = ps::base64_decode(std::string_view(preset).substr(2));
        if (bytes && bytes->size() == 32) {
            Digest d{};
            std::copy(bytes->begin(), bytes->end(), d.begin());
            out.hash = d;
            out.salt = preset_salt;
        }
    }
    sodium_memzero(preset.data(), preset.size());
    return out;
}

AuthenticationScope compute_scope(const Password& record, const OptionMap& options, bool from_file) {
    AuthenticationScope scope;
    auto hashed = permanent_password_hash(record, from_file);
    scope.password_hash = hashed.hash;
    scope.salt = std::move(hashed.salt);
    if (auto it = options.find("2fa"); it != options.end()) {
        scope.two_factor = it->second;
    }
    auto enabled = options.find("enable-trusted-devices");
    scope.enabled = !(enabled != options.end() && enabled->second == "N");
    scope.expiration_days = policy::expiration_days(options);
    auto text = scope_text(scope.password_hash, scope.salt, scope.two_factor, scope.enabled);
    scope.digest = sha256(text);
    sodium_memzero(text.data(), text.size());
    return scope;
}

std::expected<AuthenticationScope, Error> authentication_scope() {
    auto running_config = zc::get_config();
    Password running{running_config.password, running_config.salt};
    auto running_scope = compute_scope(running, zc::get_options(), false);

    auto options = file_options();
    if (!options) {
        return std::unexpected(options.error());
    }
    auto password = file_password();
    if (!password) {
        return std::unexpected(password.error());
    }
    auto file_scope = compute_scope(*password, config::trust_options(std::move(*options)), true);

    if (!digests_equal(running_scope.digest, file_scope.digest) ||
        running_scope.expiration_days != file_scope.expiration_days) {
        return std::unexpected(make_error(errors::kSettingsOutOfSync));
    }
    return running_scope;
}

bool permanent_password_changes(std::string_view new_password) {
    if (zc::is_change_permanent_password_disabled()) {
        return false;
    }
    auto [stored, salt] = zc::get_permanent_password_storage();
    if (new_password.empty()) {
        return !stored.empty();
    }
    if (!stored.empty()) {
        return true;
    }
    auto preset = permanent_password_hash(Password{std::string(), salt}, false);
    if (!preset.hash) {
        return true;
    }
    return !zc::permanent_password::matches(new_password, preset.salt, *preset.hash);
}

}  // namespace kestrova::trusted_devices::authority
