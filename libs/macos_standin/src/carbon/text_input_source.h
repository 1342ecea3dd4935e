#pragma once

// Carbon's text input sources and key translation, as input injection reads
// the current keyboard layout.
//
// The three "current source" calls each answer a source or none; a source
// has an id (raw bytes: the test may give one that is not UTF-8) and may lack
// layout data. Layout data is a table form of our own (see testing::Layout):
// per key code 0-127 the units it types unshifted, 0 to 4 of them, or a dead
// key. UCKeyTranslate reads that table; a dead key sets the dead-key state and
// types nothing, and the next key typed while it is set types the accent
// first, then its own units.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace macos_standin::carbon {

struct CFData;
using CFDataRef = const CFData*;
struct CFString;
using CFStringRef = const CFString*;
struct InputSource;
using TISInputSourceRef = InputSource*;
using CFIndex = long;
using CFStringEncoding = std::uint32_t;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
using UniChar = std::uint16_t;
using UniCharCount = unsigned long;
using OSStatus = std::int32_t;
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
struct UCKeyboardLayout;

enum TISProperty : std::uint32_t { kTISPropertyUnicodeKeyLayoutData = 0, kTISPropertyInputSourceID = 1 };
inline constexpr std::uint16_t kUCKeyActionDown = 0;
inline constexpr std::uint16_t kUCKeyActionUp = 1;
inline constexpr std::uint16_t kUCKeyActionAutoKey = 2;
inline constexpr std::uint16_t kUCKeyActionDisplay = 3;

// Each gives a retained source (release with CFRelease) or null.
TISInputSourceRef TISCopyCurrentKeyboardInputSource();
TISInputSourceRef TISCopyCurrentKeyboardLayoutInputSource();
TISInputSourceRef TISCopyCurrentASCIICapableKeyboardLayoutInputSource();
void CFRelease(TISInputSourceRef source);
// A CFDataRef (layout data) or CFStringRef (id), owned by the source; null when absent.
const void* TISGetInputSourceProperty(TISInputSourceRef source, TISProperty property);

const std::uint8_t* CFDataGetBytePtr(CFDataRef data);
CFIndex CFDataGetLength(CFDataRef data);
// Copies the string's bytes and a terminating zero; false when they do not fit.
bool CFStringGetCString(CFStringRef string, char* buffer, CFIndex size, CFStringEncoding encoding);

std::uint8_t LMGetKbdType();

OSStatus UCKeyTranslate(const UCKeyboardLayout* layout, std::uint16_t virtual_key_code, std::uint16_t key_action,
                        std::uint32_t modifier_key_state, std::uint32_t keyboard_type,
                        std::uint32_t key_translate_options, std::uint32_t* dead_key_state,
                        UniCharCount max_string_length, UniCharCount* actual_string_length, UniChar unicode_string[]);

namespace testing {

struct KeyEntry {
    std::uint8_t length = 0;  // 0 to 4 units
    std::array<UniChar, 4> units{};
    bool dead = false;        // a dead key; units[0] is its accent
};
using Layout = std::array<KeyEntry, 128>;
// The bytes of a layout in the table form UCKeyTranslate reads.
std::vector<std::uint8_t> encode(const Layout& layout);
// The US ANSI layout (unshifted characters of every key).
Layout us_ansi();
// A layout on which no key types 'a' (a Cyrillic-like layout with Latin digits).
Layout without_a();

struct Source {
    std::string id;  // raw bytes
    std::optional<std::vector<std::uint8_t>> layout_data;
};
// What the three calls answer (none: null). A switch of input source is a
// new call with other sources.
void set_current_sources(std::optional<Source> keyboard, std::optional<Source> keyboard_layout,
                         std::optional<Source> ascii_capable);
void set_keyboard_type(std::uint8_t type);

struct TranslateCall {
    std::uint16_t key_code;
    std::uint16_t key_action;
    std::uint32_t modifiers;
    std::uint32_t keyboard_type;
    std::uint32_t options;
};
std::vector<TranslateCall> translate_calls();
// Sources handed out and not yet released.
std::size_t live_input_sources();

// Back to US ANSI ("com.apple.keylayout.US") for all three calls; forgets the calls.
void reset_input_sources();

}  // namespace testing

}  // namespace macos_standin::carbon
