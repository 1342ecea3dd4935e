#include "ipc/data_nested_codec.h"

#include "text/utf8.h"

namespace kestrova::ipc::detail {

std::string describe(const json::Number& n) {
    return std::string(n.kind == json::NumberKind::floating ? "floating point `" : "integer `") +
           std::string(n.text) + "`";
}

std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names) {
    std::string m = "unknown variant `";
    m += name;
    m += "`, expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) m += ", ";
        m += '`';
        m += names[i];
        m += '`';
    }
    return m;
}

std::string tuple_expecting(std::size_t n) { return "a tuple of size " + std::to_string(n); }

std::string adjacent_expecting(const UnionInfo& u) {
    return "adjacently tagged enum " + std::string(u.name);
}

std::optional<char32_t> single_character(std::string_view text) {
    // The text is well-formed UTF-8 (the reader checked it).
    if (text.empty()) return std::nullopt;
    const auto c0 = static_cast<unsigned char>(text[0]);
    std::size_t n = c0 < 0x80 ? 1 : c0 < 0xE0 ? 2 : c0 < 0xF0 ? 3 : 4;
    if (text.size() != n) return std::nullopt;
    char32_t cp = n == 1 ? c0 : n == 2 ? (c0 & 0x1F) : n == 3 ? (c0 & 0x0F) : (c0 & 0x07);
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return cp;
}

void append_character(std::string& out, char32_t cp) { zun_common::text::append_utf8(out, cp); }

const UnionInfo& keyboard_info() {
    static const UnionInfo u{"DataKeyboard", kKeyboardNames, true};
    return u;
}
const UnionInfo& keyboard_response_info() {
    static const UnionInfo u{"DataKeyboardResponse", kKeyboardResponseNames, true};
    return u;
}
const UnionInfo& mouse_info() {
    static const UnionInfo u{"DataMouse", kMouseNames, true};
    return u;
}
const UnionInfo& control_info() {
    static const UnionInfo u{"DataControl", kControlNames, true};
    return u;
}
const UnionInfo& portable_service_info() {
    static const UnionInfo u{"DataPortableService", kPortableServiceNames, true};
    return u;
}
const UnionInfo& privacy_mode_state_info() {
    static const UnionInfo u{"PrivacyModeState", kPrivacyModeStateNames, true};
    return u;
}
const UnionInfo& custom_event_info() {
    static const UnionInfo u{"CustomEvent", kCustomEventNames, true};
    return u;
}

}  // namespace kestrova::ipc::detail
