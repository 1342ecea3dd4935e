// The tap that drops local input while privacy mode is on.

#include "dispatch/main_queue.h"
#include "injected_input/marker.h"
#include "privacy/blackout_internal.h"
#include "system_log/nslog.h"

namespace privacy {

using namespace macos_standin::core_graphics;
using macos_standin::dispatch::dispatch_sync;
using macos_standin::dispatch::NSThreadIsMainThread;
using macos_standin::system_log::NSLog;

bool CreateEventTap() {
    if (g_blackout.event_tap.load() != nullptr) return true;
    CFMachPortRef tap = CGEventTapCreate(kCGHIDEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                                         kPrivacyEventMask, PrivacyEventTapCallback, nullptr);
    CFRunLoopSourceRef source = tap == nullptr ? nullptr : CFMachPortCreateRunLoopSource(nullptr, tap, 0);
    if (source == nullptr) {
        if (tap != nullptr) CFRelease(tap);
        NSLog("MacSetPrivacyMode: Failed to create CGEventTap; input blocking not enabled.");
        return false;
    }
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
    CGEventTapEnable(tap, true);
    g_blackout.event_tap_source = source;
    g_blackout.event_tap.store(tap, std::memory_order_release);
    return true;
}

void RemoveEventTap() {
    if (!NSThreadIsMainThread()) {
        dispatch_sync([] { RemoveEventTap(); });
        return;
    }
    CFMachPortRef tap = g_blackout.event_tap.load();
    if (tap == nullptr) return;
    CGEventTapEnable(tap, false);
    CFRunLoopRemoveSource(CFRunLoopGetMain(), g_blackout.event_tap_source, kCFRunLoopCommonModes);
    CFRelease(g_blackout.event_tap_source);
    g_blackout.event_tap_source = nullptr;
    g_blackout.event_tap.store(nullptr, std::memory_order_release);
    CFRelease(tap);
}

// Runs for every tapped event: two field reads, no lock, no allocation.
CGEventRef PrivacyEventTapCallback(CGEventTapProxy, CGEventType type, CGEventRef event, void*) {
    if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) [[unlikely]] {
        NSLog(type == kCGEventTapDisabledByTimeout ? "EventTap was disabled by timeout, re-enabling"
                                                   : "EventTap was disabled by user input, re-enabling");
        if (CFMachPortRef tap = g_blackout.event_tap.load(std::memory_order_acquire)) CGEventTapEnable(tap, true);
        return event;
    }
    if (CGEventGetIntegerValueField(event, kCGEventSourceUserData) == injected_input::kMarker) return event;
    if (CGEventGetIntegerValueField(event, kCGEventSourceStateID) != kCGEventSourceStateHIDSystemState) return event;
    return nullptr;
}

}  // namespace privacy
