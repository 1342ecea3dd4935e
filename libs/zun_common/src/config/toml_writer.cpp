#include "config/toml_writer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

namespace zun_common::config {
namespace {

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 4, ' '); }

void append_basic_string(std::string& out, std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '"';
    for (unsigned char c : value) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                    out.append(escape, sizeof escape);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// ASCII letters, digits, '_' and '-': the bytes of a bare key.
constexpr std::array<bool, 256> kBareKeyByte = [] {
    std::array<bool, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = true;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = true;
    t['_'] = t['-'] = true;
    return t;
}();

// The bytes a literal string can hold: all but the quote, DEL and the
// controls other than tab.
constexpr std::array<bool, 256> kLiteralByte = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = (c >= 0x20 || c == '\t') && c != '\'' && c != 0x7f;
    return t;
}();

// Without a branch per byte: texts that fail are rare, and short.
bool all_bytes_in(const std::array<bool, 256>& table, std::string_view text) {
    bool all = true;
    for (unsigned char c : text) all &= table[c];
    return all;
}

bool is_literal(std::string_view value) { return all_bytes_in(kLiteralByte, value); }

bool is_bare_key(std::string_view key) { return !key.empty() && all_bytes_in(kBareKeyByte, key); }

void append_key(std::string& out, std::string_view key) {
    if (is_bare_key(key)) out += key;
    else append_basic_string(out, key);
}

void append_string(std::string& out, std::string_view value) {
    if (is_literal(value)) {
        out += '\'';
        out += value;
        out += '\'';
    } else {
        append_basic_string(out, value);
    }
}

std::string float_text(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    auto text = fmt::format("{}", v);
    if (text.find_first_of(".eE") == std::string::npos) {
        text += ".0";
    }
    return text;
}

void inline_value(std::string& out, const TomlValue& value, int depth);

template <typename Range, typename Emit>
void spread_array(std::string& out, const Range& items, int depth, Emit emit) {
    if (items.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (const auto& item : items) {
        indent(out, depth + 1);
        emit(item);
        out += ",\n";
    }
    indent(out, depth);
    out += ']';
}

void inline_value(std::string& out, const TomlValue& value, int depth) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                append_string(out, v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out += std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                out += float_text(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, TomlDatetime>) {
                out += v.text;
            } else if constexpr (std::is_same_v<T, TomlArray>) {
                spread_array(out, v, depth, [&](const TomlValue& item) { inline_value(out, item, depth + 1); });
            } else {
                // A table among plain keys has to be inline to keep the key order.
                out += '{';
                bool first = true;
                for (const auto& [k, item] : v) {
                    out += first ? " " : ", ";
                    first = false;
                    append_key(out, k);
                    out += " = ";
                    inline_value(out, item, depth);
                }
                out += first ? "}" : " }";
            }
        },
        value.value);
}

}  // namespace

std::string toml_key(std::string_view key) {
    std::string out;
    append_key(out, key);
    return out;
}

std::string toml_string(std::string_view value) {
    std::string out;
    append_string(out, value);
    return out;
}

void TomlWriter::key(std::string_view name) {
    append_key(out_, name);
    out_ += " = ";
}

void TomlWriter::string(std::string_view k, std::string_view v) {
    // The common line, a bare key and a literal text, in one step.
    if (is_bare_key(k) && is_literal(v)) {
        const std::size_t at = out_.size();
        out_.resize(at + k.size() + v.size() + 6);
        char* p = out_.data() + at;
        std::memcpy(p, k.data(), k.size());
        p += k.size();
        std::memcpy(p, " = '", 4);
        std::memcpy(p + 4, v.data(), v.size());
        std::memcpy(p + 4 + v.size(), "'\n", 2);
        return;
    }
    key(k);
    append_string(out_, v);
    out_ += '\n';
}

void TomlWriter::integer(std::string_view k, std::int64_t v) {
    key(k);
    out_ += std::to_string(v);
    out_ += '\n';
}

void TomlWriter::boolean(std::string_view k, bool v) {
    key(k);
    out_ += v ? "true" : "false";
    out_ += '\n';
}

void TomlWriter::bytes(std::string_view k, const Bytes& v) {
    key(k);
    spread_array(out_, v, 0, [&](std::uint8_t b) { out_ += std::to_string(b); });
    out_ += '\n';
}

void TomlWriter::bytes_pair(std::string_view k, const Bytes& first, const Bytes& second) {
    key(k);
    const Bytes* halves[] = {&first, &second};
    out_ += "[\n";
    for (const Bytes* half : halves) {
        indent(out_, 1);
        spread_array(out_, *half, 1, [&](std::uint8_t b) { out_ += std::to_string(b); });
        out_ += ",\n";
    }
    out_ += "]\n";
}

void TomlWriter::strings(std::string_view k, const std::vector<std::string>& v) {
    key(k);
    spread_array(out_, v, 0, [&](const std::string& text) { append_string(out_, text); });
    out_ += '\n';
}

void TomlWriter::integers(std::string_view k, const std::vector<std::int64_t>& v) {
    key(k);
    spread_array(out_, v, 0, [&](std::int64_t n) { out_ += std::to_string(n); });
    out_ += '\n';
}

void TomlWriter::value(std::string_view k, const TomlValue& v) {
    key(k);
    inline_value(out_, v, 0);
    out_ += '\n';
}

void TomlWriter::table(std::string_view name) {
    if (!out_.empty()) {
        out_ += '\n';
    }
    out_ += '[';
    append_key(out_, name);
    out_ += "]\n";
}

}  // namespace zun_common::config
