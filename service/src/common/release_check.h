#pragma once

// Whether a release newer than this build exists. The finding is left in
// the process-wide cell LATEST_RELEASE_URL (the release's URL, or empty),
// which the update scheduler reads right after a successful check.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "common/runtime.h"
#include "updater/error.h"

namespace kestrova::common {

// "https://" + the release-information host + "/version/latest".
std::string release_check_url();

// Each attempt (and the one retry) gets this long, so a silent server cannot
// hold the update lock for good.
inline constexpr std::chrono::seconds kReleaseCheckAttemptLimit{30};

// The compact JSON body: os, os_version, arch, device_id, typ.
std::string release_check_request_body();

// Asks the endpoint, checks the reply's release URL and id and compares its
// version with this build's; always writes LATEST_RELEASE_URL.
Task<updater::Result<void>> check_software_update();
// The same on a run time of its own, on the calling thread.
updater::Result<void> check_software_update_blocking();

std::string latest_release_url();
void clear_latest_release_url();

// The process-wide table of global event streams by window role. Nothing in
// the daemon registers one, so its events are dropped; true when a stream
// took the text.
bool publish_global_event(std::string_view role, std::string_view json_text);
// Registers (or, with an empty function, removes) the stream of a role.
void register_global_event_stream(std::string role, std::function<bool(const std::string&)> stream);

}  // namespace kestrova::common
