#pragma once

#include <string>
#include <string_view>

namespace kestrova::common {

// A URL as logs and error texts may show it: scheme, host, port when written,
// and path. User name, password, query and fragment are left out, since they
// can hold secrets. A text that does not parse, or has no host, gives
// "<invalid-url>".
std::string url_for_log(std::string_view url);

}  // namespace kestrova::common
