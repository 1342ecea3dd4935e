#pragma once

// Raw key-event simulation: one simulated event becomes a CoreGraphics event
// posted at a configured tap location. Keyboard events get two flag rules on
// top of the plain conversion: text keys never carry the numeric-pad flag,
// and releases of function and navigation keys drop the secondary-function
// flag (and for some keys the help or numeric-pad flag). Conversion failures
// are rate-limited error lines (5 s per site) under "keysim::macos::simulate".
//
// The event source and the tap location are process-wide and start unset;
// callers serialise simulation themselves.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "clock/clock.h"
#include "core_graphics/event_source.h"

namespace keysim {

inline constexpr std::string_view kTarget = "keysim::macos::simulate";

// The module's named keys (the physical keys of a US keyboard that matter
// for simulation); code_from_key gives their macOS virtual key codes.
enum class NamedKey : std::uint8_t {
    Alt, AltGr, Backspace, CapsLock, ControlLeft, ControlRight, Delete, DownArrow, End, Escape,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, Home, LeftArrow, MetaLeft, MetaRight,
    PageDown, PageUp, Return, RightArrow, ShiftLeft, ShiftRight, Space, Tab, UpArrow,
    PrintScreen, ScrollLock, Pause, NumLock, Insert, Function, KpReturn, KpMinus, KpPlus,
    KpMultiply, KpDivide, Kp0, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9, KpDelete,
};

// The kinds of raw platform key codes; kind 4 is the macOS virtual key code.
enum class RawKeyKind : std::uint8_t {
    ScanCode = 0, WinVirtualKeycode = 1, LinuxXorgKeycode = 2, LinuxConsoleKeycode = 3, MacVirtualKeycode = 4,
};
struct RawKey {
    RawKeyKind kind = RawKeyKind::MacVirtualKeycode;
    std::uint32_t code = 0;  // a macOS key code uses the low 16 bits
};
struct Code {
    std::uint32_t code = 0;
};
using SimKey = std::variant<NamedKey, Code, RawKey>;

enum class MouseButton : std::uint8_t { Left, Right, Middle };

struct KeyPress { SimKey key; };
struct KeyRelease { SimKey key; };
struct ButtonPress { MouseButton button; };
struct ButtonRelease { MouseButton button; };
struct MouseMove { double x; double y; };
struct Wheel { std::int64_t delta_x; std::int64_t delta_y; };
// Kinds 0 to 5, in this order.
using SimulatedEvent = std::variant<KeyPress, KeyRelease, ButtonPress, ButtonRelease, MouseMove, Wheel>;

// The error of a failed simulation; its text is "Could not simulate event".
struct SimulateError {
    static constexpr std::string_view text = "Could not simulate event";
};

namespace macos {

// Converts and posts at the configured tap location, which must be set (the
// caller checks). Delivery is unconfirmed: the platform's post reports nothing.
std::optional<SimulateError> simulate(const SimulatedEvent& event);

// The configured tap location; nothing while unset.
std::optional<macos_standin::core_graphics::CGEventTapLocation> tap_location();

namespace testing {
// A retained reference is kept (nullptr clears it).
void set_event_source(macos_standin::core_graphics::CGEventSourceRef source);
void set_tap_location(std::optional<macos_standin::core_graphics::CGEventTapLocation> location);
// The clock of the failure-site limiters (nullptr: the machine's).
void set_clock(zun_common::clock::Clock* clock);
// Unsets both settings and starts every failure site afresh.
void reset();
}  // namespace testing

}  // namespace macos

namespace simulate {

// A new event or nothing; logs its own failures. Releases `source`, which
// the caller retained for it.
macos_standin::core_graphics::CGEventRef convert_event(const SimulatedEvent& event,
                                                       macos_standin::core_graphics::CGEventSourceRef source);
std::optional<std::uint16_t> code_from_key(const SimKey& key);
// Text keys (codes up to 50, and 93 and 94, but not 36 and 48) lose NumericPad.
void clear_text_key_numpad_flag(macos_standin::core_graphics::CGEventRef event, std::uint16_t key_code);
// The release masks by key code, then the numeric-pad rule.
void fix_release_flags(macos_standin::core_graphics::CGEventRef event, std::uint16_t key_code);

bool is_text_key(std::uint16_t key_code);
// The mask a release of `key_code` is ANDed with; nothing leaves the flags as they are.
std::optional<std::uint64_t> release_mask(std::uint16_t key_code);

}  // namespace simulate

}  // namespace keysim
