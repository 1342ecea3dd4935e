#include "json/json_reader.h"

#include <array>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

namespace kestrova::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the well-formed UTF-8 sequence at `p` (lead byte >= 0x80), 0 when broken.
std::size_t utf8_sequence(const char* p, const char* end) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const unsigned char c = b(0);
    std::size_t n;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < n) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    }
    return n;
}

char* put_utf8(char* out, std::uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The closing quote of a string whose body goes on at `p`, escapes stepped
// over without a check; nullptr when the text ends first or a control
// character comes (the careful path then finds the fault).
const char* find_close(const char* p, const char* end) {
    for (;;) {
        p = detail::scan_string_run<false>(p, end);
        if (p == end) return nullptr;
        if (*p == '"') return p;
        if (*p != '\\' || end - p < 2) return nullptr;
        p += 2;
    }
}

// True when the decimal magnitude of a number text that did not convert lies
// above the double range (else it lies below it and rounds to zero).
bool is_overflow(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    long long int_digits = 0;
    long long index = 0;        // position in the digit sequence, point ignored
    long long first_nonzero = -1;
    bool after_point = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            after_point = true;
            continue;
        }
        if (!after_point) ++int_digits;
        if (first_nonzero < 0 && text[i] != '0') first_nonzero = index;
        ++index;
    }
    if (first_nonzero < 0) return false;
    long long e = 0;
    if (i < text.size()) {
        ++i;
        bool neg = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
        for (; i < text.size(); ++i) {
            if (e < 100000000) e = e * 10 + (text[i] - '0');
        }
        if (neg) e = -e;
    }
    return int_digits - 1 - first_nonzero + e > 0;
}

}  // namespace

std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return {line, offset - line_start + 1};
}

Error make_error(std::string_view text, std::size_t offset, ErrorKind kind, std::string message) {
    auto [line, column] = line_column(text, offset);
    return Error{kind, std::move(message), line, column};
}

std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::null: return "null";
        case Kind::boolean: return "boolean";
        case Kind::number: return "number";
        case Kind::string: return "string";
        case Kind::array: return "sequence";
        case Kind::object: return "map";
    }
    return "value";
}

void Reader::fail(ErrorKind kind, std::string message) const {
    throw ReadError(make_error(text(), offset(), kind, std::move(message)));
}

void Reader::fail_at(ErrorKind kind, const char* message) const { fail(kind, message); }

void Reader::literal(std::string_view word) {
    for (char c : word) {
        if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a value");
        if (*p_ != c) fail(ErrorKind::syntax, "expected ident");
        ++p_;
    }
}

Number Reader::read_number() {
    if (peek() != Kind::number) fail(ErrorKind::invalid_type, "expected a number");
    const char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
        negative = true;
        ++p_;
        if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a value");
    }
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (*p_ == '0') {
        ++p_;
    } else if (is_digit(*p_)) {
        while (p_ < end_ && is_digit(*p_)) {
            const auto d = static_cast<std::uint64_t>(*p_ - '0');
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
            if (!overflow) magnitude = magnitude * 10 + d;
            ++p_;
        }
    } else {
        fail(ErrorKind::syntax, "invalid number");
    }
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
        integral = false;
        ++p_;
        if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a value");
        if (!is_digit(*p_)) fail(ErrorKind::syntax, "invalid number");
        while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        integral = false;
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a value");
        if (!is_digit(*p_)) fail(ErrorKind::syntax, "invalid number");
        while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    Number n;
    n.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
    n.kind = NumberKind::floating;
    if (integral && !overflow) {
        if (!negative) {
            n.kind = NumberKind::unsigned_integer;
            n.u = magnitude;
        } else if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
            n.kind = NumberKind::signed_integer;
            n.i = magnitude == (std::uint64_t{1} << 63)
                      ? std::numeric_limits<std::int64_t>::min()
                      : -static_cast<std::int64_t>(magnitude);
        }
    }
    return n;
}

double Reader::to_double(const Number& n) const {
    switch (n.kind) {
        case NumberKind::unsigned_integer: return static_cast<double>(n.u);
        case NumberKind::signed_integer: return static_cast<double>(n.i);
        case NumberKind::floating: break;
    }
    double v = 0;
    const char* first = n.text.data();
    const char* last = first + n.text.size();
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec == std::errc::result_out_of_range) {
        if (is_overflow(n.text)) fail(ErrorKind::out_of_range, "number out of range");
        return n.text.front() == '-' ? -0.0 : 0.0;
    }
    if (ec != std::errc() || ptr != last) fail(ErrorKind::syntax, "invalid number");
    return v;
}

float Reader::to_float(const Number& n) const {
    // Straight from the digits, so the value is rounded once.
    float v = 0;
    const char* first = n.text.data();
    const char* last = first + n.text.size();
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec == std::errc::result_out_of_range) {
        if (!is_overflow(n.text)) return n.text.front() == '-' ? -0.0f : 0.0f;
        (void)to_double(n);  // beyond the double range: an error
        return n.text.front() == '-' ? -std::numeric_limits<float>::infinity()
                                     : std::numeric_limits<float>::infinity();
    }
    if (ec != std::errc() || ptr != last) fail(ErrorKind::syntax, "invalid number");
    return v;
}

void Reader::check_utf8_run() {
    const std::size_t n = utf8_sequence(p_, end_);
    if (n == 0) fail_at(ErrorKind::syntax, "invalid UTF-8 in string");
    p_ += n;
}

char* Reader::take_escape(char* out) {
    ++p_;  // the backslash
    if (p_ == end_) fail_at(ErrorKind::eof, "EOF while parsing a string");
    switch (*p_++) {
        case '"': *out++ = '"'; return out;
        case '\\': *out++ = '\\'; return out;
        case '/': *out++ = '/'; return out;
        case 'b': *out++ = '\b'; return out;
        case 'f': *out++ = '\f'; return out;
        case 'n': *out++ = '\n'; return out;
        case 'r': *out++ = '\r'; return out;
        case 't': *out++ = '\t'; return out;
        case 'u': break;
        default: --p_; fail_at(ErrorKind::syntax, "invalid escape");
    }
    auto hex4 = [&]() -> std::uint32_t {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ == end_) fail_at(ErrorKind::eof, "EOF while parsing a string");
            const int h = hex_value(*p_);
            if (h < 0) fail_at(ErrorKind::syntax, "invalid escape");
            v = v * 16 + static_cast<std::uint32_t>(h);
            ++p_;
        }
        return v;
    };
    std::uint32_t cp = hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail_at(ErrorKind::syntax, "lone trailing surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (p_ == end_ || (p_[0] == '\\' && p_ + 1 == end_)) fail_at(ErrorKind::eof, "EOF while parsing a string");
        if (p_[0] != '\\' || p_[1] != 'u') fail_at(ErrorKind::syntax, "lone leading surrogate in hex escape");
        p_ += 2;
        const std::uint32_t low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) fail_at(ErrorKind::syntax, "lone leading surrogate in hex escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    return put_utf8(out, cp);
}

void Reader::check_escape_syntax() {
    ++p_;  // the backslash
    if (p_ == end_) fail_at(ErrorKind::eof, "EOF while parsing a string");
    const char e = *p_++;
    if (e == 'u') {
        for (int i = 0; i < 4; ++i) {
            if (p_ == end_) fail_at(ErrorKind::eof, "EOF while parsing a string");
            if (hex_value(*p_) < 0) fail_at(ErrorKind::syntax, "invalid escape");
            ++p_;
        }
    } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
        --p_;
        fail_at(ErrorKind::syntax, "invalid escape");
    }
}

void Reader::read_string_rest(std::string& out, const char* start, const char* run_end) {
    const char* close = find_close(run_end, end_);
    if (close == nullptr) {
        // Unterminated, or a control character inside: walk it as a decode
        // would, to fail at the first fault.
        p_ = run_end;
        for (;;) {
            if (p_ == end_) fail_at(ErrorKind::eof, "EOF while parsing a string");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '\\') {
                char sink[4];
                (void)take_escape(sink);
            } else if (c < 0x20) {
                fail_at(ErrorKind::syntax, "control character found while parsing a string");
            } else if (c >= 0x80) {
                check_utf8_run();
            } else {
                ++p_;
            }
        }
    }
    // Built once at its final size: no escape decodes longer than it is
    // written, so the raw length (and the copy's slack) is room enough. The
    // bytes are checked while they are decoded, in text order, so a fault is
    // found where a careful scan would find it.
    constexpr std::size_t slack = 16;
    out.resize_and_overwrite(static_cast<std::size_t>(close - start) + slack, [](char*, std::size_t n) { return n; });
    char* o = out.data();
    std::memcpy(o, start, static_cast<std::size_t>(run_end - start));
    o += run_end - start;
    p_ = run_end;
    while (p_ < close) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '\\') {
            o = take_escape(o);
        } else if (c >= 0x80) {
            const std::size_t n = utf8_sequence(p_, end_);
            if (n == 0) fail_at(ErrorKind::syntax, "invalid UTF-8 in string");
            for (std::size_t i = 0; i < n; ++i) *o++ = *p_++;
        } else {
            fail_at(ErrorKind::syntax, "control character found while parsing a string");
        }
        // Stops at the closing quote at the latest. A local cursor: the
        // stores through `o` could otherwise alias the member.
        const char* p = p_;
        detail::copy_string_run<true>(p, end_, o);
        p_ = p;
    }
    p_ = close + 1;
    out.resize(static_cast<std::size_t>(o - out.data()));
}

void Reader::skip_string() {
    ++p_;
    for (;;) {
        p_ = detail::scan_string_run<true>(p_, end_);
        if (p_ == end_) fail_at(ErrorKind::eof, "EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return;
        }
        if (c == '\\') {
            check_escape_syntax();
        } else if (c < 0x20) {
            fail_at(ErrorKind::syntax, "control character found while parsing a string");
        } else {
            check_utf8_run();
        }
    }
}

void Reader::skip_number() {
    // Checked for its syntax only; not converted.
    (void)read_number();
}

void Reader::skip_value() {
    // Iterative, so that any depth is passed over without recursion; the
    // stack grows with the text only.
    skip_stack_.clear();
    for (;;) {
        // One value.
        switch (peek()) {
            case Kind::null: word("null"); break;
            case Kind::boolean: word(*p_ == 't' ? "true" : "false"); break;
            case Kind::number: skip_number(); break;
            case Kind::string: skip_string(); break;
            case Kind::array:
                ++p_;
                skip_ws();
                if (p_ < end_ && *p_ == ']') {
                    ++p_;
                    break;
                }
                skip_stack_.push_back('[');
                continue;
            case Kind::object:
                ++p_;
                skip_ws();
                if (p_ < end_ && *p_ == '}') {
                    ++p_;
                    break;
                }
                skip_stack_.push_back('{');
                skip_ws();
                if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing an object");
                if (*p_ != '"') fail(ErrorKind::syntax, "key must be a string");
                skip_string();
                skip_ws();
                if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing an object");
                if (*p_ != ':') fail(ErrorKind::syntax, "expected `:`");
                ++p_;
                continue;
        }
        // The value is complete: close containers or go to the next element.
        for (;;) {
            if (skip_stack_.empty()) return;
            skip_ws();
            if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a value");
            const char top = skip_stack_.back();
            if (*p_ == (top == '[' ? ']' : '}')) {
                ++p_;
                skip_stack_.pop_back();
                continue;
            }
            if (*p_ != ',') fail(ErrorKind::syntax, top == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
            ++p_;
            skip_ws();
            if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a value");
            if (*p_ == ']' || *p_ == '}') fail(ErrorKind::syntax, "trailing comma");
            if (top == '{') {
                if (*p_ != '"') fail(ErrorKind::syntax, "key must be a string");
                skip_string();
                skip_ws();
                if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing an object");
                if (*p_ != ':') fail(ErrorKind::syntax, "expected `:`");
                ++p_;
            }
            break;
        }
    }
}

void Reader::parse_into(Value& v) {
    const Kind k = peek();
    v.kind = k;
    switch (k) {
        case Kind::null: word("null"); return;
        case Kind::boolean: v.boolean = read_bool(); return;
        case Kind::number: {
            const Number n = read_number();
            v.number_kind = n.kind;
            v.u = n.u;
            v.i = n.i;
            v.text.assign(n.text);
            if (n.kind == NumberKind::floating) v.d = to_double(n);
            return;
        }
        case Kind::string: read_string(v.text); return;
        case Kind::array:
            begin_array();
            while (next_element()) {
                v.items.emplace_back();
                parse_into(v.items.back());
            }
            return;
        case Kind::object: {
            begin_object();
            std::string_view key;
            while (next_key(key)) {
                v.members.emplace_back(std::string(key), Value{});
                parse_into(v.members.back().second);
            }
            return;
        }
    }
}

Value Reader::parse_value() {
    Value v;
    parse_into(v);
    return v;
}

std::expected<Value, Error> parse(std::string_view text) {
    return read(text, [](Reader& r) { return r.parse_value(); });
}

}  // namespace kestrova::json
