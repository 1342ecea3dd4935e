#include "json/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "json/json_scan.h"

namespace kestrova::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that a string copies unchanged: everything from 0x20 except '"' and '\\'.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x100; ++c) t[static_cast<std::size_t>(c)] = true;
    t['"'] = false;
    t['\\'] = false;
    return t;
}();

// True when a byte of the word is one a string escapes: '"', '\\' or a
// control character below 0x20 (bytes from 0x80 stay as they are). Each test
// is exact about whether any byte matches, not about which.
template <typename Word>
bool needs_escape(Word v) {
    constexpr Word ones = static_cast<Word>(~Word{0}) / 0xFF;
    constexpr Word highs = ones * 0x80;
    const auto has_zero = [](Word x) { return static_cast<Word>((x - ones) & ~x & highs); };
    const Word below_space = static_cast<Word>((v - ones * 0x20) & ~v & highs);
    return (below_space | has_zero(v ^ (ones * '"')) | has_zero(v ^ (ones * '\\'))) != 0;
}

// The escape of a byte that a string cannot hold as it is, written at `out`
// (at most six bytes); gives the end.
char* put_escape(char* out, unsigned char c) {
    *out++ = '\\';
    switch (c) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case 0x08: *out++ = 'b'; break;
        case 0x09: *out++ = 't'; break;
        case 0x0A: *out++ = 'n'; break;
        case 0x0C: *out++ = 'f'; break;
        case 0x0D: *out++ = 'r'; break;
        default:
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = kHex[c >> 4];
            *out++ = kHex[c & 0xF];
    }
    return out;
}

// Lays out shortest digits by their decimal exponent into `out` (room for 64
// bytes); gives the length. `max_int_digits` is the most digits written
// before the point in plain notation, `max_zeros` the most zeros written
// after "0." before the first digit.
template <typename F>
std::size_t layout(F v, int max_int_digits, int max_zeros, char* out) {
    char* o = out;
    auto put = [&](std::string_view text) {
        std::memcpy(o, text.data(), text.size());
        o += text.size();
    };
    if (std::isnan(v) || std::isinf(v)) {
        put("null");
        return 4;
    }
    if (v == 0) {
        put(std::signbit(v) ? "-0.0" : "0.0");
        return static_cast<std::size_t>(o - out);
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    // sci: [-]d[.ddd]e[+-]xx
    if (sci.front() == '-') {
        *o++ = '-';
        sci.remove_prefix(1);
    }
    const std::size_t epos = sci.find('e');
    char digit_buf[32];
    std::size_t ndigits = 0;
    for (char c : sci.substr(0, epos)) {
        if (c != '.') digit_buf[ndigits++] = c;
    }
    while (ndigits > 1 && digit_buf[ndigits - 1] == '0') --ndigits;
    const std::string_view digits(digit_buf, ndigits);
    int exp = 0;
    std::string_view exp_text = sci.substr(epos + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
    const int n = static_cast<int>(ndigits);
    if (exp >= 0 && exp < max_int_digits) {
        if (n <= exp + 1) {
            put(digits);
            std::memset(o, '0', static_cast<std::size_t>(exp + 1 - n));
            o += exp + 1 - n;
            put(".0");
        } else {
            put(digits.substr(0, static_cast<std::size_t>(exp + 1)));
            *o++ = '.';
            put(digits.substr(static_cast<std::size_t>(exp + 1)));
        }
    } else if (exp < 0 && -exp - 1 <= max_zeros) {
        put("0.");
        std::memset(o, '0', static_cast<std::size_t>(-exp - 1));
        o += -exp - 1;
        put(digits);
    } else {
        *o++ = digits[0];
        if (n > 1) {
            *o++ = '.';
            put(digits.substr(1));
        }
        *o++ = 'e';
        o = std::to_chars(o, o + 8, exp).ptr;
    }
    return static_cast<std::size_t>(o - out);
}

}  // namespace

std::string format_f32(float v) {
    char buf[64];
    return std::string(buf, layout(v, 13, 5, buf));
}

std::string format_f64(double v) {
    char buf[64];
    return std::string(buf, layout(v, 16, 4, buf));
}

void append_string(std::string& out, std::string_view text) {
    Writer w(out);
    w.string(text);
}

void Writer::grow(std::size_t n) {
    const std::size_t used = cur_ != nullptr ? static_cast<std::size_t>(cur_ - out_.data()) : out_.size();
    // The room is the string's own buffer, up to its capacity (grown by the
    // string's doubling when the text needs more); the bytes past `used` are
    // overwritten before they count.
    const auto keep = [](char*, std::size_t size) { return size; };
    out_.resize_and_overwrite(std::max(used + n, out_.capacity()), keep);
    if (out_.capacity() > out_.size()) out_.resize_and_overwrite(out_.capacity(), keep);
    cur_ = out_.data() + used;
    lim_ = out_.data() + out_.size();
}

void Writer::put_string(std::string_view text) {
    // Room for the text as it is, its quotes and sixteen bytes of slack for
    // the block copies; every escape makes room for itself.
    constexpr std::size_t slack = 16;
    room(text.size() + 2 + slack);
    char* o = cur_;
    *o++ = '"';
    const char* p = text.data();
    const char* end = p + text.size();
    if (text.size() >= 16) {
        detail::copy_string_run<false>(p, end, o);
    } else {
        // Short texts (names, keys): a block scan would have to read past
        // them, so a text of 4 to 15 bytes is taken as two words that
        // overlap in its middle. When neither holds a byte to escape, both
        // are stored as they are; otherwise (and below 4 bytes) byte by byte.
        const std::size_t n = text.size();
        if (n >= 8) {
            std::uint64_t head;
            std::uint64_t tail;
            std::memcpy(&head, p, 8);
            std::memcpy(&tail, end - 8, 8);
            if (!needs_escape(head) && !needs_escape(tail)) {
                std::memcpy(o, &head, 8);
                std::memcpy(o + n - 8, &tail, 8);
                o += n;
                p = end;
            }
        } else if (n >= 4) {
            std::uint32_t head;
            std::uint32_t tail;
            std::memcpy(&head, p, 4);
            std::memcpy(&tail, end - 4, 4);
            if (!needs_escape(head) && !needs_escape(tail)) {
                std::memcpy(o, &head, 4);
                std::memcpy(o + n - 4, &tail, 4);
                o += n;
                p = end;
            }
        }
        while (p < end && kPlain[static_cast<unsigned char>(*p)]) *o++ = *p++;
    }
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p++);
        cur_ = o;
        room(6 + static_cast<std::size_t>(end - p) + 1 + slack);
        o = put_escape(cur_, c);
        detail::copy_string_run<false>(p, end, o);
    }
    *o++ = '"';
    cur_ = o;
}

void Writer::u64(std::uint64_t v) {
    separate();
    room(20);
    cur_ = std::to_chars(cur_, cur_ + 20, v).ptr;
    done_value();
}

void Writer::i64(std::int64_t v) {
    separate();
    room(20);
    cur_ = std::to_chars(cur_, cur_ + 20, v).ptr;
    done_value();
}

void Writer::f32(float v) {
    separate();
    room(64);
    cur_ += layout(v, 13, 5, cur_);
    done_value();
}

void Writer::f64(double v) {
    separate();
    room(64);
    cur_ += layout(v, 16, 4, cur_);
    done_value();
}

void Writer::bytes(std::span<const std::uint8_t> values) {
    if (pretty_) {
        begin_array();
        for (auto b : values) u64(b);
        end_array();
        return;
    }
    separate();
    room(2 + 4 * values.size());
    *cur_++ = '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) *cur_++ = ',';
        const unsigned b = values[i];
        if (b >= 100) *cur_++ = static_cast<char>('0' + b / 100);
        if (b >= 10) *cur_++ = static_cast<char>('0' + (b / 10) % 10);
        *cur_++ = static_cast<char>('0' + b % 10);
    }
    *cur_++ = ']';
    done_value();
}

void Writer::key(std::string_view name) {
    separate();
    put_string(name);
    if (pretty_) {
        put(": ", 2);
        after_key_ = true;
    } else {
        put(':');
    }
    need_comma_ = false;
}

void Writer::separate_pretty() {
    if (after_key_) {
        after_key_ = false;
    } else if (depth_ > 0) {
        room(2 + 2 * depth_);
        if (need_comma_) *cur_++ = ',';
        *cur_++ = '\n';
        std::memset(cur_, ' ', 2 * depth_);
        cur_ += 2 * depth_;
    }
    need_comma_ = true;
}

void Writer::close_pretty() {
    if (need_comma_) {
        room(1 + 2 * depth_);
        *cur_++ = '\n';
        std::memset(cur_, ' ', 2 * depth_);
        cur_ += 2 * depth_;
    }
}

}  // namespace kestrova::json
