#pragma once

// The canonical JSON writer. Compact layout (the default): no whitespace
// anywhere, strings with the minimal escapes (quote, backslash, the control
// characters; nothing else), integers in shortest decimal form, floats in
// shortest round-trip digits. Pretty layout: the same values, each member and
// element on a line of its own indented by two spaces per level, ": " after
// a key, and an empty array or object written "[]" or "{}". Commas are placed
// by the writer itself.
//
// The writer appends to the string through a cursor into room it keeps in
// the string's own buffer, growing it as needed. The string holds exactly the
// text written once the outermost value is complete (and when the writer
// goes away, or after `finish`); while a value is still open its tail is the
// writer's room.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace kestrova::json {

enum class Layout : std::uint8_t { compact, pretty };

class Writer {
public:
    explicit Writer(std::string& out, Layout layout = Layout::compact) : out_(out), pretty_(layout == Layout::pretty) {}
    ~Writer() { finish(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void null() {
        separate();
        put("null", 4);
        done_value();
    }
    void boolean(bool v) {
        separate();
        if (v) put("true", 4);
        else put("false", 5);
        done_value();
    }
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    // 32-bit floats: plain notation for 1 to 13 digits before the point, "0."
    // with up to five zeros after it, else exponent notation; NaN and the
    // infinities as null.
    void f32(float v);
    // 64-bit floats: the same with up to 16 digits before the point and up to
    // four zeros after it.
    void f64(double v);
    void string(std::string_view text) {
        separate();
        put_string(text);
        done_value();
    }
    // An array of the byte values as unsigned numbers: the same text as
    // begin_array, u64 for each byte and end_array.
    void bytes(std::span<const std::uint8_t> values);

    void begin_object() { open('{'); }
    void key(std::string_view name);
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // Cuts the string to the text written so far. Writing may go on, also
    // after the caller appended to the string itself.
    void finish() {
        if (cur_ != nullptr) {
            out_.resize(static_cast<std::size_t>(cur_ - out_.data()));
            cur_ = lim_ = nullptr;
        }
    }

private:
    void separate() {
        if (pretty_) {
            separate_pretty();
            return;
        }
        if (need_comma_) put(',');
        need_comma_ = true;
    }
    void separate_pretty();
    // Before a closing bracket: the line break of a container that has members.
    void close_pretty();
    void open(char bracket) {
        separate();
        put(bracket);
        need_comma_ = false;
        ++depth_;
    }
    void close(char bracket) {
        --depth_;
        if (pretty_) close_pretty();
        put(bracket);
        need_comma_ = true;
        done_value();
    }
    // The outermost value is complete: the string shows the text.
    void done_value() {
        if (depth_ == 0) finish();
    }

    void room(std::size_t n) {
        if (static_cast<std::size_t>(lim_ - cur_) < n) grow(n);
    }
    void grow(std::size_t n);
    void put(char c) {
        room(1);
        *cur_++ = c;
    }
    void put(const char* text, std::size_t n) {
        room(n);
        std::memcpy(cur_, text, n);
        cur_ += n;
    }
    void put_string(std::string_view text);

    std::string& out_;
    char* cur_ = nullptr;  // where the next byte goes, inside out_'s buffer
    char* lim_ = nullptr;  // end of the room
    bool need_comma_ = false;
    bool pretty_ = false;
    bool after_key_ = false;  // pretty: the next value follows its key on the same line
    std::size_t depth_ = 0;   // open containers
};

// Appends `text` as a JSON string.
void append_string(std::string& out, std::string_view text);
// The float texts of `Writer::f32` and `Writer::f64` ("null" when not finite).
std::string format_f32(float v);
std::string format_f64(double v);

}  // namespace kestrova::json
