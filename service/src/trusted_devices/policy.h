#pragma once

// The options that govern trust, and the pure rules on grant sets: which
// grants stay (prune) and how a new lifetime changes their expiries.

#include <cstdint>
#include <map>
#include <string>

#include "trusted_devices/records.h"

namespace kestrova::trusted_devices {

using OptionMap = std::map<std::string, std::string>;

namespace config {
// The effective option map of a stored map: the default settings, overlaid by
// `stored`, overlaid by the override settings.
OptionMap trust_options(OptionMap stored);
}  // namespace config

namespace policy {

inline constexpr std::uint32_t kDefaultExpirationDays = 90;

// True when "2fa" or "enable-trusted-devices" differs: present on one side
// only, or different bytes. Both maps are effective maps.
bool trust_options_changed(const OptionMap& before, const OptionMap& after);

// The grant lifetime in days from "trusted-device-expiration-days" (0 never
// expires). Anything but "0", "1", "7", "30", "90" or nothing gives 90 and a
// rate-limited warning.
std::uint32_t expiration_days(const OptionMap& effective);

// Drops inactive grants, sorts the rest by time (stable) and keeps at most
// 128 that are not legacy, the newest. True when the number of grants changed.
bool prune(Grants& grants, std::int64_t now);

// Prunes, then caps every expiry at now + days (days 0: every non-zero expiry
// becomes 0). Never extends an expiry. True when anything changed.
bool apply_expiration_days(Grants& grants, std::uint32_t days, std::int64_t now);

}  // namespace policy

namespace testing {
// Fresh state for every rate-limited warning of this module.
void reset_rate_limiters();
}  // namespace testing

}  // namespace kestrova::trusted_devices
