#pragma once

// The host parser: IPv6 in brackets, an opaque host for schemes without
// special rules, and for the special ones a domain run through domain to
// ASCII (UTS #46, by ICU) and read as IPv4 when it ends in a number.

#include <expected>
#include <string>
#include <string_view>

#include "url/url.h"

namespace zun_common::url::detail {

struct ParsedHost {
    HostKind kind;
    std::string text;  // as the URL writes it: IPv6 in brackets
};

std::expected<ParsedHost, ParseError> parse_host(std::string_view input, bool opaque);

// Domain to ASCII, not strict: the processed name; an ASCII name that
// processing refuses is lower-cased instead; a non-ASCII one fails with the
// standard's host error. Empty results and forbidden domain code points fail.
std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain);

}  // namespace zun_common::url::detail
