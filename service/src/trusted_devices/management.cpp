#include "trusted_devices/management.h"

#include <algorithm>
#include <vector>

#include "json/json_writer.h"
#include "log/log.h"
#include "trusted_devices/authority.h"
#include "trusted_devices/environment.h"
#include "trusted_devices/rate_limits.h"
#include "trusted_devices/storage.h"

namespace kestrova::trusted_devices::management {
namespace {

using Response = ipc::TrustedDeviceResponse;

constexpr const char* kTarget = "libkestrova::trusted_devices";

Response done() { return Response{Response::Done{}}; }

bool contains(const std::vector<ipc::Id32>& ids, const Digest& id) {
    bool found = false;
    for (const auto& candidate : ids) found = found || digests_equal(candidate, id);
    return found;
}

std::expected<Response, Error> list() {
    auto guard = storage::lock();
    if (!guard) return std::unexpected(guard.error());
    auto exist = storage::grants_exist();
    if (!exist) return std::unexpected(exist.error());
    if (!*exist) {
        return Response{Response::Devices{devices_text(Grants{}, 0)}};
    }
    auto scope = authority::authentication_scope();
    if (!scope) return std::unexpected(scope.error());
    auto grants = storage::load_for_management(scope->digest);
    if (!grants) return std::unexpected(grants.error());
    return Response{Response::Devices{devices_text(*grants, now_ms())}};
}

std::expected<Response, Error> clear() {
    auto guard = storage::lock();
    if (!guard) return std::unexpected(guard.error());
    auto exist = storage::grants_exist();
    if (!exist) return std::unexpected(exist.error());
    if (!*exist) {
        return done();
    }
    // Clearing must work even when the settings cannot be read: the set is
    // then left without a scope, which every later use treats as out of sync.
    std::optional<Digest> bound;
    if (auto scope = authority::authentication_scope()) {
        bound = scope->digest;
    } else if (auto count = rate_limits::clear_without_scope().check()) {
        ZLOG_WARN(kTarget, "{}",
                  zun_common::LogRateLimiter::with_count(
                      "Cannot read trusted-device authentication settings; revoking grants without an "
                      "authentication scope: " +
                          scope.error().with_causes(),
                      *count));
    }
    Grants cleared;
    if (auto reset = storage::reset_grants(cleared, bound); !reset) return std::unexpected(reset.error());
    if (auto stored = storage::store_grants(cleared); !stored) return std::unexpected(stored.error());
    return done();
}

std::expected<Response, Error> remove(const std::vector<ipc::Id32>& ids) {
    auto guard = storage::lock();
    if (!guard) return std::unexpected(guard.error());
    auto grants = storage::load_grants();
    if (!grants) return std::unexpected(grants.error());
    const auto before = grants->records.size();
    std::erase_if(grants->records, [&ids](const Record& r) { return contains(ids, record_id(r)); });
    if (grants->records.size() != before) {
        if (auto stored = storage::store_grants(*grants); !stored) return std::unexpected(stored.error());
    }
    return done();
}

std::expected<Response, Error> renew(const std::vector<ipc::Id32>& ids) {
    if (ids.empty()) {
        return std::unexpected(make_error(errors::kSelectDevice));
    }
    auto guard = storage::lock();
    if (!guard) return std::unexpected(guard.error());
    auto scope = authority::authentication_scope();
    if (!scope) return std::unexpected(scope.error());
    if (!scope->enabled || scope->two_factor.empty()) {
        return std::unexpected(make_error(errors::kNeedTwoFactor));
    }
    if (scope->expiration_days == 0) {
        return std::unexpected(make_error(errors::kNeverExpire));
    }
    auto grants = storage::load_for_management(scope->digest);
    if (!grants) return std::unexpected(grants.error());
    const std::int64_t now = now_ms();

    std::vector<Digest> active;
    active_records(*grants, now, [&active](const Record&, const Digest& id) { active.push_back(id); });
    for (const auto& id : ids) {
        if (!contains(active, id)) {
            return std::unexpected(make_error(errors::kExpiredOrRevoked));
        }
    }
    const std::int64_t expiry = days_after(now, scope->expiration_days);
    for (auto& r : grants->records) {
        if (contains(ids, record_id(r))) {
            r.info.expires_at = expiry;
        }
    }
    if (auto stored = storage::store_grants(*grants); !stored) return std::unexpected(stored.error());
    return done();
}

}  // namespace

void active_records(const Grants& grants, std::int64_t now,
                    const std::function<void(const Record&, const Digest&)>& visit) {
    std::vector<Digest> yielded;
    for (const auto& r : grants.records) {
        if (!is_active(r.info, now)) {
            continue;
        }
        const Digest id = record_id(r);
        bool seen = false;
        for (const auto& y : yielded) seen = seen || digests_equal(y, id);
        if (seen) {
            continue;
        }
        yielded.push_back(id);
        visit(r, id);
    }
}

std::string devices_text(const Grants& grants, std::int64_t now) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("devices");
    w.begin_array();
    active_records(grants, now, [&w](const Record& r, const Digest& id) {
        w.begin_object();
        w.key("expires_at");
        w.i64(r.info.expires_at.value_or(0));
        w.key("id");
        w.string(r.info.id);
        w.key("name");
        w.string(r.info.name);
        w.key("platform");
        w.string(r.info.platform);
        w.key("record_id");
        w.begin_array();
        for (auto b : id) w.u64(b);
        w.end_array();
        w.key("time");
        w.i64(r.info.time);
        w.end_object();
    });
    w.end_array();
    w.end_object();
    return out;
}

std::expected<ipc::TrustedDeviceResponse, Error> handle(const ipc::TrustedDeviceManagement& request) {
    using M = ipc::TrustedDeviceManagement;
    return std::visit(
        [](const auto& v) -> std::expected<Response, Error> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, M::List>) {
                return list();
            } else if constexpr (std::is_same_v<V, M::Clear>) {
                return clear();
            } else if constexpr (std::is_same_v<V, M::Remove>) {
                return remove(v.value);
            } else {
                return renew(v.value);
            }
        },
        request.value);
}

ipc::Result<ipc::TrustedDeviceResponse> to_answer(std::expected<ipc::TrustedDeviceResponse, Error> result) {
    ipc::Result<ipc::TrustedDeviceResponse> answer;
    if (result) {
        answer.value.emplace<0>(std::move(*result));
    } else {
        answer.value.emplace<1>(result.error().text());
    }
    return answer;
}

}  // namespace kestrova::trusted_devices::management
