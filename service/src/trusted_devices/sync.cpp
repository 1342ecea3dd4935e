#include "trusted_devices/sync.h"

#include <utility>

#include "config/config2.h"
#include "config/main_config.h"
#include "config/options.h"
#include "config/permanent_password.h"
#include "log/log.h"
#include "trusted_devices/authority.h"
#include "trusted_devices/environment.h"
#include "trusted_devices/rate_limits.h"
#include "trusted_devices/storage.h"

namespace kestrova::trusted_devices {
namespace {

namespace zc = zun_common::config;

constexpr const char* kPolicyTarget = "libkestrova::trusted_devices::policy";

// With `check_scope`, a write may go ahead only while the scope can be
// computed: grants bound to settings that cannot be read must not outlive a
// change of those settings unnoticed.
std::expected<void, Error> scope_precheck() {
    auto guard = storage::lock();
    if (!guard) {
        return std::unexpected(guard.error());
    }
    auto exist = storage::grants_exist();
    guard->release();
    if (!exist) {
        return std::unexpected(exist.error());
    }
    if (*exist) {
        if (auto scope = authority::authentication_scope(); !scope) {
            return std::unexpected(scope.error());
        }
    }
    return {};
}

Error revoked_without_scope(Error error) {
    ZLOG_WARN(kPolicyTarget, "Trusted-device grants were revoked and stay without an authentication scope: {}",
              error.with_causes());
    return error;
}

// Revokes every grant, applies the write, and binds the emptied set to the
// scope of the new settings. A failure after the revoke keeps the grants revoked.
template <typename Apply>
auto revoke_and_rebind(Apply&& apply) -> std::expected<decltype(apply()), Error> {
    auto guard = storage::lock();
    if (!guard) {
        return std::unexpected(guard.error());
    }
    auto exist = storage::grants_exist();
    if (!exist) {
        return std::unexpected(exist.error());
    }
    if (!*exist) {
        return apply();
    }
    Grants revoked;
    if (auto reset = storage::reset_grants(revoked, std::nullopt); !reset) {
        return std::unexpected(reset.error());
    }
    if (auto stored = storage::store_grants(revoked); !stored) {
        return std::unexpected(stored.error());
    }
    auto result = apply();
    auto scope = authority::authentication_scope();
    if (!scope) {
        return std::unexpected(revoked_without_scope(scope.error()));
    }
    Grants bound;
    if (auto reset = storage::reset_grants(bound, scope->digest); !reset) {
        return std::unexpected(revoked_without_scope(reset.error()));
    }
    if (auto stored = storage::store_grants(bound); !stored) {
        return std::unexpected(revoked_without_scope(stored.error()));
    }
    return result;
}

}  // namespace

std::expected<void, Error> sync_config(zc::Config config, zc::Config2 config2) {
    auto guard = storage::lock();
    if (!guard) {
        return std::unexpected(guard.error());
    }
    // A record whose file could not be written is not in force (the store
    // keeps the running one): the sync's grants, made for its settings, would
    // then not match what runs, as when the two were out of sync.
    const zc::Config wanted = config;
    const bool main_held = zc::set_config(std::move(config)) || zc::get_config() == wanted;
    const bool second_held = zc::set_config2(config2) || zc::get_config2() == config2;
    std::expected<authority::AuthenticationScope, Error> scope =
        std::unexpected(make_error(errors::kSettingsOutOfSync));
    if (main_held && second_held) {
        scope = authority::authentication_scope();
    }
    if (!scope) {
        ZLOG_WARN(kPolicyTarget, "The trusted-device grants of the configuration sync were not stored: {}",
                  scope.error().with_causes());
        return std::unexpected(scope.error());
    }
    if (auto stored = zc::store_trusted_device_fields(config2); !stored) {
        return std::unexpected(Error(stored.error()));
    }
    return {};
}

namespace policy {

std::expected<void, Error> apply_options(OptionMap options, bool check_scope) {
    if (check_scope) {
        if (auto ok = scope_precheck(); !ok) {
            return std::unexpected(ok.error());
        }
    }
    // Whether the file took the map: one it refused is not in force, and the
    // write must not be answered as done.
    auto apply = [&options] { return zc::set_options(options); };
    auto in_force = [](bool held) -> std::expected<void, Error> {
        if (!held) {
            return std::unexpected(make_error(errors::kOptionsNotStored));
        }
        return {};
    };
    const auto current = zc::get_options();
    const auto next = config::trust_options(options);
    if (trust_options_changed(current, next)) {
        auto done = revoke_and_rebind(apply);
        if (!done) {
            return std::unexpected(done.error());
        }
        return in_force(*done);
    }

    const auto days = expiration_days(next);
    if (expiration_days(current) == days) {
        return in_force(apply());
    }
    auto guard = storage::lock();
    if (!guard) {
        return std::unexpected(guard.error());
    }
    auto exist = storage::grants_exist();
    if (!exist) {
        return std::unexpected(exist.error());
    }
    if (!*exist) {
        return in_force(apply());
    }
    const std::int64_t now = now_ms();
    auto scope = authority::authentication_scope();
    if (!scope) {
        return std::unexpected(scope.error());
    }
    auto grants = storage::load_grants();
    if (!grants) {
        return std::unexpected(grants.error());
    }
    if (grants->scope && digests_equal(*grants->scope, scope->digest)) {
        apply_expiration_days(*grants, days, now);
        if (auto stored = storage::store_grants(*grants); !stored) {
            return std::unexpected(stored.error());
        }
    } else if (auto count = rate_limits::lifetime_out_of_sync().check()) {
        ZLOG_WARN(kPolicyTarget, "{}",
                  zun_common::LogRateLimiter::with_count(
                      "Trusted-device grants remain out of sync; applying options without changing those grants",
                      *count));
    }
    return in_force(apply());
}

std::expected<bool, Error> apply_permanent_password(std::string password, bool check_scope) {
    if (check_scope) {
        if (auto ok = scope_precheck(); !ok) {
            return std::unexpected(ok.error());
        }
    }
    auto apply = [&password] { return zc::set_permanent_password(password); };
    if (!authority::permanent_password_changes(password)) {
        return apply();
    }
    return revoke_and_rebind(apply);
}

std::expected<bool, Error> apply_salt(std::string salt, bool check_scope) {
    if (check_scope) {
        if (auto ok = scope_precheck(); !ok) {
            return std::unexpected(ok.error());
        }
    }
    auto apply = [&salt] { return zc::set_salt(salt); };
    if (zc::get_permanent_password_storage().second == salt) {
        return apply();
    }
    return revoke_and_rebind(apply);
}

}  // namespace policy

namespace config {

common::Task<std::expected<void, Error>> set_options(OptionMap options) {
    const bool check_scope = policy::trust_options_changed(zun_common::config::get_options(), trust_options(options));
    // A named work object: temporaries inside a co_await expression are not
    // safe with every compiler we build with.
    auto work = [moved = std::move(options), check_scope]() mutable {
        return policy::apply_options(std::move(moved), check_scope);
    };
    auto result = co_await common::spawn_blocking(std::move(work));
    co_return result;
}

}  // namespace config

}  // namespace kestrova::trusted_devices
