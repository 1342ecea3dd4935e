#pragma once

// Event taps and the main run loop they are served on.
//
// A tap is created with its location, placement, option and mask (all
// recorded), gets a run-loop source, and filters events only while it is
// enabled and its source is on the main run loop. Events pass through the
// taps of their location and of every later location (HID, then session,
// then annotated session); at one location, head-inserted taps see an event
// before tail-appended ones, later head inserts first. A callback returning
// null drops the event (a listen-only tap cannot drop or change events).
//
// Hardware input comes from `testing::deliver`; injected input will enter
// through `pass_through_taps` at the location it is posted to (CGEventPost
// calls it, then records what passed as reaching the system). Delivery runs
// the callbacks on the calling thread, which stands for the main run loop.

#include <cstdint>
#include <vector>

#include "core_graphics/event.h"

namespace macos_standin::core_graphics {

enum CGEventTapLocation : std::uint32_t { kCGHIDEventTap = 0, kCGSessionEventTap = 1, kCGAnnotatedSessionEventTap = 2 };
enum CGEventTapPlacement : std::uint32_t { kCGHeadInsertEventTap = 0, kCGTailAppendEventTap = 1 };
enum CGEventTapOptions : std::uint32_t { kCGEventTapOptionDefault = 0, kCGEventTapOptionListenOnly = 1 };

struct EventTapProxy;
using CGEventTapProxy = EventTapProxy*;
using CGEventTapCallBack = CGEventRef (*)(CGEventTapProxy proxy, CGEventType type, CGEventRef event,
                                          void* user_info);

struct MachPort;
using CFMachPortRef = MachPort*;
struct RunLoopSource;
using CFRunLoopSourceRef = RunLoopSource*;
struct RunLoop;
using CFRunLoopRef = RunLoop*;
enum CFRunLoopMode : std::uint32_t { kCFRunLoopDefaultMode = 0, kCFRunLoopCommonModes = 1 };
using CFIndex = long;

// Null when creation fails (injectable).
CFMachPortRef CGEventTapCreate(CGEventTapLocation location, CGEventTapPlacement placement, CGEventTapOptions options,
                               CGEventMask mask, CGEventTapCallBack callback, void* user_info);
CFRunLoopSourceRef CFMachPortCreateRunLoopSource(void* allocator, CFMachPortRef port, CFIndex order);
CFRunLoopRef CFRunLoopGetMain();
void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CGEventTapEnable(CFMachPortRef tap, bool enable);
bool CGEventTapIsEnabled(CFMachPortRef tap);
void CFRelease(CFMachPortRef tap);
void CFRelease(CFRunLoopSourceRef source);

// What became of an event on its way through the taps.
enum class Fate { not_tapped, passed, dropped };
// Runs `event` through the active taps from `location` on; the event may be
// changed by a callback on its way.
Fate pass_through_taps(CGEvent& event, CGEventTapLocation location);

namespace testing {

struct TapRecord {
    CGEventTapLocation location;
    CGEventTapPlacement placement;
    CGEventTapOptions options;
    CGEventMask mask;
    bool enabled;
    bool source_on_main_loop;  // in the common modes
};
// The taps not yet released, in creation order.
std::vector<TapRecord> taps();
// Run-loop sources not yet released.
std::size_t live_sources();
// While set, CGEventTapCreate fails.
void fail_tap_creation(bool fail);

// A hardware event: enters at the HID location.
Fate deliver(CGEventType type, std::int64_t source_user_data = 0,
             std::int64_t source_state_id = kCGEventSourceStateHIDSystemState);
// The system disables every tap and tells each one with `reason`
// (kCGEventTapDisabledByTimeout or kCGEventTapDisabledByUserInput).
void disable_taps(CGEventType reason);

// Releases every tap and source and clears the failure switch.
void reset_taps();

}  // namespace testing

}  // namespace macos_standin::core_graphics
