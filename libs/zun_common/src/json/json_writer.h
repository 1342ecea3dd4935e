#pragma once

// The canonical JSON writer. Compact layout (the default): no whitespace
// anywhere, strings with the minimal escapes (quote, backslash, the control
// characters; nothing else), integers in shortest decimal form, floats in
// shortest round-trip digits. Pretty layout: the same values, each member and
// element on a line of its own indented by two spaces per level, ": " after
// a key, and an empty array or object written "[]" or "{}". Commas are placed
// by the writer itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::json {

enum class Layout : std::uint8_t { compact, pretty };

class Writer {
public:
    explicit Writer(std::string& out, Layout layout = Layout::compact) : out_(out), pretty_(layout == Layout::pretty) {}

    void null();
    void boolean(bool v);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    // 32-bit floats: plain notation for 1 to 13 digits before the point, "0."
    // with up to five zeros after it, else exponent notation; NaN and the
    // infinities as null.
    void f32(float v);
    // 64-bit floats: the same with up to 16 digits before the point and up to
    // four zeros after it.
    void f64(double v);
    void string(std::string_view text);

    void begin_object();
    void key(std::string_view name);
    void end_object();
    void begin_array();
    void end_array();

    std::string& out() { return out_; }

private:
    void separate() {
        if (pretty_) {
            separate_pretty();
            return;
        }
        if (need_comma_) out_.push_back(',');
        need_comma_ = true;
    }
    void separate_pretty();
    // Before a closing bracket: the line break of a container that has members.
    void close_pretty();

    std::string& out_;
    bool need_comma_ = false;
    bool pretty_ = false;
    bool after_key_ = false;  // pretty: the next value follows its key on the same line
    std::size_t depth_ = 0;   // pretty: open containers
};

// Appends `text` as a JSON string.
void append_string(std::string& out, std::string_view text);
// The float texts of `Writer::f32` and `Writer::f64` ("null" when not finite).
std::string format_f32(float v);
std::string format_f64(double v);

}  // namespace kestrova::json
