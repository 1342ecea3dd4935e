#include "json/json_reader.h"

#include "text/utf8.h"

#include <array>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

namespace kestrova::json {
namespace {

// Bytes a string run can copy as they are: printable ASCII except '"' and '\'.
constexpr std::array<bool, 256> make_plain_table() {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = true;
    t['"'] = false;
    t['\\'] = false;
    return t;
}
constexpr std::array<bool, 256> kPlain = make_plain_table();

// The first byte at or after `p` that a string cannot copy as it is; eight
// bytes at a time while the run lasts.
const char* scan_plain(const char* p, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        const std::uint64_t quote = v ^ (ones * '"');
        const std::uint64_t slash = v ^ (ones * '\\');
        const std::uint64_t special = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | (v - ones * 0x20) | v;
        if (special & highs) break;
        p += 8;
    }
    while (p < end && kPlain[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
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

Reader::Reader(std::string_view text, int nesting_budget)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), budget_(nesting_budget) {}

void Reader::fail(ErrorKind kind, std::string message) const {
    throw ReadError(make_error(text(), offset(), kind, std::move(message)));
}

void Reader::skip_ws() {
    while (p_ < end_ && is_ws(*p_)) ++p_;
}

Kind Reader::peek() {
    skip_ws();
    if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a value");
    switch (*p_) {
        case 'n': return Kind::null;
        case 't':
        case 'f': return Kind::boolean;
        case '"': return Kind::string;
        case '[': return Kind::array;
        case '{': return Kind::object;
        default:
            if (*p_ == '-' || is_digit(*p_)) return Kind::number;
            fail(ErrorKind::syntax, "expected value");
    }
}

bool Reader::at_end() {
    skip_ws();
    return p_ == end_;
}

void Reader::expect_end() {
    if (!at_end()) fail(ErrorKind::trailing_characters, "trailing characters");
}

void Reader::literal(std::string_view word) {
    for (char c : word) {
        if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a value");
        if (*p_ != c) fail(ErrorKind::syntax, "expected ident");
        ++p_;
    }
}

void Reader::read_null() {
    if (peek() != Kind::null) fail(ErrorKind::invalid_type, "expected null");
    literal("null");
}

bool Reader::read_bool() {
    if (peek() != Kind::boolean) fail(ErrorKind::invalid_type, "expected a boolean");
    if (*p_ == 't') {
        literal("true");
        return true;
    }
    literal("false");
    return false;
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

void Reader::append_utf8_run(std::string* out) {
    const std::size_t n = utf8_sequence(p_, end_);
    if (n == 0) fail(ErrorKind::syntax, "invalid UTF-8 in string");
    if (out) out->append(p_, n);
    p_ += n;
}

void Reader::decode_escape(std::string& out) {
    ++p_;  // the backslash
    if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a string");
    const char c = *p_++;
    switch (c) {
        case '"': out.push_back('"'); return;
        case '\\': out.push_back('\\'); return;
        case '/': out.push_back('/'); return;
        case 'b': out.push_back('\b'); return;
        case 'f': out.push_back('\f'); return;
        case 'n': out.push_back('\n'); return;
        case 'r': out.push_back('\r'); return;
        case 't': out.push_back('\t'); return;
        case 'u': break;
        default: --p_; fail(ErrorKind::syntax, "invalid escape");
    }
    auto hex4 = [&]() -> std::uint32_t {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a string");
            const int h = hex_value(*p_);
            if (h < 0) fail(ErrorKind::syntax, "invalid escape");
            v = v * 16 + static_cast<std::uint32_t>(h);
            ++p_;
        }
        return v;
    };
    std::uint32_t cp = hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail(ErrorKind::syntax, "lone trailing surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (p_ == end_ || (p_[0] == '\\' && p_ + 1 == end_)) fail(ErrorKind::eof, "EOF while parsing a string");
        if (p_[0] != '\\' || p_[1] != 'u') fail(ErrorKind::syntax, "lone leading surrogate in hex escape");
        p_ += 2;
        const std::uint32_t low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) fail(ErrorKind::syntax, "lone leading surrogate in hex escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    zun_common::text::append_utf8(out, static_cast<char32_t>(cp));
}

void Reader::read_string(std::string& out) {
    if (peek() != Kind::string) fail(ErrorKind::invalid_type, "expected a string");
    out.clear();
    ++p_;
    for (;;) {
        const char* run = p_;
        p_ = scan_plain(p_, end_);
        out.append(run, p_);
        if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return;
        }
        if (c == '\\') {
            decode_escape(out);
        } else if (c < 0x20) {
            fail(ErrorKind::syntax, "control character found while parsing a string");
        } else {
            append_utf8_run(&out);
        }
    }
}

std::string_view Reader::read_string_view(std::string& scratch) {
    if (peek() != Kind::string) fail(ErrorKind::invalid_type, "expected a string");
    const char* start = p_ + 1;
    const char* q = scan_plain(start, end_);
    if (q < end_ && *q == '"') {
        p_ = q + 1;
        return {start, static_cast<std::size_t>(q - start)};
    }
    read_string(scratch);
    return scratch;
}

void Reader::skip_string() {
    ++p_;
    for (;;) {
        p_ = scan_plain(p_, end_);
        if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return;
        }
        if (c == '\\') {
            ++p_;
            if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a string");
            const char e = *p_++;
            if (e == 'u') {
                for (int i = 0; i < 4; ++i) {
                    if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing a string");
                    if (hex_value(*p_) < 0) fail(ErrorKind::syntax, "invalid escape");
                    ++p_;
                }
            } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                       e != 'r' && e != 't') {
                --p_;
                fail(ErrorKind::syntax, "invalid escape");
            }
        } else if (c < 0x20) {
            fail(ErrorKind::syntax, "control character found while parsing a string");
        } else {
            append_utf8_run(nullptr);
        }
    }
}

void Reader::skip_number() {
    // Checked for its syntax only; not converted.
    (void)read_number();
}

void Reader::enter() {
    if (depth_ + 1 >= budget_) fail(ErrorKind::too_deep, "recursion limit exceeded");
    ++depth_;
}

void Reader::begin_array() {
    if (peek() != Kind::array) fail(ErrorKind::invalid_type, "expected a sequence");
    enter();
    ++p_;
    first_ = true;
}

bool Reader::advance_in_container(char close, const char* eof_text, const char* separator_text) {
    skip_ws();
    if (p_ == end_) fail(ErrorKind::eof, eof_text);
    const bool first = first_;
    first_ = false;
    if (*p_ == close) {
        ++p_;
        --depth_;
        return false;
    }
    if (!first) {
        if (*p_ != ',') fail(ErrorKind::syntax, separator_text);
        ++p_;
        skip_ws();
        if (p_ == end_) fail(ErrorKind::eof, eof_text);
        if (*p_ == close) fail(ErrorKind::syntax, "trailing comma");
    }
    return true;
}

bool Reader::next_element() {
    return advance_in_container(']', "EOF while parsing a list", "expected `,` or `]`");
}

void Reader::begin_object() {
    if (peek() != Kind::object) fail(ErrorKind::invalid_type, "expected a map");
    enter();
    ++p_;
    first_ = true;
}

bool Reader::next_key(std::string_view& key) {
    if (!advance_in_container('}', "EOF while parsing an object", "expected `,` or `}`")) {
        return false;
    }
    if (*p_ != '"') fail(ErrorKind::syntax, "key must be a string");
    key = read_string_view(key_scratch_);
    skip_ws();
    if (p_ == end_) fail(ErrorKind::eof, "EOF while parsing an object");
    if (*p_ != ':') fail(ErrorKind::syntax, "expected `:`");
    ++p_;
    return true;
}

void Reader::skip_value() {
    // Iterative, so that any depth is passed over without recursion; the
    // stack grows with the text only.
    skip_stack_.clear();
    for (;;) {
        // One value.
        switch (peek()) {
            case Kind::null: literal("null"); break;
            case Kind::boolean: literal(*p_ == 't' ? "true" : "false"); break;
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
        case Kind::null: literal("null"); return;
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
