// Display blackout: switching on and off, restoring saved tables, display
// reconfiguration, the blackout monitor and the deferred shutdown.

#include "privacy/mac_blackout.h"

#include <chrono>
#include <cstring>

#include "core_foundation/absolute_time.h"
#include "dispatch/main_queue.h"
#include "privacy/blackout_internal.h"
#include "system_log/nslog.h"

namespace privacy {

using namespace macos_standin::core_graphics;
using macos_standin::core_foundation::CFAbsoluteTimeGetCurrent;
using macos_standin::dispatch::dispatch_after_f;
using macos_standin::dispatch::dispatch_async;
using macos_standin::dispatch::dispatch_async_f;
using macos_standin::dispatch::dispatch_sync;
using macos_standin::dispatch::NSThreadIsMainThread;
using macos_standin::system_log::NSLog;

std::mutex BlackoutMutex;
BlackoutState g_blackout;

namespace {

constexpr auto kMonitorInterval = std::chrono::milliseconds(200);
constexpr std::uint64_t kMonitorPeriodMs = 5000;
constexpr float kVisibleSample = 0.01f;

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(CFAbsoluteTimeGetCurrent() * 1000.0);
}

std::vector<CGDirectDisplayID> online_displays() {
    std::uint32_t count = 0;
    if (CGGetOnlineDisplayList(0, nullptr, &count) != kCGErrorSuccess || count == 0) return {};
    std::vector<CGDirectDisplayID> ids(count);
    if (CGGetOnlineDisplayList(count, ids.data(), &count) != kCGErrorSuccess) return {};
    ids.resize(count);
    return ids;
}

struct Read {
    CGError error = kCGErrorSuccess;
    std::uint32_t samples = 0;
    std::vector<float> red, green, blue;
};

Read read_tables(CGDirectDisplayID display, std::uint32_t capacity) {
    Read r;
    r.red.assign(capacity, 0.0f);
    r.green.assign(capacity, 0.0f);
    r.blue.assign(capacity, 0.0f);
    r.error = CGGetDisplayTransferByTable(display, capacity, r.red.data(), r.green.data(), r.blue.data(), &r.samples);
    return r;
}

// Saves the tables of `read` under `uuid`, red then green then blue.
void save(const std::string& uuid, const Read& read) {
    const std::size_t n = read.samples;
    std::vector<float> all;
    all.reserve(3 * n);
    all.insert(all.end(), read.red.begin(), read.red.begin() + static_cast<std::ptrdiff_t>(n));
    all.insert(all.end(), read.green.begin(), read.green.begin() + static_cast<std::ptrdiff_t>(n));
    all.insert(all.end(), read.blue.begin(), read.blue.begin() + static_cast<std::ptrdiff_t>(n));
    g_blackout.saved_gamma[uuid] = std::move(all);
}

CGError load_zero(CGDirectDisplayID display, std::uint32_t capacity) {
    const std::vector<float> zero(capacity, 0.0f);
    return CGSetDisplayTransferByTable(display, capacity, zero.data(), zero.data(), zero.data());
}

// The rule that keeps main-thread code from waiting on the mutex while a
// thread that holds it waits for the main queue: on the main thread only try
// it. Elsewhere wait for it.
std::unique_lock<std::mutex> lock_blackout() {
    if (NSThreadIsMainThread()) return std::unique_lock(BlackoutMutex, std::try_to_lock);
    return std::unique_lock(BlackoutMutex);
}

bool ApplyBlackoutToDisplay(CGDirectDisplayID display);
bool RestoreSavedGamma();
void StartBlackoutMonitor(const char* reason);
void RequestPrivacyModeShutdown(const char* reason);
void BlackoutMonitorTick(void*);
void DeferredPrivacyModeShutdown(void*);

// Undoes a switch-on after the tap was created.
void roll_back(bool with_lines) {
    CGDisplayRemoveReconfigurationCallback(DisplayReconfigurationCallback, nullptr);
    RemoveEventTap();
    if (!RestoreSavedGamma()) {
        if (with_lines) {
            NSLog("Some displays failed to restore gamma during cleanup, using CGDisplayRestoreColorSyncSettings as "
                  "fallback");
        }
        CGDisplayRestoreColorSyncSettings();
    }
    g_blackout.saved_gamma.clear();
}

bool switch_on() {
    if (g_blackout.active) return true;
    bool tapped = false;
    if (NSThreadIsMainThread()) {
        tapped = CreateEventTap();
    } else {
        dispatch_sync([&tapped] { tapped = CreateEventTap(); });
    }
    if (!tapped) return false;
    CGDisplayRegisterReconfigurationCallback(DisplayReconfigurationCallback, nullptr);
    const auto displays = online_displays();
    if (displays.empty()) {
        g_blackout.active = true;
        return true;
    }
    std::uint32_t succeeded = 0;
    std::uint32_t attempted = 0;
    for (CGDirectDisplayID id : displays) {
        const std::string uuid = GetDisplayUUIDString(id);
        if (uuid.empty()) {
            NSLog("MacSetPrivacyMode: Failed to get UUID for display %u, privacy mode requires all displays", id);
            roll_back(false);
            return false;
        }
        if (!g_blackout.saved_gamma.contains(uuid)) {
            const std::uint32_t capacity = CGDisplayGammaTableCapacity(id);
            if (capacity == 0) {
                NSLog("MacSetPrivacyMode: Display %u (UUID: %s) has zero gamma table capacity, not supported", id,
                      uuid.c_str());
            } else {
                const Read read = read_tables(id, capacity);
                if (read.error != kCGErrorSuccess) {
                    NSLog("MacSetPrivacyMode: Failed to get gamma table for display %u (UUID: %s)", id, uuid.c_str());
                } else {
                    save(uuid, read);
                }
            }
        }
        if (!g_blackout.saved_gamma.contains(uuid)) {
            // It would stay visible: a failed attempt, so the switch fails.
            ++attempted;
            continue;
        }
        const std::uint32_t capacity = CGDisplayGammaTableCapacity(id);
        if (capacity == 0) {
            NSLog("MacSetPrivacyMode: Display %u (UUID: %s) has zero gamma table capacity for blackout", id,
                  uuid.c_str());
            ++attempted;  // visible as well
            continue;
        }
        const CGError error = load_zero(id, capacity);
        if (error != kCGErrorSuccess) {
            NSLog("MacSetPrivacyMode: Failed to blackout display (ID: %u, UUID: %s, error: %d)", id, uuid.c_str(),
                  error);
        }
        ++attempted;
        if (error == kCGErrorSuccess) ++succeeded;
    }
    if (attempted == 0 || succeeded >= attempted) {
        g_blackout.active = true;
        return true;
    }
    NSLog("MacSetPrivacyMode: Failed to blackout all displays (%u/%u succeeded)", succeeded, attempted);
    roll_back(true);
    return false;
}

// Step 2 of switching off, also run by the deferred shutdown.
bool turn_off_now() {
    CGDisplayRemoveReconfigurationCallback(DisplayReconfigurationCallback, nullptr);
    RemoveEventTap();
    const bool restored = RestoreSavedGamma();
    CGDisplayRestoreColorSyncSettings();
    g_blackout.saved_gamma.clear();
    g_blackout.active = false;
    g_blackout.shutdown_requested = false;
    g_blackout.monitor_running = false;
    g_blackout.monitor_start = 0;
    return restored;
}

bool switch_off() {
    if (!g_blackout.active) return true;
    return turn_off_now();
}

bool ApplyBlackoutToDisplay(CGDirectDisplayID display) {
    const std::uint32_t capacity = CGDisplayGammaTableCapacity(display);
    if (capacity == 0) {
        NSLog("ApplyBlackoutToDisplay: Display %u has zero gamma table capacity, blackout not supported", display);
        return false;
    }
    const CGError error = load_zero(display, capacity);
    if (error != kCGErrorSuccess) {
        NSLog("ApplyBlackoutToDisplay: Failed to set gamma for display %u (error %d)", display, error);
        return false;
    }
    return true;
}

bool RestoreSavedGamma() {
    bool result = true;
    for (const auto& [uuid, samples] : g_blackout.saved_gamma) {
        CGDirectDisplayID found = 0;
        for (CGDirectDisplayID id : online_displays()) {
            if (id != 0 && GetDisplayUUIDString(id) == uuid) {
                found = id;
                break;
            }
        }
        if (found == 0) {
            NSLog("Display with UUID %s no longer online, skipping gamma restore", uuid.c_str());
            continue;
        }
        const std::size_t n = samples.size() / 3;
        if (n == 0) continue;
        const CGError error = CGSetDisplayTransferByTable(found, static_cast<std::uint32_t>(n), samples.data(),
                                                          samples.data() + n, samples.data() + 2 * n);
        if (error != kCGErrorSuccess) {
            NSLog("Failed to restore gamma for display (ID: %u, UUID: %s, error: %d)", found, uuid.c_str(), error);
            result = false;
        }
    }
    return result;
}

void StartBlackoutMonitor(const char* reason) {
    g_blackout.monitor_start = now_ms();
    NSLog("Starting blackout monitor: %s", reason);
    if (!g_blackout.monitor_running) {
        g_blackout.monitor_running = true;
        dispatch_after_f(kMonitorInterval, nullptr, BlackoutMonitorTick);
    }
}

void BlackoutMonitorTick(void*) {
    auto lock = lock_blackout();
    if (!lock.owns_lock()) {
        dispatch_async_f(nullptr, BlackoutMonitorTick);
        return;
    }
    if (!g_blackout.active) {
        g_blackout.monitor_running = false;
        return;
    }
    const std::uint64_t now = now_ms();
    for (CGDirectDisplayID id : online_displays()) {
        const std::uint32_t capacity = CGDisplayGammaTableCapacity(id);
        if (capacity == 0) continue;
        const Read read = read_tables(id, capacity);
        if (read.error != kCGErrorSuccess || read.samples == 0) continue;
        bool visible = false;
        for (std::uint32_t j = 0; j < read.samples && !visible; ++j) {
            visible = read.red[j] > kVisibleSample || read.green[j] > kVisibleSample || read.blue[j] > kVisibleSample;
        }
        if (visible) {
            NSLog("Gamma was restored by system, reapplying blackout");
            for (CGDirectDisplayID again : online_displays()) (void)ApplyBlackoutToDisplay(again);
            break;
        }
    }
    if (now < g_blackout.monitor_start + kMonitorPeriodMs) {
        dispatch_after_f(kMonitorInterval, nullptr, BlackoutMonitorTick);
    } else {
        NSLog("Blackout monitoring period ended");
        g_blackout.monitor_running = false;
    }
}

void RequestPrivacyModeShutdown(const char* reason) {
    if (g_blackout.shutdown_requested) return;
    g_blackout.shutdown_requested = true;
    NSLog("Privacy mode shutdown requested: %s", reason);
    dispatch_async_f(nullptr, DeferredPrivacyModeShutdown);
}

void DeferredPrivacyModeShutdown(void*) {
    auto lock = lock_blackout();
    if (!lock.owns_lock()) {
        dispatch_async_f(nullptr, DeferredPrivacyModeShutdown);
        return;
    }
    if (g_blackout.shutdown_requested && g_blackout.active) {
        NSLog("Executing deferred privacy mode shutdown");
        (void)turn_off_now();
    }
    g_blackout.shutdown_requested = false;
}

void on_added_display(CGDirectDisplayID display) {
    NSLog("Display %u added during privacy mode, applying blackout", display);
    const std::string uuid = GetDisplayUUIDString(display);
    if (uuid.empty()) {
        NSLog("Failed to get UUID for newly added display %u, exiting privacy mode", display);
        RequestPrivacyModeShutdown("Failed to get UUID for newly added display");
        return;
    }
    if (!g_blackout.saved_gamma.contains(uuid)) {
        const std::uint32_t capacity = CGDisplayGammaTableCapacity(display);
        if (capacity == 0) {
            NSLog("DisplayReconfigurationCallback: Display %u (UUID: %s) has zero gamma table capacity, exiting "
                  "privacy mode",
                  display, uuid.c_str());
            RequestPrivacyModeShutdown("Newly added display has zero gamma table capacity");
            return;
        }
        const Read read = read_tables(display, capacity);
        if (read.error != kCGErrorSuccess) {
            NSLog("DisplayReconfigurationCallback: Failed to get gamma table for display %u (UUID: %s), exiting "
                  "privacy mode",
                  display, uuid.c_str());
            RequestPrivacyModeShutdown("Failed to get gamma table for newly added display");
            return;
        }
        save(uuid, read);
    }
    if (ApplyBlackoutToDisplay(display)) {
        StartBlackoutMonitor("after new display added");
    } else {
        NSLog("DisplayReconfigurationCallback: Failed to blackout display %u (UUID: %s), exiting privacy mode", display,
              uuid.c_str());
        RequestPrivacyModeShutdown("Failed to blackout newly added display");
    }
}

}  // namespace

std::string GetDisplayUUIDString(CGDirectDisplayID display) {
    const auto uuid = CGDisplayCreateUUIDFromDisplayID(display);
    if (!uuid) return {};
    const std::string text = CFUUIDCreateString(*uuid);
    // The text is taken as UTF-8 into a 128-byte buffer; one that does not fit counts as none.
    char buffer[128] = {};
    if (text.size() >= sizeof buffer) return {};
    std::memcpy(buffer, text.data(), text.size());
    return std::string(buffer);
}

void DisplayReconfigurationCallback(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void*) {
    if ((flags & kCGDisplayBeginConfigurationFlag) != 0) return;
    auto lock = lock_blackout();
    if (!lock.owns_lock()) {
        // On the main thread while another thread holds the mutex (and may be
        // waiting for the main queue): handle the change after what is queued.
        dispatch_async([display, flags] { DisplayReconfigurationCallback(display, flags, nullptr); });
        return;
    }
    if (!g_blackout.active) return;
    if ((flags & kCGDisplayAddFlag) != 0) {
        on_added_display(display);
    } else if ((flags & kCGDisplayRemoveFlag) != 0) {
        NSLog("Display %u removed during privacy mode", display);
        StartBlackoutMonitor("after display removal");
    } else if ((flags & kCGDisplaySetModeFlag) != 0) {
        NSLog("Display %u mode changed during privacy mode, reapplying blackout", display);
        StartBlackoutMonitor("after display mode change");
    }
}

bool MacSetPrivacyMode(bool on) {
    std::lock_guard lock(BlackoutMutex);
    return on ? switch_on() : switch_off();
}

bool MacPrivacyModeActive() {
    std::lock_guard lock(BlackoutMutex);
    return g_blackout.active;
}

namespace testing {
void reset() {
    std::lock_guard lock(BlackoutMutex);
    g_blackout.active = false;
    g_blackout.shutdown_requested = false;
    g_blackout.monitor_running = false;
    g_blackout.event_tap.store(nullptr);
    g_blackout.event_tap_source = nullptr;
    g_blackout.monitor_start = 0;
    g_blackout.saved_gamma.clear();
}
}  // namespace testing

}  // namespace privacy
