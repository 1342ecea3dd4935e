#include "platform/macos/tool_output.h"

#include <algorithm>
#include <span>

#include "password_security/password_security.h"

namespace kestrova::platform::macos::tool_output {

namespace {

std::string decode(std::string_view bytes) {
    return zun_common::password_security::utf8_lossy(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The Unicode White_Space characters.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the code point at `at` of valid UTF-8 and gives its length in bytes.
std::size_t decode_at(std::string_view text, std::size_t at, char32_t& out) {
    const auto c = static_cast<unsigned char>(text[at]);
    std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    length = std::min(length, text.size() - at);
    char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    }
    out = cp;
    return length;
}

}  // namespace

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        out.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return out;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = std::string_view::npos;
    for (std::size_t at = 0; at < line.size();) {
        char32_t cp = 0;
        const std::size_t length = decode_at(line, at, cp);
        if (is_white_space(cp)) {
            if (start != std::string_view::npos) {
                out.push_back(line.substr(start, at - start));
                start = std::string_view::npos;
            }
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += length;
    }
    if (start != std::string_view::npos) {
        out.push_back(line.substr(start));
    }
    return out;
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seen = false;
    for (std::size_t at = 0; at < text.size();) {
        char32_t cp = 0;
        const std::size_t length = decode_at(text, at, cp);
        if (!is_white_space(cp)) {
            if (!seen) begin = at;
            seen = true;
            end = at + length;
        }
        at += length;
    }
    return seen ? text.substr(begin, end - begin) : std::string_view();
}

std::string trimmed_lossy(std::string_view bytes) { return std::string(trim(decode(bytes))); }

std::optional<std::uint32_t> parse_uid(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

std::vector<std::string> who_user_names(std::string_view output) {
    const std::string text = decode(output);
    std::vector<std::string> names;
    for (auto line : lines(text)) {
        auto parts = fields(line);
        if (!parts.empty()) {
            names.emplace_back(parts.front());
        }
    }
    return names;
}

std::optional<std::uint32_t> id_uid(std::string_view output) {
    const std::string text = decode(output);
    return parse_uid(trim(text));
}

std::string console_owner_field(std::string_view output) {
    const std::string text = decode(output);
    for (auto line : lines(text)) {
        auto parts = fields(line);
        if (parts.size() >= 3) {
            return std::string(parts[2]);
        }
    }
    return {};
}

}  // namespace kestrova::platform::macos::tool_output
