#pragma once

#include <string_view>

namespace zun_common::text {

// True when `text` is well-formed UTF-8: no truncated or overlong sequences,
// no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace zun_common::text
