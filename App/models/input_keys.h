#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace app {

// Logical key ids: printable keys by their lower-case code point, other keys
// in the plane 0x100000000, modifiers, synonyms and keypad keys in 0x200000000.
namespace logical_key {
constexpr std::uint64_t backspace = 0x100000008, tab = 0x100000009, enter = 0x10000000D, escape = 0x10000001B;
constexpr std::uint64_t controlLeft = 0x200000100, controlRight = 0x200000101, shiftLeft = 0x200000102,
                        shiftRight = 0x200000103, altLeft = 0x200000104, altRight = 0x200000105, metaLeft = 0x200000106,
                        metaRight = 0x200000107;
// The Super key has its own id; it counts as Command like the Meta keys.
constexpr std::uint64_t super = 0x200000200;
constexpr std::uint64_t keyG = 0x67;
}  // namespace logical_key

// Physical keys by USB HID usage (page in bits 16 and up).
namespace hid {
constexpr std::uint32_t controlLeft = 0x700E0, shiftLeft = 0x700E1, altLeft = 0x700E2, metaLeft = 0x700E3,
                        controlRight = 0x700E4, shiftRight = 0x700E5, altRight = 0x700E6, metaRight = 0x700E7;
inline bool isModifier(std::uint32_t usage) { return usage >= controlLeft && usage <= metaRight; }
}  // namespace hid

// The legacy key names: by physical usage (the first table, 106 entries)
// and by logical key id (the second, 114 entries).
std::optional<std::string> legacyNameByUsage(std::uint32_t usage);
std::optional<std::string> legacyNameByLogicalKey(std::uint64_t logicalKey);
std::size_t legacyUsageTableSize();
std::size_t legacyLogicalTableSize();

// Physical usage of a native key code: X11 keycodes (the stand-in) and the
// macOS virtual key codes (the product); 0 when unknown.
std::uint32_t usageFromX11Keycode(std::uint32_t keycode);
std::uint32_t usageFromMacVirtualKey(std::uint32_t keyCode);

// The logical key of a toolkit key code (Qt::Key) with its keypad flag and,
// for the modifier keys, the physical key that tells the side.
std::uint64_t logicalKeyFromQt(int qtKey, bool keypad, std::uint32_t usage);

}  // namespace app
