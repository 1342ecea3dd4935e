#pragma once

// The automatic-update scheduler, the body of the "kestrova-auto-update" thread:
// waits out a failed update, then runs one check cycle after another, each
// deciding the wait before the next. Only one cycle runs at a time on the
// machine (an advisory lock), and none while a user has an active session.

#include <chrono>
#include <functional>
#include <string>

#include "clock/clock.h"
#include "common/update_metadata.h"
#include "updater/download.h"
#include "updater/error.h"

namespace kestrova::updater {

// Runs until the process ends.
void run_scheduler();

inline constexpr std::chrono::seconds kStartDelay{30};
inline constexpr std::chrono::seconds kFailureHold{1800};
inline constexpr std::chrono::seconds kSessionWait{600};
inline constexpr std::chrono::seconds kRetryWait{1800};
inline constexpr std::chrono::seconds kIdleWait{86400};
inline constexpr std::chrono::seconds kStaleAge{1800};
// Whole-program tests shorten the start delay (seconds); read only inside a sandbox.
inline constexpr const char* kStartDelayVariable = "KESTROVA_UPDATE_START_DELAY";

inline constexpr const char* kFailureMarker = "/var/root/.kestrovaupdate_failed";
inline constexpr const char* kLockPath = "/var/run/kestrova-update.lock";
inline constexpr const char* kStockAppName = "Kestrova";

// What a cycle calls; the defaults are the real steps.
struct SchedulerSteps {
    std::function<bool()> no_active_sessions;
    std::function<Result<void>()> check_software_update;
    std::function<std::string()> latest_release_url;
    std::function<Result<common::VerifiedArtifact>(const std::string&, const common::ArtifactSelector&)>
        fetch_signed_artifact;
    std::function<Result<DownloadedUpdate>(const common::VerifiedArtifact&)> download_verified_update;
    std::function<Result<void>(const std::string&, const std::string&)> install_update;

    static SchedulerSteps real();
};

class Scheduler {
public:
    Scheduler(zun_common::clock::Clock& clock, SchedulerSteps steps);

    // The start delay and the failure marker.
    void start_up();
    // One check cycle; gives the wait before the next.
    std::chrono::seconds run_cycle();
    // Removes leftover private directories of earlier cycles from /tmp.
    void clean_stale_directories();

private:
    Result<int> take_lock();
    // Everything after the lock; gives the wait before the next cycle.
    Result<std::chrono::seconds> locked_cycle();

    zun_common::clock::Clock& clock_;
    SchedulerSteps steps_;
};

}  // namespace kestrova::updater
