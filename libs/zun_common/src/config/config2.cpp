#include "config/config2.h"

#include "config/app_paths.h"
#include "config/record_toml.h"
#include "config/runtime.h"
#include "config/secrets.h"
#include "log/log.h"
#include "log/rate_limiter.h"
#include "password_security/password_security.h"

namespace zun_common::config {
namespace {

constexpr const char* kTarget = "zun_common::config";
using namespace std::chrono_literals;

LogRateLimiter& invalid_file_limiter() {
    static LogRateLimiter limiter(30s, &store_clock);
    return limiter;
}
LogRateLimiter& unreadable_file_limiter() {
    static LogRateLimiter limiter(30s, &store_clock);
    return limiter;
}
LogRateLimiter& invalid_grants_limiter() {
    static LogRateLimiter limiter(30s, &store_clock);
    return limiter;
}

bool is_non_string(const std::optional<TomlValue>& value) { return value && !value->is_string(); }

struct Carried {
    std::string trusted_devices;
    std::optional<TomlValue> trusted_devices_v2;
    std::string socks_password;  // as stored (sealed)
    std::string unlock_pin;      // as stored (sealed)
};

Carried carried_of(const Config2& file) {
    return Carried{file.trusted_devices, file.trusted_devices_v2, file.socks ? file.socks->password : std::string(),
                   file.unlock_pin};
}

// `into = from`, keeping the nodes and string buffers of the options both
// have: a store mostly writes the options it wrote last time again.
void assign_options(std::map<std::string, std::string>& into, const std::map<std::string, std::string>& from) {
    auto at = into.begin();
    for (const auto& option : from) {
        int order = 1;
        while (at != into.end() && (order = at->first.compare(option.first)) < 0) at = into.erase(at);
        if (order == 0) {
            at->second = option.second;
            ++at;
        } else {
            into.emplace_hint(at, option);
        }
    }
    into.erase(at, into.end());
}

void assign_reusing(Config2& into, const Config2& from) {
    // A field added to the record fails to compile here until it is assigned.
    const auto& [rendezvous_server, nat_type, serial, unlock_pin, trusted_devices, trusted_devices_v2, socks,
                 options] = from;
    into.rendezvous_server = rendezvous_server;
    into.nat_type = nat_type;
    into.serial = serial;
    into.unlock_pin = unlock_pin;
    into.trusted_devices = trusted_devices;
    into.trusted_devices_v2 = trusted_devices_v2;
    into.socks = socks;
    assign_options(into.options, options);
}

}  // namespace

Config2 Config2::load() {
    auto path = config_file_path("2");
    Config2 record;
    if (auto loaded = load_config2_path(path)) {
        record = std::move(*loaded);
    } else if (!loaded.error().is_not_found()) {
        ZLOG_ERROR(kTarget, "Failed to load config '{}': {}", path.string(), loaded.error().text());
    }
    bool store_again = false;
    if (record.socks) {
        auto password = password_security::decrypt_stored_value(record.socks->password, "00");
        record.socks->password = std::move(password.text);
        store_again = store_again || password.store_again;
    }
    auto pin = password_security::decrypt_stored_value(record.unlock_pin, "00");
    record.unlock_pin = std::move(pin.text);
    store_again = store_again || pin.store_again;
    if (store_again) {
        Config2::store(record);
    }
    return record;
}

bool Config2::store(const Config2& record) {
    auto path = config_file_path("2");
    // What the file holds of the fields a store carries over or compares.
    Carried on_disk;
    if (auto loaded = load_config2_shared(path)) {
        on_disk = carried_of(**loaded);
    } else if (loaded.error().is_not_found()) {
        // First store: nothing to carry over.
    } else if (loaded.error().kind() == ConfigFileError::Kind::bad_toml || loaded.error().is_invalid_data()) {
        if (auto n = invalid_file_limiter().check()) {
            ZLOG_WARN(kTarget, "{}",
                      LogRateLimiter::with_count(
                          "Invalid configuration file; saving settings without trust credentials", *n));
        }
    } else {
        if (auto n = unreadable_file_limiter().check()) {
            ZLOG_ERROR(kTarget, "{}",
                       LogRateLimiter::with_count("Failed to read config2; skipping save: " + loaded.error().text(), *n));
        }
        return false;
    }
    // Taken only now that no pointer of this store holds the kept record.
    auto next = config2_for_rewrite();
    assign_reusing(*next, record);
    next->trusted_devices = std::move(on_disk.trusted_devices);
    next->trusted_devices_v2 = std::move(on_disk.trusted_devices_v2);
    if (is_non_string(next->trusted_devices_v2)) {
        if (auto n = invalid_grants_limiter().check()) {
            ZLOG_WARN(kTarget, "{}",
                      LogRateLimiter::with_count(
                          "Invalid trusted-device grants field; saving settings without V2 trust credentials", *n));
        }
        next->trusted_devices_v2.reset();
    }
    if (next->socks) {
        next->socks->password = encrypt_for_store(next->socks->password, on_disk.socks_password);
    }
    next->unlock_pin = encrypt_for_store(next->unlock_pin, on_disk.unlock_pin);
    auto stored = store_config2_path(path, std::move(next));
    if (!stored) {
        ZLOG_ERROR(kTarget, "Failed to store 2 config: {}", stored.error().text());
        return false;
    }
    return true;
}

std::expected<Config2, std::string> load_config2_from(const std::filesystem::path& path) {
    auto loaded = load_config2_path(path);
    if (loaded) {
        return std::move(*loaded);
    }
    if (loaded.error().is_not_found()) {
        return Config2{};
    }
    if (loaded.error().kind() == ConfigFileError::Kind::bad_toml) {
        return std::unexpected(std::string(kInvalidConfigurationFile));
    }
    return std::unexpected(loaded.error().text());
}

bool set_config2(Config2 record) {
    return with_config2_write([&](Config2& held) {
        if (held == record) {
            return false;
        }
        Config2 old = std::exchange(held, std::move(record));
        if (Config2::store(held)) {
            return true;
        }
        held = std::move(old);
        return false;
    });
}

Config2 get_config2() {
    return with_config2_read([](const Config2& r) { return r; });
}

std::expected<std::pair<std::string, std::string>, std::string> read_trusted_device_fields() {
    return with_config2_read([](const Config2&) -> std::expected<std::pair<std::string, std::string>, std::string> {
        auto file = load_config2_from(config_file_path("2"));
        if (!file) {
            return std::unexpected(file.error());
        }
        if (is_non_string(file->trusted_devices_v2)) {
            return std::unexpected(std::string(kInvalidGrantsField));
        }
        std::string v2 = file->trusted_devices_v2 ? *file->trusted_devices_v2->as_string() : std::string();
        return std::pair{std::move(v2), std::move(file->trusted_devices)};
    });
}

std::expected<bool, std::string> has_trusted_device_grants() {
    return with_config2_read([](const Config2&) -> std::expected<bool, std::string> {
        auto file = load_config2_from(config_file_path("2"));
        if (!file) {
            return std::unexpected(file.error());
        }
        const auto& v2 = file->trusted_devices_v2;
        if (!v2) {
            return false;
        }
        const std::string* text = v2->as_string();
        return text == nullptr || !text->empty();
    });
}

std::expected<void, std::string> store_trusted_device_fields(const Config2& wanted) {
    if (is_non_string(wanted.trusted_devices_v2)) {
        return std::unexpected(std::string(kInvalidGrantsField));
    }
    return with_config2_write([&](Config2& held) -> std::expected<void, std::string> {
        auto path = config_file_path("2");
        auto file = load_config2_from(path);
        if (!file) {
            return std::unexpected(file.error());
        }
        if (file->trusted_devices != wanted.trusted_devices || file->trusted_devices_v2 != wanted.trusted_devices_v2) {
            file->trusted_devices = wanted.trusted_devices;
            file->trusted_devices_v2 = wanted.trusted_devices_v2;
            if (auto stored = store_path(path, *file); !stored) {
                return std::unexpected(stored.error().text());
            }
        }
        held.trusted_devices = file->trusted_devices;
        held.trusted_devices_v2 = file->trusted_devices_v2;
        return {};
    });
}

namespace detail {
Config2Holder& config2_holder() {
    static Config2Holder holder([] { return Config2::load(); });
    return holder;
}
}  // namespace detail

}  // namespace zun_common::config
