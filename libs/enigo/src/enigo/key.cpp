#include "enigo/key.h"

namespace enigo {

const std::array<std::string_view, 82> kKeyNames = {
    "Alt", "Backspace", "CapsLock", "Command", "Control", "Delete", "DownArrow", "End", "Escape",
    "F1", "F10", "F11", "F12", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "Home",
    "LeftArrow", "Meta", "Option", "PageDown", "PageUp", "Return", "RightArrow", "Shift", "Space",
    "Super", "Tab", "UpArrow", "Windows", "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4",
    "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9", "Cancel", "Clear", "Pause", "Kana",
    "Hangul", "Junja", "Final", "Hanja", "Kanji", "Convert", "Select", "Print", "Execute",
    "Snapshot", "Insert", "Help", "Sleep", "Separator", "VolumeUp", "VolumeDown", "Mute", "Scroll",
    "NumLock", "RWin", "Apps", "Multiply", "Add", "Subtract", "Decimal", "Divide", "Equals",
    "NumpadEnter", "RightShift", "RightControl", "RightAlt", "Layout", "Raw",
};

namespace {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A character as a quoted literal: quote, backslash and controls escaped.
std::string quoted(char32_t c) {
    std::string out = "'";
    switch (c) {
        case U'\'': out += "\\'"; break;
        case U'\\': out += "\\\\"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u{";
                if (c >= 0x10) out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
                out += "}";
            } else {
                append_utf8(out, c);
            }
    }
    return out + "'";
}

}  // namespace

std::string debug_text(const Key& key) {
    if (key.index >= Key::count) return "Key(" + std::to_string(key.index) + ")";
    std::string out(kKeyNames[key.index]);
    if (key.index == Key::layout) return out + "(" + quoted(key.character) + ")";
    if (key.index == Key::raw) return out + "(" + std::to_string(key.code) + ")";
    return out;
}

}  // namespace enigo
