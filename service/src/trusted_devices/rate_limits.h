#pragma once

// One rate limiter per warning site of the module (30 s each), kept in one
// place so that tests can start every site afresh.

#include "log/rate_limiter.h"

namespace kestrova::trusted_devices::rate_limits {

inline constexpr auto kInterval = std::chrono::seconds(30);

zun_common::LogRateLimiter& invalid_expiration();
zun_common::LogRateLimiter& unreadable_grants();
zun_common::LogRateLimiter& lifetime_out_of_sync();
zun_common::LogRateLimiter& clear_without_scope();

}  // namespace kestrova::trusted_devices::rate_limits
