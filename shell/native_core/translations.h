#pragma once

#include <string>

namespace native_core {

// The visible text of a translation key in a locale; the key itself when the
// core has no text for it.
std::string translate(const std::string& key, const std::string& locale);

}  // namespace native_core
