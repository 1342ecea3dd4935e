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

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/json_error.h"
#include "json/json_value.h"

namespace kestrova::json {

inline constexpr int default_nesting_budget = 128;

class Reader {
public:
    explicit Reader(std::string_view text, int nesting_budget = default_nesting_budget);

    // Skips whitespace and gives the kind of the next value (fails at the end
    // of the text or at a character that starts no value).
    Kind peek();
    // Skips whitespace; true when nothing else is left.
    bool at_end();
    // Fails as trailing characters unless only whitespace is left.
    void expect_end();

    void read_null();
    bool read_bool();
    Number read_number();
    // Decodes the next string into `out` (replacing its content).
    void read_string(std::string& out);
    // Decodes the next string; the view points into the text when the string
    // has no escapes, else into `scratch`. Valid until `scratch` changes.
    std::string_view read_string_view(std::string& scratch);

    // `begin_*` consume the opening bracket and take a unit of the budget.
    // `next_element` gives true when another element follows (the reader then
    // stands at it) and false after consuming the closing bracket.
    // `next_key` reads the next key and its colon, or consumes the closing
    // brace and gives false. The view is valid until the next string is read.
    void begin_array();
    bool next_element();
    void begin_object();
    bool next_key(std::string_view& key);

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
    // Steps over the separator before the next member of the open array or
    // object; false, with the container closed, at its end.
    bool advance_in_container(char close, const char* eof_text, const char* separator_text);
    void skip_ws();
    void enter();
    void literal(std::string_view word);
    void skip_string();
    void skip_number();
    void decode_escape(std::string& out);
    void append_utf8_run(std::string* out);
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

// Parses one whole text into a held value.
std::expected<Value, Error> parse(std::string_view text);

}  // namespace kestrova::json
