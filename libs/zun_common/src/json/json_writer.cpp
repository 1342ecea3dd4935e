#include "json/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kestrova::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that a string copies unchanged: everything from 0x20 except '"' and '\'.
constexpr std::array<bool, 256> make_plain_table() {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x100; ++c) t[static_cast<std::size_t>(c)] = true;
    t['"'] = false;
    t['\\'] = false;
    return t;
}
constexpr std::array<bool, 256> kPlain = make_plain_table();

// Lays out shortest digits by their decimal exponent. `max_int_digits` is the
// most digits written before the point in plain notation, `max_zeros` the most
// zeros written after "0." before the first digit.
template <typename F>
std::string layout(F v, int max_int_digits, int max_zeros) {
    if (std::isnan(v) || std::isinf(v)) return "null";
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    // sci: [-]d[.ddd]e[+-]xx
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos)) {
        if (c != '.') digits.push_back(c);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int exp = std::atoi(std::string(sci.substr(epos + 1)).c_str());
    const int ndigits = static_cast<int>(digits.size());
    if (exp >= 0 && exp < max_int_digits) {
        if (ndigits <= exp + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exp + 1 - ndigits), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(exp + 1));
            out.push_back('.');
            out += digits.substr(static_cast<std::size_t>(exp + 1));
        }
    } else if (exp < 0 && -exp - 1 <= max_zeros) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (ndigits > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out += std::to_string(exp);
    }
    return out;
}

}  // namespace

std::string format_f32(float v) { return layout(v, 13, 5); }
std::string format_f64(double v) { return layout(v, 16, 4); }

void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* run = p;
        while (p < end && kPlain[static_cast<unsigned char>(*p)]) ++p;
        out.append(run, p);
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p++);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    out.push_back('"');
}

void Writer::null() {
    separate();
    out_ += "null";
}

void Writer::boolean(bool v) {
    separate();
    out_ += v ? "true" : "false";
}

void Writer::u64(std::uint64_t v) {
    separate();
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
}

void Writer::i64(std::int64_t v) {
    separate();
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
}

void Writer::f32(float v) {
    separate();
    out_ += format_f32(v);
}

void Writer::f64(double v) {
    separate();
    out_ += format_f64(v);
}

void Writer::string(std::string_view text) {
    separate();
    append_string(out_, text);
}

void Writer::separate_pretty() {
    if (after_key_) {
        after_key_ = false;
    } else if (depth_ > 0) {
        if (need_comma_) out_.push_back(',');
        out_.push_back('\n');
        out_.append(2 * depth_, ' ');
    }
    need_comma_ = true;
}

void Writer::close_pretty() {
    if (need_comma_) {
        out_.push_back('\n');
        out_.append(2 * depth_, ' ');
    }
}

void Writer::begin_object() {
    separate();
    out_.push_back('{');
    need_comma_ = false;
    ++depth_;
}

void Writer::key(std::string_view name) {
    separate();
    append_string(out_, name);
    if (pretty_) {
        out_ += ": ";
        after_key_ = true;
    } else {
        out_.push_back(':');
    }
    need_comma_ = false;
}

void Writer::end_object() {
    --depth_;
    if (pretty_) close_pretty();
    out_.push_back('}');
    need_comma_ = true;
}

void Writer::begin_array() {
    separate();
    out_.push_back('[');
    need_comma_ = false;
    ++depth_;
}

void Writer::end_array() {
    --depth_;
    if (pretty_) close_pretty();
    out_.push_back(']');
    need_comma_ = true;
}

}  // namespace kestrova::json
