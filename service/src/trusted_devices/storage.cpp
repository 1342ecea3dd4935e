#include "trusted_devices/storage.h"

#include <sodium.h>

#include "config/config2.h"
#include "log/log.h"
#include "password_security/password_security.h"
#include "trusted_devices/authority.h"
#include "trusted_devices/environment.h"
#include "trusted_devices/policy.h"
#include "trusted_devices/rate_limits.h"

namespace kestrova::trusted_devices::storage {
namespace {

namespace zc = zun_common::config;
namespace ps = zun_common::password_security;

constexpr const char* kStorageTarget = "libkestrova::trusted_devices::storage";

Error store_error(std::string text) { return Error(std::move(text)); }

std::expected<void, Error> write_fields(std::string legacy, std::optional<std::string> grants) {
    zc::Config2 wanted;
    wanted.trusted_devices = std::move(legacy);
    if (grants) {
        wanted.trusted_devices_v2 = zc::TomlValue(std::move(*grants));
    }
    auto stored = zc::store_trusted_device_fields(wanted);
    if (!stored) {
        return std::unexpected(store_error(stored.error()));
    }
    return {};
}

// Steps of decoding the stored text; each failure names its fixed text.
std::expected<Grants, Error> decode_grants(std::string_view stored) {
    if (stored.size() == 1 || !stored.starts_with("00")) {
        return std::unexpected(make_error(errors::kInvalidEncrypted));
    }
    auto sealed = ps::base64_decode(stored.substr(2));
    if (!sealed) {
        return std::unexpected(make_error(errors::kInvalidEncrypted));
    }
    auto plain = ps::symmetric_crypt(*sealed, false);
    if (!plain) {
        return std::unexpected(make_error(errors::kCannotDecrypt));
    }
    auto grants = read_grants(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
    sodium_memzero(plain->data(), plain->size());
    if (!grants) {
        return std::unexpected(make_error(errors::kInvalidGrants));
    }
    return std::move(*grants);
}

void clamp_to_lifetime(Grants& grants, std::uint32_t days, std::int64_t now) {
    const std::int64_t cap = days_after(now, days);
    for (auto& r : grants.records) {
        auto& expiry = r.info.expires_at;
        if (!expiry) {
            continue;
        }
        if (days == 0) {
            if (*expiry != 0) *expiry = 0;
        } else if (*expiry == 0 || *expiry > cap) {
            *expiry = cap;
        }
    }
}

}  // namespace

std::expected<void, Error> store_grants(const Grants& grants) {
    std::string text = write_grants(grants);
    auto sealed = ps::symmetric_crypt(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), true);
    sodium_memzero(text.data(), text.size());
    if (!sealed) {
        return std::unexpected(make_error(errors::kCannotEncrypt));
    }
    return write_fields(std::string(), "00" + ps::base64_encode(*sealed));
}

std::expected<void, Error> reset_grants(Grants& grants, const std::optional<Digest>& scope) {
    Digest generation{};
    if (!random_source().fill(generation)) {
        return std::unexpected(make_error(errors::kNoRandom));
    }
    grants.generation = generation;
    grants.records.clear();
    grants.scope = scope;
    return {};
}

std::expected<Grants, Error> load_grants() {
    auto fields = zc::read_trusted_device_fields();
    if (!fields) {
        return std::unexpected(store_error(fields.error()));
    }
    const auto& [stored, legacy_text] = *fields;

    Grants grants;
    const bool had_set = !stored.empty();
    if (had_set) {
        auto decoded = decode_grants(stored);
        if (!decoded) {
            if (auto count = rate_limits::unreadable_grants().check()) {
                ZLOG_WARN(kStorageTarget, "{}",
                          zun_common::LogRateLimiter::with_count(
                              "Revoking unreadable trusted-device grants: " + decoded.error().text(), *count));
            }
            if (auto cleared = write_fields(std::string(), std::nullopt); !cleared) {
                return std::unexpected(cleared.error());
            }
            return Grants{};
        }
        grants = std::move(*decoded);
    }
    if (legacy_text.empty()) {
        return grants;
    }

    // Legacy import, once: whatever happens below, a successful store empties the field.
    auto scope = authority::authentication_scope();
    if (!scope) {
        return std::unexpected(scope.error());
    }
    if (!had_set) {
        if (auto reset = reset_grants(grants, scope->digest); !reset) {
            return std::unexpected(reset.error());
        }
    }
    if (!grants.scope || !digests_equal(*grants.scope, scope->digest)) {
        // Devices trusted under other settings are dropped with the field.
        if (auto written = store_grants(grants); !written) {
            return std::unexpected(written.error());
        }
        return grants;
    }
    auto opened = ps::decrypt_stored_value(legacy_text, "00");
    if (!opened.decrypted) {
        return std::unexpected(make_error(errors::kCannotDecryptLegacy));
    }
    auto devices = read_legacy_devices(opened.text);
    sodium_memzero(opened.text.data(), opened.text.size());
    if (!devices) {
        return std::unexpected(make_error(errors::kInvalidLegacy));
    }

    const std::int64_t now = now_ms();
    std::vector<Digest> known;
    known.reserve(grants.records.size() + devices->size());
    for (const auto& r : grants.records) known.push_back(record_id(r));
    for (const auto& device : *devices) {
        auto verifier = legacy_verifier(device.hwid, device.info);
        if (!verifier || device.info.time > now) {
            continue;
        }
        const std::int64_t expiry = device.info.expires_at.value_or(saturating_add(device.info.time, kLegacyLifetimeMs));
        if (expiry != 0 && expiry <= now) {
            continue;
        }
        const Digest id = sha256(*verifier);
        bool seen = false;
        for (const auto& k : known) seen = seen || digests_equal(k, id);
        if (seen) {
            continue;
        }
        known.push_back(id);
        Record record;
        record.verifier = *verifier;
        record.info = device.info;
        record.info.expires_at = expiry;
        record.legacy = true;
        grants.records.push_back(std::move(record));
    }
    policy::prune(grants, now);
    clamp_to_lifetime(grants, scope->expiration_days, now);
    if (auto written = store_grants(grants); !written) {
        return std::unexpected(written.error());
    }
    return grants;
}

std::expected<bool, Error> grants_exist() {
    auto has = zc::has_trusted_device_grants();
    if (!has) {
        return std::unexpected(store_error(has.error()));
    }
    if (*has) {
        return true;
    }
    auto fields = zc::read_trusted_device_fields();
    if (!fields) {
        return std::unexpected(store_error(fields.error()));
    }
    return !fields->second.empty();
}

std::expected<Grants, Error> load_for_management(const Digest& scope) {
    auto grants = load_grants();
    if (!grants) {
        return grants;
    }
    auto has = zc::has_trusted_device_grants();
    if (!has) {
        return std::unexpected(store_error(has.error()));
    }
    if (!*has) {
        auto fields = zc::read_trusted_device_fields();
        if (!fields) {
            return std::unexpected(store_error(fields.error()));
        }
        if (fields->second.empty()) {
            if (auto reset = reset_grants(*grants, scope); !reset) {
                return std::unexpected(reset.error());
            }
            if (auto written = store_grants(*grants); !written) {
                return std::unexpected(written.error());
            }
        }
    }
    if (!grants->scope || !digests_equal(*grants->scope, scope)) {
        return std::unexpected(make_error(errors::kGrantsOutOfSync));
    }
    if (policy::prune(*grants, now_ms())) {
        if (auto written = store_grants(*grants); !written) {
            return std::unexpected(written.error());
        }
    }
    return grants;
}

}  // namespace kestrova::trusted_devices::storage
