#include "config/permanent_password.h"

#include <sodium.h>

#include "config/config2.h"
#include "config/main_config.h"
#include "config/options.h"
#include "config/settings.h"
#include "config/store_or_keep.h"
#include "log/log.h"
#include "password_security/password_security.h"

namespace zun_common::config {
namespace {

constexpr const char* kTarget = "zun_common::config";
constexpr const char* kPasswordTarget = "zun_common::config::permanent_password";

// "00" + Base64 of exactly 32 bytes.
std::optional<permanent_password::Digest> digest_text(std::string_view text) {
    if (text.size() < 2 || !text.starts_with("00")) {
        return std::nullopt;
    }
    auto bytes = password_security::base64_decode(text.substr(2));
    if (!bytes || bytes->size() != 32) {
        return std::nullopt;
    }
    permanent_password::Digest digest{};
    std::copy(bytes->begin(), bytes->end(), digest.begin());
    return digest;
}

std::string new_salt() { return random_string(32, kSaltAlphabet); }

}  // namespace

namespace permanent_password {

Digest compute_hash(std::string_view password, std::string_view salt) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(password.data()), password.size());
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(salt.data()), salt.size());
    Digest digest{};
    crypto_hash_sha256_final(&state, digest.data());
    sodium_memzero(&state, sizeof state);
    return digest;
}

std::optional<std::string> make_hash_storage(std::string_view password, std::string_view salt) {
    auto digest = compute_hash(password, salt);
    std::string inner = "00" + password_security::base64_encode(digest);
    sodium_memzero(digest.data(), digest.size());
    if (password_security::char_count(inner) > password_security::kMaxSealedChars) {
        return std::nullopt;
    }
    auto sealed =
        password_security::symmetric_crypt({reinterpret_cast<const std::uint8_t*>(inner.data()), inner.size()}, true);
    if (!sealed) {
        return std::nullopt;
    }
    return "01" + password_security::base64_encode(*sealed);
}

std::optional<std::string> open_hash_envelope(std::string_view stored) {
    if (stored.size() < 3 || !stored.starts_with("01")) {
        return std::nullopt;
    }
    auto bytes = password_security::base64_decode(stored.substr(2));
    if (!bytes) {
        return std::nullopt;
    }
    auto plain = password_security::symmetric_crypt(*bytes, false);
    if (!plain) {
        return std::nullopt;
    }
    return password_security::utf8_lossy(*plain);
}

std::optional<Digest> parse_hash_storage(std::string_view stored) {
    if (stored.size() < 2 || !stored.starts_with("01")) {
        return std::nullopt;
    }
    auto inner = open_hash_envelope(stored);
    if (!inner) {
        return std::nullopt;
    }
    return digest_text(*inner);
}

bool matches(std::string_view candidate, std::string_view salt, const Digest& digest) {
    auto computed = compute_hash(candidate, salt);
    bool equal = sodium_memcmp(computed.data(), digest.data(), digest.size()) == 0;
    sodium_memzero(computed.data(), computed.size());
    return equal;
}

bool is_storage_valid(std::string_view stored, bool salt_present) {
    if (stored.empty()) {
        return false;
    }
    if (parse_hash_storage(stored)) {
        return salt_present;
    }
    if (stored.starts_with("01") && open_hash_envelope(stored)) {
        ZLOG_ERROR(kPasswordTarget, "Permanent password storage looks current but cannot be decoded as a hash");
        return false;
    }
    auto value = password_security::decrypt_stored_value(stored, "00");
    if (stored.size() == 1 || value.decrypted || value.store_again || !stored.starts_with("00")) {
        return true;
    }
    ZLOG_ERROR(kPasswordTarget, "Permanent password storage looks encrypted but cannot be decrypted");
    return false;
}

}  // namespace permanent_password

std::pair<std::string, std::string> get_preset_password() {
    return {get_setting(SettingsTable::preset_settings, "password").value_or(std::string()),
            get_setting(SettingsTable::preset_settings, "salt").value_or(std::string())};
}

bool has_preset_password() {
    auto [preset, preset_salt] = get_preset_password();
    return !preset.empty() && (preset_salt.empty() || digest_text(preset).has_value());
}

bool set_permanent_password(std::string_view password) {
    if (is_change_permanent_password_disabled()) {
        return false;
    }
    auto [preset, preset_salt] = get_preset_password();
    if (!password.empty() && !preset.empty()) {
        bool equals_preset = false;
        if (!preset_salt.empty()) {
            auto digest = digest_text(preset);
            equals_preset = digest && permanent_password::matches(password, preset_salt, *digest);
        } else {
            equals_preset = password == preset;
        }
        if (equals_preset && with_config_read([](const Config& r) { return r.password.empty(); })) {
            return true;  // the preset stays in force
        }
    }
    return with_config_write([&](Config& held) {
        std::string stored;
        std::string salt = held.salt;
        if (!password.empty()) {
            if (salt.empty()) {
                salt = new_salt();
            }
            auto hashed = permanent_password::make_hash_storage(password, salt);
            if (!hashed) {
                ZLOG_ERROR(kTarget, "Failed to compute permanent password storage; refusing update");
                return false;
            }
            stored = std::move(*hashed);
        }
        if (stored == held.password && salt == held.salt) {
            return true;
        }
        // The new password and salt are in force only once the file holds them.
        std::string old_salt = std::exchange(held.salt, std::move(salt));
        if (store_or_keep(held, held.password, std::move(stored))) {
            return true;
        }
        held.salt = std::move(old_salt);
        return false;
    });
}

std::pair<std::string, std::string> get_permanent_password_storage() {
    return with_config_read([](const Config& r) { return std::pair{r.password, r.salt}; });
}

bool is_permanent_password_set() {
    auto [stored, salt] = get_permanent_password_storage();
    if (!stored.empty()) {
        return permanent_password::is_storage_valid(stored, !salt.empty());
    }
    return has_preset_password();
}

bool is_permanent_password_preset() {
    auto stored_empty = with_config_read([](const Config& r) { return r.password.empty(); });
    return stored_empty && has_preset_password();
}

std::string get_salt() {
    auto salt = with_config_read([](const Config& r) { return r.salt; });
    if (!salt.empty()) {
        return salt;
    }
    auto fresh = new_salt();
    set_salt(fresh);
    return fresh;
}

bool set_salt(std::string salt) {
    return with_config_write([&](Config& held) {
        if (held.salt == salt) {
            return true;
        }
        bool is_protected = false;
        const auto& password = held.password;
        if (password.size() > 1) {
            auto value = password_security::decrypt_stored_value(password, "00");
            is_protected = permanent_password::parse_hash_storage(password).has_value() || password.starts_with("01") ||
                           (!value.decrypted && !value.store_again);
        }
        if (is_protected && !held.salt.empty()) {
            ZLOG_ERROR(kTarget, "Refusing to set salt because permanent password is hashed");
            return false;
        }
        if (is_protected) {
            ZLOG_WARN(kTarget, "Salt is empty but permanent password is hashed and salt is empty");
        }
        return store_or_keep(held, held.salt, std::move(salt));
    });
}

std::string get_unlock_pin() {
    if (is_unlock_pin_disabled()) {
        return {};
    }
    return with_config2_read([](const Config2& r) { return r.unlock_pin; });
}

bool set_unlock_pin(std::string_view pin) {
    if (is_unlock_pin_disabled()) {
        return false;
    }
    if (password_security::char_count(pin) > password_security::kMaxSealedChars) {
        ZLOG_ERROR(kTarget, "The unlock PIN is longer than {} characters and cannot be stored; it is left unchanged",
                   password_security::kMaxSealedChars);
        return false;
    }
    return with_config2_write([&](Config2& held) {
        if (held.unlock_pin == pin) {
            return true;
        }
        return store_or_keep(held, held.unlock_pin, std::string(pin));
    });
}

}  // namespace zun_common::config
