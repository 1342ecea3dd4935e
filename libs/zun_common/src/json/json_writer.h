#pragma once

// The canonical compact JSON writer: no whitespace anywhere, strings with the
// minimal escapes (quote, backslash, the control characters; nothing else),
// integers in shortest decimal form, floats in shortest round-trip digits.
// Commas are placed by the writer itself.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::json {

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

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
        if (need_comma_) out_.push_back(',');
        need_comma_ = true;
    }

    std::string& out_;
    bool need_comma_ = false;
};

// Appends `text` as a JSON string.
void append_string(std::string& out, std::string_view text);
// The float texts of `Writer::f32` and `Writer::f64` ("null" when not finite).
std::string format_f32(float v);
std::string format_f64(double v);

}  // namespace kestrova::json
