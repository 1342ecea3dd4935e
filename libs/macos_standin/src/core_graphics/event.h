#pragma once

// CoreGraphics input events: their types and the integer fields our code
// reads and writes. An event is a plain value here, so reading a field is an
// array access (the privacy tap reads two per event and must stay cheap).
//
// Seam for input injection: event sources and the creation of keyboard,
// mouse and scroll events belong beside these declarations (in their own
// file); new fields take the next free number below kCGEventFieldSlots, and
// flags or locations that are not integer fields become members of CGEvent.

#include <array>
#include <cstdint>

namespace macos_standin::core_graphics {

using CGEventType = std::uint32_t;
inline constexpr CGEventType kCGEventNull = 0;
inline constexpr CGEventType kCGEventLeftMouseDown = 1;
inline constexpr CGEventType kCGEventLeftMouseUp = 2;
inline constexpr CGEventType kCGEventRightMouseDown = 3;
inline constexpr CGEventType kCGEventRightMouseUp = 4;
inline constexpr CGEventType kCGEventMouseMoved = 5;
inline constexpr CGEventType kCGEventLeftMouseDragged = 6;
inline constexpr CGEventType kCGEventRightMouseDragged = 7;
inline constexpr CGEventType kCGEventKeyDown = 10;
inline constexpr CGEventType kCGEventKeyUp = 11;
inline constexpr CGEventType kCGEventFlagsChanged = 12;
inline constexpr CGEventType kCGEventScrollWheel = 22;
inline constexpr CGEventType kCGEventTabletPointer = 23;
inline constexpr CGEventType kCGEventTabletProximity = 24;
inline constexpr CGEventType kCGEventOtherMouseDown = 25;
inline constexpr CGEventType kCGEventOtherMouseUp = 26;
inline constexpr CGEventType kCGEventOtherMouseDragged = 27;
// Sent to a tap's callback (never through the mask) when the system disabled it.
inline constexpr CGEventType kCGEventTapDisabledByTimeout = 0xFFFFFFFEu;
inline constexpr CGEventType kCGEventTapDisabledByUserInput = 0xFFFFFFFFu;

using CGEventMask = std::uint64_t;
constexpr CGEventMask CGEventMaskBit(CGEventType type) {
    return CGEventMask{1} << type;
}

enum CGEventField : std::uint32_t {
    kCGKeyboardEventKeycode = 0,
    kCGEventSourceUserData = 1,
    kCGEventSourceStateID = 2,
    kCGMouseEventButtonNumber = 3,
    kCGScrollWheelEventPointDeltaAxis1 = 4,
    kCGScrollWheelEventPointDeltaAxis2 = 5,
    kCGScrollWheelEventIsContinuous = 6,  // 1 for pixel units
};
inline constexpr std::size_t kCGEventFieldSlots = 32;

using CGEventSourceStateID = std::int32_t;
inline constexpr CGEventSourceStateID kCGEventSourceStatePrivate = -1;
inline constexpr CGEventSourceStateID kCGEventSourceStateCombinedSessionState = 0;
inline constexpr CGEventSourceStateID kCGEventSourceStateHIDSystemState = 1;

using CGEventFlags = std::uint64_t;
inline constexpr CGEventFlags kCGEventFlagMaskAlphaShift = 0x10000;
inline constexpr CGEventFlags kCGEventFlagMaskShift = 0x20000;
inline constexpr CGEventFlags kCGEventFlagMaskControl = 0x40000;
inline constexpr CGEventFlags kCGEventFlagMaskAlternate = 0x80000;
inline constexpr CGEventFlags kCGEventFlagMaskCommand = 0x100000;
inline constexpr CGEventFlags kCGEventFlagMaskNumericPad = 0x200000;
inline constexpr CGEventFlags kCGEventFlagMaskHelp = 0x400000;
inline constexpr CGEventFlags kCGEventFlagMaskSecondaryFn = 0x800000;
inline constexpr CGEventFlags kCGEventFlagMaskNonCoalesced = 0x100;

struct CGPoint {
    double x = 0;
    double y = 0;
    bool operator==(const CGPoint&) const = default;
};

struct CGEvent {
    CGEventType type = kCGEventNull;
    std::array<std::int64_t, kCGEventFieldSlots> fields{};
    CGEventFlags flags = 0;
    CGPoint location;
};
using CGEventRef = CGEvent*;

inline CGEventType CGEventGetType(const CGEvent* event) {
    return event->type;
}
inline std::int64_t CGEventGetIntegerValueField(const CGEvent* event, CGEventField field) {
    return field < kCGEventFieldSlots ? event->fields[field] : 0;
}
inline void CGEventSetIntegerValueField(CGEvent* event, CGEventField field, std::int64_t value) {
    if (field < kCGEventFieldSlots) event->fields[field] = value;
}

}  // namespace macos_standin::core_graphics
