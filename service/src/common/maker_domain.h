#pragma once

#include <string_view>

namespace kestrova::common {

// The maker's public service domain (a build setting).
inline constexpr std::string_view kMakerDomain = "kestrova.example";

// True when `host` (lower case, without a final dot) is the maker's domain
// or one of its sub-domains.
bool is_maker_host(std::string_view host);

// True when the host of `server` is the maker's domain or one of its
// sub-domains; an address without a scheme is read as an http URL.
bool on_maker_domain(std::string_view server);

}  // namespace kestrova::common
