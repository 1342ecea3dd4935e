#pragma once

#include <string>

namespace native_core {

// The visible text of a translation key in a locale; the key itself when the
// core has no text for it. A key with a value in braces that the core does
// not know whole is read as its "{}" form with the value put back.
std::string translate(const std::string& key, const std::string& locale);

}  // namespace native_core
