#pragma once

// Keyboard injection on macOS: key codes from logical keys (a fixed table,
// or the current keyboard layout for characters) and key-up events posted at
// the HID level with the injected-input marker, so privacy mode lets them
// through. Log target "enigo::macos::macos_impl".

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

#include "carbon/text_input_source.h"
#include "clock/clock.h"
#include "enigo/enigo.h"

namespace enigo::macos::macos_impl {

inline constexpr std::string_view kTarget = "enigo::macos::macos_impl";

// Posts the release of `key`. A key without a code is still posted with
// 0xFFFF; a missing source or event ends the release. Every failure is one
// rate-limited error line (5 s per site); nothing is returned.
void key_up(Enigo& enigo, const Key& key);

std::uint16_t key_to_keycode(Enigo& enigo, const Key& key);
// The key code typing `c` on the current layout, else the built-in table's,
// else 0xFFFF. Builds and caches a map per input-source id.
std::uint16_t char_to_keycode(Enigo& enigo, char32_t c);
std::map<char32_t, std::uint16_t> create_keyboard_map(const macos_standin::carbon::UCKeyboardLayout* layout,
                                                     std::string_view input_source_id);
// Stamps (flags unless suppressed, marker), posts at HID and releases `event`.
void post_event(macos_standin::core_graphics::CGEventFlags flags, bool suppress_flags,
                macos_standin::core_graphics::CGEventRef event, std::uint16_t key_code);

// The US ANSI key codes of the unshifted characters U+0027 to U+007A
// (0xFFFF where the range holds no such character).
inline constexpr char32_t kBuiltinFirst = U'\'';
inline constexpr char32_t kBuiltinLast = U'z';
extern const std::array<std::uint16_t, kBuiltinLast - kBuiltinFirst + 1> kUsAnsiTable;
std::uint16_t builtin_keycode(char32_t c);

namespace testing {
// The clock of the rate limiters (nullptr: the machine's).
void set_clock(zun_common::clock::Clock* clock);
// Every limiter site as new.
void reset_limiters();
}  // namespace testing

}  // namespace enigo::macos::macos_impl
