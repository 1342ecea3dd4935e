#include "config/main_config.h"

#include <sodium.h>

#include <condition_variable>
#include <thread>

#include "config/app_paths.h"
#include "config/key_pair_cache.h"
#include "config/permanent_password.h"
#include "config/record_toml.h"
#include "config/secrets.h"
#include "config/settings.h"
#include "config/store_or_keep.h"
#include "log/log.h"
#include "network/host_name.h"
#include "network/link_layer.h"
#include "password_security/password_security.h"
#include "text/utf8.h"

namespace zun_common::config {
namespace {

constexpr const char* kTarget = "zun_common::config";

// Background key-pair writers, counted so tests can wait for them.
struct Writers {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
};

Writers& writers() {
    static Writers w;
    return w;
}

std::string present(const std::string& secret) { return secret.empty() ? "<empty>" : "<present>"; }

Config first_use() {
    Config record = Config::load();
    if (auto checked = check_password_storage(record); !checked) {
        ZLOG_ERROR(kTarget, "Failed to validate or decrypt permanent password storage: {}", checked.error());
    }
    auto enc = password_security::decrypt_stored_value(record.enc_id, "00");
    if (enc.decrypted) {
        record.id = std::move(enc.text);
        return record;
    }
    bool generate = true;
    if (record.enc_id.empty() && !record.id.empty()) {
        auto plain = password_security::decrypt_stored_value(record.id, "00");
        if (!plain.decrypted) {
            // A plain ID from an older file: store it in its encrypted field.
            Config::store(record);
            generate = false;
        }
    }
    if (generate) {
        ZLOG_WARN(kTarget, "ID is invalid, generating new one");
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (auto id = generate_id()) {
                record.id = std::move(*id);
                Config::store(record);
                break;
            }
            ZLOG_ERROR(kTarget, "Failed to generate new id");
        }
    }
    return record;
}

}  // namespace

namespace detail {
ConfigHolder& config_holder() {
    static ConfigHolder holder([] { return first_use(); });
    return holder;
}

void wait_for_key_pair_writers() {
    auto& w = writers();
    std::unique_lock guard(w.mutex);
    w.done.wait(guard, [&] { return w.running == 0; });
}
}  // namespace detail

std::string debug_text(const Config& r) {
    std::string keys;
    for (const auto& [k, v] : r.keys_confirmed) {
        keys += (keys.empty() ? "" : ", ") + k + ": " + (v ? "true" : "false");
    }
    return "Config { id: \"" + r.id + "\", enc_id: \"" + r.enc_id + "\", password: " + present(r.password) +
           ", salt: " + present(r.salt) +
           ", key_pair: " + (r.key_pair.secret_key.empty() && r.key_pair.public_key.empty() ? "<empty>" : "<present>") +
           ", key_confirmed: " + (r.key_confirmed ? "true" : "false") + ", keys_confirmed: {" + keys + "} }";
}

Config Config::load() {
    auto path = config_file_path("");
    Config record;
    if (auto loaded = load_config_path(path)) {
        record = std::move(*loaded);
    } else if (!loaded.error().is_not_found()) {
        ZLOG_ERROR(kTarget, "Failed to load config '{}': {}", path.string(), loaded.error().text());
    }
    ZLOG_TRACE(kTarget, "{}", debug_text(record));
    return record;
}

bool Config::store(const Config& record) {
    Config copy = record;
    if (auto checked = check_password_storage(copy); !checked) {
        ZLOG_ERROR(kTarget, "Clearing invalid permanent password storage before storing config: {}", checked.error());
        copy.password.clear();
        copy.salt.clear();
    } else if (!copy.password.empty() && !permanent_password::parse_hash_storage(copy.password)) {
        auto file = Config::load();
        copy.password = encrypt_for_store(copy.password, file.password);
    }
    auto enc = password_security::decrypt_stored_value(copy.enc_id, "00");
    if (!(enc.decrypted && enc.text == copy.id)) {
        if (auto sealed = password_security::try_encrypt_stored_value(copy.id)) {
            copy.enc_id = std::move(*sealed);
        } else {
            ZLOG_ERROR(kTarget, "{}; the stored ID is kept", sealed.error());
        }
    }
    copy.id.clear();
    auto stored = store_path(config_file_path(""), copy);
    if (!stored) {
        ZLOG_ERROR(kTarget, "Failed to store  config: {}", stored.error().text());
        return false;
    }
    return true;
}

std::expected<void, std::string> check_password_storage(Config& record) {
    auto& password = record.password;
    if (password.size() <= 1) {
        return {};
    }
    if (password.starts_with("00")) {
        auto plain = password_security::decrypt_stored_value(password, "00");
        if (plain.decrypted) {
            password = std::move(plain.text);
            return {};
        }
        if (!password_security::looks_sealed(password, 16)) {
            return {};
        }
        return std::unexpected(std::string("Invalid permanent password encrypted hash storage"));
    }
    auto inner = permanent_password::open_hash_envelope(password);
    if (!inner) {
        return {};
    }
    if (record.salt.empty()) {
        return std::unexpected(std::string("Permanent password hash storage requires a non-empty salt"));
    }
    if (!permanent_password::parse_hash_storage(password)) {
        return std::unexpected(std::string("Invalid permanent password encrypted hash storage"));
    }
    return {};
}

std::optional<std::string> generate_id() {
    auto allow = get_setting(SettingsTable::builtin_settings, "allow-hostname-as-id");
    if (allow && *allow == "Y") {
        auto name = macos_standin::network::host_name();
        if (name && !text::is_valid_utf8(*name)) {
            name = std::unexpected(std::string("Hostname not valid UTF-8"));
        }
        if (name) {
            std::replace(name->begin(), name->end(), ' ', '-');
            return std::move(*name);
        }
        ZLOG_WARN(kTarget, "Failed to get hostname, \"{}\", fallback to auto id", name.error());
    }
    return id_from_mac();
}

std::optional<std::string> id_from_mac() {
    auto address = macos_standin::network::first_nonzero_address();
    if (!address) {
        return std::nullopt;
    }
    const auto& b = *address;
    std::uint32_t n = (static_cast<std::uint32_t>(b[2] & 0x1F) << 24) | (static_cast<std::uint32_t>(b[3]) << 16) |
                      (static_cast<std::uint32_t>(b[4]) << 8) | static_cast<std::uint32_t>(b[5]);
    ZLOG_INFO(kTarget, "Generated id {}", n);
    return std::to_string(n);
}

KeyPair get_key_pair() {
    auto& cache = key_pair_cache();
    std::lock_guard guard(cache.lock);
    if (cache.pair) {
        return *cache.pair;
    }
    // The file, not CONFIG: the caller may hold CONFIG's lock.
    auto record = Config::load();
    KeyPair pair;
    if (!record.key_pair.secret_key.empty()) {
        pair = record.key_pair;
    } else {
        ZLOG_INFO(kTarget, "Generated new keypair for id: {}", record.id);
        [[maybe_unused]] int sodium_ready = sodium_init();
        Bytes pub(crypto_sign_PUBLICKEYBYTES);
        Bytes secret(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(pub.data(), secret.data());
        pair = KeyPair(std::move(secret), std::move(pub));
        auto& w = writers();
        {
            std::lock_guard wguard(w.mutex);
            ++w.running;
        }
        try {
            // Written on its own thread: it needs CONFIG's write lock, which
            // the caller may hold; the caller never waits for it.
            std::thread([to_store = pair] {
                with_config_write([&](Config& held) {
                    held.key_pair = to_store;
                    Config::store(held);
                });
                auto& ww = writers();
                std::lock_guard wguard(ww.mutex);
                --ww.running;
                ww.done.notify_all();
            }).detach();
        } catch (const std::system_error& e) {
            ZLOG_ERROR(kTarget, "Failed to start the thread that stores the new key pair: {}", e.what());
            std::lock_guard wguard(w.mutex);
            --w.running;
            w.done.notify_all();
        }
    }
    cache.pair = pair;
    return pair;
}

Config get_config() {
    return with_config_read([](const Config& r) { return r; });
}

bool set_config(Config record) {
    KeyPair installed;
    auto result = with_config_write([&](Config& held) -> std::optional<bool> {
        if (held == record) {
            return std::nullopt;
        }
        Config old = std::exchange(held, std::move(record));
        if (!Config::store(held)) {
            held = std::move(old);
            return false;
        }
        installed = held.key_pair;
        return true;
    });
    if (!result || !*result) {
        return false;
    }
    {
        auto& cache = key_pair_cache();
        std::lock_guard guard(cache.lock);
        if (cache.pair && !(*cache.pair == installed)) {
            cache.pair.reset();
            ZLOG_INFO(kTarget, "key pair cache invalidated");
        }
    }
    return *result;
}

std::string get_id() {
    auto id = with_config_read([](const Config& r) { return r.id; });
    if (!id.empty()) {
        return id;
    }
    auto generated = generate_id();
    if (!generated) {
        return {};
    }
    set_id(*generated);
    return *generated;
}

bool set_id(std::string id) {
    return with_config_write([&](Config& held) {
        return held.id == id || store_or_keep(held, held.id, std::move(id));
    });
}

bool get_key_confirmed() {
    return with_config_read([](const Config& r) { return r.key_confirmed; });
}

bool set_key_confirmed(bool value) {
    return with_config_write([&](Config& held) {
        if (held.key_confirmed == value) {
            return true;
        }
        auto old_keys = value ? held.keys_confirmed : std::exchange(held.keys_confirmed, {});
        if (store_or_keep(held, held.key_confirmed, value)) {
            return true;
        }
        held.keys_confirmed = std::move(old_keys);
        return false;
    });
}

}  // namespace zun_common::config

namespace zun_common::config {
KeyPairCache& key_pair_cache() {
    static KeyPairCache cache;
    return cache;
}
}  // namespace zun_common::config
