#pragma once

namespace kestrova::updater {

inline constexpr const char* kTarget = "libkestrova::updater";

// True when no user of the machine has an active connection. False when one
// has, or when that cannot be determined (logged at warn here). Blocks; runs
// its own run time for the one call.
bool no_active_sessions();

}  // namespace kestrova::updater

#include <functional>

namespace kestrova::updater::testing {
// Replaces the question to the users' server processes (empty: the real one).
void set_no_active_sessions(std::function<bool()> answer);
}  // namespace kestrova::updater::testing
