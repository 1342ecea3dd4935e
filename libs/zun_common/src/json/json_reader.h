#pragma once

// A strict one-pass pull reader of JSON text.
//
// The caller walks the text value by value: `peek` tells the kind of the next
// value, the typed reads consume it, `begin_array`/`next_element` and
// `begin_object`/`next_key` walk containers, `skip_value` passes over a value
// it does not want (checked to be well-formed only: it does not count against
// the nesting budget, does not check that "\u" escapes form Unicode and does not
// convert numbers), and `parse_value` holds a value as a tree.
//
// Rules: whitespace is space, tab, line feed and carriage return; strings are
// UTF-8 checked and control characters in them rejected; every array or object
// that is entered takes one unit of the nesting budget (128 by default) until it
// is closed, and entering one that would leave no unit fails, so at most 127 are
// open at once.
//
// Failure contract: every method throws `ReadError` on the first fault, with the
// line and column of the reader's position. Use the reader only inside
// `json::read`, which catches it and returns the error; the exception never
// leaves that call.
//
//     auto point = json::read(text, [](json::Reader& r) {
//         std::pair<std::uint64_t, std::uint64_t> p;
//         r.begin_object();
//         std::string_view key;
//         while (r.next_key(key)) {
//             if (key == "x") p.first = r.read_number().u;
//             else if (key == "y") p.second = r.read_number().u;
//             else r.skip_value();
//         }
//         return p;
//     });  // std::expected<std::pair<...>, json::Error>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/json_error.h"
#include "json/json_scan.h"
#include "json/json_value.h"

namespace kestrova::json {

inline constexpr int default_nesting_budget = 128;

namespace detail {

inline constexpr std::uint8_t kNoValue = 0xFF;

// The kind of the value that a byte starts, or kNoValue.
inline constexpr std::array<std::uint8_t, 256> kValueStart = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(kNoValue);
    t['n'] = static_cast<std::uint8_t>(Kind::null);
    t['t'] = static_cast<std::uint8_t>(Kind::boolean);
    t['f'] = static_cast<std::uint8_t>(Kind::boolean);
    t['"'] = static_cast<std::uint8_t>(Kind::string);
    t['['] = static_cast<std::uint8_t>(Kind::array);
    t['{'] = static_cast<std::uint8_t>(Kind::object);
    t['-'] = static_cast<std::uint8_t>(Kind::number);
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(Kind::number);
    return t;
}();

inline constexpr std::array<bool, 256> kWhitespace = [] {
    std::array<bool, 256> t{};
    t[' '] = t['\t'] = t['\n'] = t['\r'] = true;
    return t;
}();

}  // namespace detail

// The steps that every message takes (whitespace, the kind of the next value,
// brackets, separators, keys, plain strings) are inline here; what is rare
// (escapes, non-ASCII text, every failure) lives out of line.
class Reader {
public:
    explicit Reader(std::string_view text, int nesting_budget = default_nesting_budget)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), budget_(nesting_budget) {}

    // Skips whitespace and gives the kind of the next value (fails at the end
    // of the text or at a character that starts no value).
    [[gnu::always_inline]] Kind peek() {
        skip_ws();
        if (p_ == end_) fail_at(ErrorKind::eof, "EOF while parsing a value");
        const std::uint8_t kind = detail::kValueStart[static_cast<unsigned char>(*p_)];
        if (kind == detail::kNoValue) fail_at(ErrorKind::syntax, "expected value");
        return static_cast<Kind>(kind);
    }
    // Skips whitespace; true when nothing else is left.
    bool at_end() {
        skip_ws();
        return p_ == end_;
    }
    // Fails as trailing characters unless only whitespace is left.
    void expect_end() {
        if (!at_end()) fail_at(ErrorKind::trailing_characters, "trailing characters");
    }

    void read_null() {
        if (peek() != Kind::null) fail_at(ErrorKind::invalid_type, "expected null");
        word("null");
    }
    bool read_bool() {
        if (peek() != Kind::boolean) fail_at(ErrorKind::invalid_type, "expected a boolean");
        if (*p_ == 't') {
            word("true");
            return true;
        }
        word("false");
        return false;
    }
    Number read_number();
    // Decodes the next string into `out` (replacing its content).
    void read_string(std::string& out) {
        if (peek() != Kind::string) fail_at(ErrorKind::invalid_type, "expected a string");
        const char* start = p_ + 1;
        const char* q = detail::scan_string_run<true>(start, end_);
        if (q < end_ && *q == '"') {
            // Plain ASCII without escapes: the text as it stands, copied once.
            out.assign(start, q);
            p_ = q + 1;
            return;
        }
        read_string_rest(out, start, q);
    }
    // Decodes the next string; the view points into the text when the string
    // has no escapes, else into `scratch`. Valid until `scratch` changes.
    std::string_view read_string_view(std::string& scratch) {
        if (peek() != Kind::string) fail_at(ErrorKind::invalid_type, "expected a string");
        return string_view_here(scratch);
    }

    // `begin_*` consume the opening bracket and take a unit of the budget.
    // `next_element` gives true when another element follows (the reader then
    // stands at it) and false after consuming the closing bracket.
    // `next_key` reads the next key and its colon, or consumes the closing
    // brace and gives false. The view is valid until the next string is read.
    void begin_array() {
        if (peek() != Kind::array) fail_at(ErrorKind::invalid_type, "expected a sequence");
        enter();
        ++p_;
        first_ = true;
    }
    bool next_element() {
        return advance_in_container(']', "EOF while parsing a list", "expected `,` or `]`");
    }
    void begin_object() {
        if (peek() != Kind::object) fail_at(ErrorKind::invalid_type, "expected a map");
        enter();
        ++p_;
        first_ = true;
    }
    [[gnu::always_inline]] bool next_key(std::string_view& key) {
        if (!advance_in_container('}', "EOF while parsing an object", "expected `,` or `}`")) {
            return false;
        }
        if (*p_ != '"') fail_at(ErrorKind::syntax, "key must be a string");
        key = string_view_here(key_scratch_);
        skip_ws();
        if (p_ == end_) fail_at(ErrorKind::eof, "EOF while parsing an object");
        if (*p_ != ':') fail_at(ErrorKind::syntax, "expected `:`");
        ++p_;
        return true;
    }

    void skip_value();
    Value parse_value();

    // Fails at the current position.
    [[noreturn]] void fail(ErrorKind kind, std::string message) const;
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    std::string_view text() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }

    // Conversions of a number with its range rules (they fail as
    // `out_of_range` for a magnitude beyond the double range).
    double to_double(const Number& n) const;
    float to_float(const Number& n) const;

private:
    [[noreturn, gnu::cold, gnu::noinline]] void fail_at(ErrorKind kind, const char* message) const;

    // Compact text has no whitespace between tokens: a byte above the space
    // (no whitespace is) ends it without the table.
    [[gnu::always_inline]] void skip_ws() {
        if (p_ < end_ && static_cast<unsigned char>(*p_) > ' ') return;
        while (p_ < end_ && detail::kWhitespace[static_cast<unsigned char>(*p_)]) ++p_;
    }
    void enter() {
        if (depth_ + 1 >= budget_) fail_at(ErrorKind::too_deep, "recursion limit exceeded");
        ++depth_;
    }
    // A literal the kind byte already announced; `literal` finds the fault.
    void word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) >= w.size() && std::memcmp(p_, w.data(), w.size()) == 0) {
            p_ += w.size();
            return;
        }
        literal(w);
    }
    // The string whose opening quote is at the position.
    [[gnu::always_inline]] std::string_view string_view_here(std::string& scratch) {
        const char* start = p_ + 1;
        const char* q = detail::scan_string_run<true>(start, end_);
        if (q < end_ && *q == '"') {
            p_ = q + 1;
            return {start, static_cast<std::size_t>(q - start)};
        }
        read_string_rest(scratch, start, q);
        return scratch;
    }
    // Steps over the separator before the next member of the open array or
    // object; false, with the container closed, at its end.
    [[gnu::always_inline]] bool advance_in_container(char close, const char* eof_text, const char* separator_text) {
        skip_ws();
        if (p_ == end_) fail_at(ErrorKind::eof, eof_text);
        const bool first = first_;
        first_ = false;
        if (*p_ == close) {
            ++p_;
            --depth_;
            return false;
        }
        if (!first) {
            if (*p_ != ',') fail_at(ErrorKind::syntax, separator_text);
            ++p_;
            skip_ws();
            if (p_ == end_) fail_at(ErrorKind::eof, eof_text);
            if (*p_ == close) fail_at(ErrorKind::syntax, "trailing comma");
        }
        return true;
    }
    // The rest of a string that the first run did not finish: `run_end` is
    // the first byte past the plain ASCII run from `start`.
    void read_string_rest(std::string& out, const char* start, const char* run_end);
    void literal(std::string_view word);
    void skip_string();
    void skip_number();
    // Checks the escape at the position (a backslash), steps over it and
    // writes what it stands for (1 to 4 bytes) at `out`; gives the end.
    char* take_escape(char* out);
    // The same without the surrogate rules, for skipped strings.
    void check_escape_syntax();
    void check_utf8_run();
    void parse_into(Value& v);

    const char* begin_;
    const char* p_;
    const char* end_;
    int depth_ = 0;
    int budget_;
    bool first_ = false;
    std::string key_scratch_;
    std::string skip_stack_;
};

// Line and column (1-based) of a byte offset in `text`.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset);

// Builds an error at `offset` of `text`.
Error make_error(std::string_view text, std::size_t offset, ErrorKind kind, std::string message);

// Runs `fn(reader)` over `text` and gives its result, or the first read error.
// The text must hold exactly one value: whitespace only may follow it.
template <typename F>
auto read(std::string_view text, F&& fn)
    -> std::expected<std::invoke_result_t<F, Reader&>, Error> {
    try {
        Reader reader(text);
        if constexpr (std::is_void_v<std::invoke_result_t<F, Reader&>>) {
            fn(reader);
            reader.expect_end();
            return {};
        } else {
            auto value = fn(reader);
            reader.expect_end();
            return value;
        }
    } catch (const ReadError& e) {
        return std::unexpected(e.error());
    }
}

// The same for a value read in place: `fn(reader, value)` fills a
// default-made T that lives in the result, so it is neither moved nor
// destroyed once more on its way out.
template <typename T, typename F>
std::expected<T, Error> read_into(std::string_view text, F&& fn) {
    std::expected<T, Error> out;
    try {
        Reader reader(text);
        fn(reader, *out);
        reader.expect_end();
    } catch (const ReadError& e) {
        out = std::unexpected(e.error());
    }
    return out;
}

// Parses one whole text into a held value.
std::expected<Value, Error> parse(std::string_view text);

}  // namespace kestrova::json
