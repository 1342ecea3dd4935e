#include "trusted_devices/rate_limits.h"

#include "trusted_devices/environment.h"
#include "trusted_devices/policy.h"

namespace kestrova::trusted_devices {

namespace rate_limits {

#define KESTROVA_TD_LIMITER(name)                                      \
    zun_common::LogRateLimiter& name() {                               \
        static zun_common::LogRateLimiter limiter(kInterval, &clock);  \
        return limiter;                                                \
    }

KESTROVA_TD_LIMITER(invalid_expiration)
KESTROVA_TD_LIMITER(unreadable_grants)
KESTROVA_TD_LIMITER(lifetime_out_of_sync)
KESTROVA_TD_LIMITER(clear_without_scope)

#undef KESTROVA_TD_LIMITER

}  // namespace rate_limits

namespace testing {
void reset_rate_limiters() {
    rate_limits::invalid_expiration().reset();
    rate_limits::unreadable_grants().reset();
    rate_limits::lifetime_out_of_sync().reset();
    rate_limits::clear_without_scope().reset();
}
}  // namespace testing

}  // namespace kestrova::trusted_devices
