#include "url/host.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "url/percent_encode.h"

namespace zun_common::url::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool forbidden_host_code_point(unsigned char c) {
    return c == 0 || std::string_view("\t\n\r #/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

bool forbidden_domain_code_point(unsigned char c) {
    return forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hexadecimal with 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) {
        return std::nullopt;
    }
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = -1;
        if (is_digit(c)) {
            digit = c - '0';
        } else if (radix == 16 && lower(c) >= 'a' && lower(c) <= 'f') {
            digit = lower(c) - 'a' + 10;
        }
        if (digit < 0 || digit >= radix) {
            return std::nullopt;
        }
        // Anything past 2^32 is too large however it goes on.
        value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                                        std::uint64_t{1} << 33);
    }
    return value;
}

bool ends_in_a_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const auto last = parts.back();
    if (!last.empty() && std::ranges::all_of(last, is_digit)) {
        return true;
    }
    return ipv4_number(last).has_value();
}

std::expected<std::string, ParseError> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::unexpected(ParseError::InvalidIpv4Address);
    }
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number) {
            return std::unexpected(ParseError::InvalidIpv4Address);
        }
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::unexpected(ParseError::InvalidIpv4Address);
        }
    }
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) {
        return std::unexpected(ParseError::InvalidIpv4Address);
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>((address >> 24) & 0xFF),
                  static_cast<unsigned>((address >> 16) & 0xFF), static_cast<unsigned>((address >> 8) & 0xFF),
                  static_cast<unsigned>(address & 0xFF));
    return std::string(text);
}

// The bracketed, compressed, lower-case form of the address inside the brackets.
std::expected<std::string, ParseError> parse_ipv6(std::string_view inner) {
    std::string text(inner);
    std::array<unsigned char, 16> bytes{};
    if (text.find('%') != std::string::npos || ::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) {
        return std::unexpected(ParseError::InvalidIpv6Address);
    }
    std::array<unsigned, 8> pieces{};
    for (std::size_t i = 0; i < 8; ++i) {
        pieces[i] = (static_cast<unsigned>(bytes[2 * i]) << 8) | bytes[2 * i + 1];
    }
    // The first longest run of two or more zero pieces is written as "::".
    std::size_t best_start = 8;
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && pieces[j] == 0) {
            ++j;
        }
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            out += (i == 0) ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        char piece[8];
        std::snprintf(piece, sizeof piece, "%x", pieces[i]);
        out += piece;
        if (i != 7) {
            out += ':';
        }
    }
    out += ']';
    return out;
}

bool is_ascii(std::string_view text) {
    return std::ranges::none_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// An ASCII name none of whose labels starts with "xn--" (any case): for such a
// name, with the standard's options, UTS #46 processing is lower-casing.
bool is_plain_ascii_name(std::string_view domain) {
    if (!is_ascii(domain)) {
        return false;
    }
    return std::ranges::none_of(split_dots(domain), [](std::string_view label) {
        return label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' &&
               label[3] == '-';
    });
}

// What the URL standard turns off: CheckHyphens (a hyphen at either end of a
// label, or in its third and fourth places) and VerifyDnsLength (empty labels,
// labels over 63 and names over 253 bytes). ICU always reports them; they are
// not failures here. Every other error (disallowed or invalid code points,
// Punycode that does not decode or does not round-trip, bidirectional text,
// joiners, a leading combining mark) is.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                         UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                         UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// One processor for the process: ICU's UTS #46 object is immutable and may be
// used from any thread. Non-transitional, CheckBidi and CheckJoiners on, the
// STD3 rules off (no UIDNA_USE_STD3_RULES).
const UIDNA* uts46() {
    struct Close {
        void operator()(UIDNA* p) const { uidna_close(p); }
    };
    static const std::unique_ptr<UIDNA, Close> processor = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* p = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
        return std::unique_ptr<UIDNA, Close>(U_SUCCESS(status) ? p : nullptr);
    }();
    return processor.get();
}

std::expected<std::string, ParseError> uts46_to_ascii(std::string_view domain) {
    const UIDNA* processor = uts46();
    // ICU measures text in 32-bit lengths; a host that long is no name.
    if (processor == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
        return std::unexpected(ParseError::InvalidDomain);
    }
    // Bytes that are not UTF-8 read as U+FFFD, which is disallowed, as the
    // standard's UTF-8 decode would have it.
    std::string out(domain.size() + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(processor, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) {
            return std::unexpected(ParseError::InvalidDomain);
        }
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::unexpected(ParseError::InvalidDomain);
}

}  // namespace

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
    const auto ascii_lower = [&] {
        std::string lowered;
        lowered.reserve(domain.size());
        for (char c : domain) lowered += lower(c);
        return lowered;
    };
    std::string result;
    if (is_plain_ascii_name(domain)) {
        result = ascii_lower();
    } else if (auto processed = uts46_to_ascii(domain)) {
        result = std::move(*processed);
    } else if (is_ascii(domain)) {
        // ToASCII cannot fail an ASCII name: one whose "xn--" label does not
        // decode (or decodes to what a label may not hold) is kept, lower-cased.
        // The forbidden code points below and the IPv4 test still apply.
        result = ascii_lower();
    } else {
        return std::unexpected(processed.error());
    }
    if (result.empty()) {
        return std::unexpected(ParseError::InvalidDomain);
    }
    if (std::ranges::any_of(result, [](char c) { return forbidden_domain_code_point(static_cast<unsigned char>(c)); })) {
        return std::unexpected(ParseError::InvalidDomainCharacter);
    }
    return result;
}

std::expected<ParsedHost, ParseError> parse_host(std::string_view input, bool opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') {
            return std::unexpected(ParseError::InvalidIpv6Address);
        }
        auto text = parse_ipv6(input.substr(1, input.size() - 2));
        if (!text) {
            return std::unexpected(text.error());
        }
        return ParsedHost{HostKind::Ipv6, std::move(*text)};
    }
    if (opaque) {
        if (std::ranges::any_of(input, [](char c) { return forbidden_host_code_point(static_cast<unsigned char>(c)); })) {
            return std::unexpected(ParseError::InvalidDomainCharacter);
        }
        return ParsedHost{HostKind::Opaque, percent_encode(input, kC0ControlSet)};
    }
    if (input.empty()) {
        return std::unexpected(ParseError::EmptyHost);
    }
    auto domain = domain_to_ascii(percent_decode(input));
    if (!domain) {
        return std::unexpected(domain.error());
    }
    if (ends_in_a_number(*domain)) {
        auto text = parse_ipv4(*domain);
        if (!text) {
            return std::unexpected(text.error());
        }
        return ParsedHost{HostKind::Ipv4, std::move(*text)};
    }
    return ParsedHost{HostKind::Domain, std::move(*domain)};
}

}  // namespace zun_common::url::detail
