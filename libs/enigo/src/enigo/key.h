#pragma once

// The logical key of input injection. The IPC keyboard messages carry it by
// name (kKeyNames), the injector turns it into a platform key code; both read
// the variant order from this one table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace enigo {

// The variants in their fixed order; `Layout` carries a character, `Raw` a code.
enum class Named : std::uint8_t {
    Alt, Backspace, CapsLock, Command, Control, Delete, DownArrow, End, Escape,
    F1, F10, F11, F12, F2, F3, F4, F5, F6, F7, F8, F9, Home,
    LeftArrow, Meta, Option, PageDown, PageUp, Return, RightArrow, Shift, Space,
    Super, Tab, UpArrow, Windows, Numpad0, Numpad1, Numpad2, Numpad3, Numpad4,
    Numpad5, Numpad6, Numpad7, Numpad8, Numpad9, Cancel, Clear, Pause, Kana,
    Hangul, Junja, Final, Hanja, Kanji, Convert, Select, Print, Execute,
    Snapshot, Insert, Help, Sleep, Separator, VolumeUp, VolumeDown, Mute, Scroll,
    NumLock, RWin, Apps, Multiply, Add, Subtract, Decimal, Divide, Equals,
    NumpadEnter, RightShift, RightControl, RightAlt, Layout, Raw,
};

extern const std::array<std::string_view, 82> kKeyNames;

struct Key {
    static constexpr std::uint8_t layout = static_cast<std::uint8_t>(Named::Layout);
    static constexpr std::uint8_t raw = static_cast<std::uint8_t>(Named::Raw);
    static constexpr std::size_t count = 82;

    std::uint8_t index = 0;  // the variant's position, 0 to 81
    char32_t character = 0;  // `Layout`: one Unicode scalar value
    std::uint16_t code = 0;  // `Raw`

    static constexpr Key named(std::uint8_t i) { return Key{i, 0, 0}; }
    static constexpr Key named(Named n) { return Key{static_cast<std::uint8_t>(n), 0, 0}; }
    static constexpr Key from_layout(char32_t c) { return Key{layout, c, 0}; }
    static constexpr Key from_raw(std::uint16_t c) { return Key{raw, 0, c}; }
    constexpr Named name() const { return static_cast<Named>(index); }
    bool operator==(const Key&) const = default;
};

// The key as a log line shows it: the variant name, with the character in
// single quotes for `Layout` ("Layout('a')") and the number for `Raw`.
std::string debug_text(const Key& key);

}  // namespace enigo
