#pragma once

// Event sources and the creation, stamping and posting of input events.
//
// Sources and events are counted objects: each Create or Retain is matched by
// one CFRelease, and tests read what is still alive. Creation fails where a
// test asks it to. A posted event enters the event taps at its location
// (`pass_through_taps`) and what passes is recorded as having reached the
// system, so injected input meets the same taps as hardware input.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core_graphics/event.h"
#include "core_graphics/event_tap.h"

namespace macos_standin::core_graphics {

struct EventSource;
using CGEventSourceRef = EventSource*;
using CGKeyCode = std::uint16_t;
using CGMouseButton = std::uint32_t;
inline constexpr CGMouseButton kCGMouseButtonLeft = 0;
inline constexpr CGMouseButton kCGMouseButtonRight = 1;
using CGScrollEventUnit = std::uint32_t;
inline constexpr CGScrollEventUnit kCGScrollEventUnitPixel = 0;
inline constexpr CGScrollEventUnit kCGScrollEventUnitLine = 1;

// Null when creation fails.
CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID state);
CGEventSourceStateID CGEventSourceGetSourceStateID(CGEventSourceRef source);
CGEventSourceRef CFRetain(CGEventSourceRef source);
void CFRelease(CGEventSourceRef source);

// Each gives null when creation fails; the source may be null.
// An empty event at the current pointer location.
CGEventRef CGEventCreate(CGEventSourceRef source);
// Carries the modifier flags the system holds at the moment (testing::set_modifier_flags).
CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode key, bool key_down);
CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType type, CGPoint location,
                                   CGMouseButton button);
CGEventRef CGEventCreateScrollWheelEvent2(CGEventSourceRef source, CGScrollEventUnit units, std::uint32_t wheel_count,
                                          std::int32_t wheel1, std::int32_t wheel2, std::int32_t wheel3);
void CFRelease(CGEventRef event);

CGEventFlags CGEventGetFlags(CGEventRef event);
void CGEventSetFlags(CGEventRef event, CGEventFlags flags);
CGPoint CGEventGetLocation(CGEventRef event);

// Sends the event through the taps from `location` on; a copy of what passes
// reaches the system. The caller still owns (and releases) the event.
void CGEventPost(CGEventTapLocation location, CGEventRef event);

namespace testing {

struct Posted {
    CGEvent event;  // as it left the taps (as it was posted when dropped)
    CGEventTapLocation location;
    Fate fate;      // not_tapped and passed reached the system, dropped did not
};
// Everything posted, in order.
std::vector<Posted> posted();
// Called for each post as it happens, on the posting thread (empty: none).
void set_post_observer(std::function<void(const Posted&)> observer);

// While set, CGEventSourceCreate fails (for every state id, or only for `state`).
void fail_source_creation(bool fail, std::optional<CGEventSourceStateID> state = std::nullopt);
// While set, the Create calls for events fail.
void fail_event_creation(bool fail);
void set_pointer_location(CGPoint location);
void set_modifier_flags(CGEventFlags flags);

std::size_t live_event_sources();
std::size_t live_events();

// Forgets what was posted, the switches and the observer; back to defaults.
void reset_events();

}  // namespace testing

}  // namespace macos_standin::core_graphics
