#pragma once

#include <string>
#include <string_view>

namespace zun_common::text {

// True when `text` is well-formed UTF-8: no truncated or overlong sequences,
// no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of one code point (the caller has checked it is a
// scalar value: at most U+10FFFF and not a surrogate).
void append_utf8(std::string& out, char32_t cp);

}  // namespace zun_common::text
