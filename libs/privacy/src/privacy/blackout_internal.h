#pragma once

// The module's own pieces, visible to its tests and benchmark. Nothing else
// calls them.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core_graphics/display.h"
#include "core_graphics/event_tap.h"

namespace privacy {

namespace cg = macos_standin::core_graphics;

// The event types the tap filters: mouse buttons, moves and drags, key down
// and up, scroll wheel. Modifier-flag changes and tablet events are not tapped.
inline constexpr cg::CGEventMask kPrivacyEventMask = 0x0E400CFE;

struct BlackoutState {
    bool active = false;
    bool shutdown_requested = false;
    bool monitor_running = false;
    // Read by the tap callback without the mutex.
    std::atomic<cg::CFMachPortRef> event_tap{nullptr};
    cg::CFRunLoopSourceRef event_tap_source = nullptr;
    std::uint64_t monitor_start = 0;  // ms, from CFAbsoluteTimeGetCurrent
    // Red samples, then green, then blue, by display UUID string.
    std::map<std::string, std::vector<float>> saved_gamma;
};

extern std::mutex BlackoutMutex;
extern BlackoutState g_blackout;

cg::CGEventRef PrivacyEventTapCallback(cg::CGEventTapProxy proxy, cg::CGEventType type, cg::CGEventRef event,
                                       void* user_info);
void DisplayReconfigurationCallback(cg::CGDirectDisplayID display, cg::CGDisplayChangeSummaryFlags flags,
                                    void* user_info);
std::string GetDisplayUUIDString(cg::CGDirectDisplayID display);
// Main thread.
bool CreateEventTap();
// Main thread; hands itself to the main queue from any other thread.
void RemoveEventTap();

namespace testing {
// Forgets all state without calling the platform (between tests).
void reset();
}  // namespace testing

}  // namespace privacy
