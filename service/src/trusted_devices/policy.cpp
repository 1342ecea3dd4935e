#include "trusted_devices/policy.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "config/settings.h"
#include "log/log.h"
#include "trusted_devices/environment.h"
#include "trusted_devices/rate_limits.h"

namespace kestrova::trusted_devices {
namespace {

constexpr const char* kPolicyTarget = "libkestrova::trusted_devices::policy";
constexpr std::array<std::string_view, 2> kWatchedOptions = {"2fa", "enable-trusted-devices"};

}  // namespace

namespace config {

OptionMap trust_options(OptionMap stored) {
    namespace zc = zun_common::config;
    OptionMap out;
    for (auto& [k, v] : zc::copy_settings(zc::SettingsTable::default_settings)) out.insert_or_assign(k, v);
    for (auto& [k, v] : stored) out.insert_or_assign(k, std::move(v));
    for (auto& [k, v] : zc::copy_settings(zc::SettingsTable::override_settings)) out.insert_or_assign(k, v);
    return out;
}

}  // namespace config

namespace policy {

bool trust_options_changed(const OptionMap& before, const OptionMap& after) {
    for (auto key : kWatchedOptions) {
        auto b = before.find(std::string(key));
        auto a = after.find(std::string(key));
        if ((b == before.end()) != (a == after.end())) {
            return true;
        }
        if (b != before.end() && b->second != a->second) {
            return true;
        }
    }
    return false;
}

std::uint32_t expiration_days(const OptionMap& effective) {
    auto it = effective.find("trusted-device-expiration-days");
    if (it == effective.end() || it->second.empty()) {
        return kDefaultExpirationDays;
    }
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 5> kValid = {
        {{"0", 0}, {"1", 1}, {"7", 7}, {"30", 30}, {"90", 90}}};
    for (auto [text, days] : kValid) {
        if (it->second == text) {
            return days;
        }
    }
    if (auto count = rate_limits::invalid_expiration().check()) {
        ZLOG_WARN(kPolicyTarget, "{}",
                  zun_common::LogRateLimiter::with_count(
                      "Invalid trusted-device expiration period; using the default of " +
                          std::to_string(kDefaultExpirationDays) + " days",
                      *count));
    }
    return kDefaultExpirationDays;
}

bool prune(Grants& grants, std::int64_t now) {
    auto& records = grants.records;
    const auto before = records.size();
    std::erase_if(records, [now](const Record& r) { return !is_active(r.info, now); });
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.info.time < b.info.time; });
    auto current = static_cast<std::size_t>(std::count_if(records.begin(), records.end(),
                                                           [](const Record& r) { return !r.legacy; }));
    if (current > kMaxGrants) {
        std::size_t excess = current - kMaxGrants;
        std::erase_if(records, [&excess](const Record& r) {
            if (excess > 0 && !r.legacy) {
                --excess;
                return true;
            }
            return false;
        });
    }
    return records.size() != before;
}

bool apply_expiration_days(Grants& grants, std::uint32_t days, std::int64_t now) {
    bool changed = prune(grants, now);
    const std::int64_t limit = days == 0 ? 0 : days_after(now, days);
    for (auto& r : grants.records) {
        auto& expiry = r.info.expires_at;
        if (!expiry) {
            continue;
        }
        std::int64_t wanted = *expiry;
        if (days == 0) {
            wanted = 0;
        } else if (*expiry == 0 || *expiry >= limit) {
            wanted = limit;
        }
        if (wanted != *expiry) {
            *expiry = wanted;
            changed = true;
        }
    }
    return changed;
}

}  // namespace policy

}  // namespace kestrova::trusted_devices
