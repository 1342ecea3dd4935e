#include "url/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace zun_common::url {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }

bool in_userinfo_set(unsigned char c) {
    return in_c0_control_set(c) || std::string_view(" \"#<>?`{}/:;=@[\\]^|").find(static_cast<char>(c)) !=
                                       std::string_view::npos;
}

bool in_path_set(unsigned char c) {
    return in_c0_control_set(c) || std::string_view(" \"#<>?`{}").find(static_cast<char>(c)) != std::string_view::npos;
}

bool in_query_set(unsigned char c, bool special) {
    return in_c0_control_set(c) || std::string_view(" \"#<>").find(static_cast<char>(c)) != std::string_view::npos ||
           (special && c == '\'');
}

template <typename InSet>
std::string percent_encode(std::string_view text, InSet in_set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (in_set(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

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

struct ParsedHost {
    HostKind kind;
    std::string text;
};

std::expected<ParsedHost, ParseError> parse_host(std::string_view input, bool special) {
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
    if (!special) {
        for (char c : input) {
            if (forbidden_host_code_point(static_cast<unsigned char>(c))) {
                return std::unexpected(ParseError::InvalidDomainCharacter);
            }
        }
        return ParsedHost{HostKind::Opaque, percent_encode(input, in_c0_control_set)};
    }
    std::string domain = percent_decode(input);
    for (char& c : domain) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            return std::unexpected(ParseError::InternationalDomainName);
        }
        if (forbidden_domain_code_point(byte)) {
            return std::unexpected(ParseError::InvalidDomainCharacter);
        }
        c = lower(c);
    }
    if (domain.empty()) {
        return std::unexpected(ParseError::EmptyHost);
    }
    if (ends_in_a_number(domain)) {
        auto text = parse_ipv4(domain);
        if (!text) {
            return std::unexpected(text.error());
        }
        return ParsedHost{HostKind::Ipv4, std::move(*text)};
    }
    return ParsedHost{HostKind::Domain, std::move(domain)};
}

constexpr std::uint32_t kNoPort = 0x10000;

// The port digits, kNoPort when there are none.
std::expected<std::uint32_t, ParseError> parse_port(std::string_view text) {
    if (text.empty()) {
        return kNoPort;
    }
    std::uint32_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) {
            return std::unexpected(ParseError::InvalidPort);
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) {
            return std::unexpected(ParseError::InvalidPort);
        }
    }
    return value;
}

}  // namespace

std::string_view error_text(ParseError error) {
    switch (error) {
        case ParseError::EmptyHost: return "empty host";
        case ParseError::InvalidPort: return "invalid port number";
        case ParseError::RelativeUrlWithoutBase: return "relative URL without a base";
        case ParseError::InvalidIpv4Address: return "invalid IPv4 address";
        case ParseError::InvalidIpv6Address: return "invalid IPv6 address";
        case ParseError::InvalidDomainCharacter: return "invalid domain character";
        case ParseError::InternationalDomainName:
            return "international domain names are not supported";
    }
    return "invalid URL";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::string percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (is_digit(c)) return c - '0';
        c = lower(c);
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool Url::is_special() const { return special_scheme(scheme_); }

std::string Url::decoded_username() const { return percent_decode(username_); }

std::optional<std::string> Url::decoded_password() const {
    if (!password_) {
        return std::nullopt;
    }
    return percent_decode(*password_);
}

std::optional<std::uint16_t> Url::port_or_known_default() const {
    return port_ ? port_ : default_port(scheme_);
}

std::expected<Url, ParseError> Url::parse(std::string_view raw) {
    // Leading and trailing controls and spaces go, and so do tabs and line breaks anywhere.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string input;
    for (char c : raw) {
        if (c != '\t' && c != '\n' && c != '\r') input += c;
    }
    std::string_view rest(input);

    if (rest.empty() || !is_alpha(rest.front())) {
        return std::unexpected(ParseError::RelativeUrlWithoutBase);
    }
    std::size_t end = 0;
    while (end < rest.size() && (is_alpha(rest[end]) || is_digit(rest[end]) || rest[end] == '+' || rest[end] == '-' ||
                                 rest[end] == '.')) {
        ++end;
    }
    if (end == rest.size() || rest[end] != ':') {
        return std::unexpected(ParseError::RelativeUrlWithoutBase);
    }
    Url url;
    for (std::size_t i = 0; i < end; ++i) url.scheme_ += lower(rest[i]);
    rest.remove_prefix(end + 1);
    const bool special = url.is_special();

    bool has_authority = false;
    if (special) {
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
        has_authority = true;
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        has_authority = true;
    }

    if (has_authority) {
        const auto authority_end = rest.find_first_of(special ? "/\\?#" : "/?#");
        std::string_view authority = rest.substr(0, authority_end);
        rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
        bool has_userinfo = false;
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            has_userinfo = true;
            const std::string_view userinfo = authority.substr(0, at);
            const auto colon = userinfo.find(':');
            url.username_ = percent_encode(userinfo.substr(0, colon), in_userinfo_set);
            if (colon != std::string_view::npos) {
                url.password_ = percent_encode(userinfo.substr(colon + 1), in_userinfo_set);
            }
            authority.remove_prefix(at + 1);
        }
        std::string_view host_text = authority;
        std::string_view port_text;
        bool has_port = false;
        std::size_t host_end = std::string_view::npos;
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            host_end = close == std::string_view::npos ? std::string_view::npos : close + 1;
            if (host_end != std::string_view::npos && host_end < authority.size() && authority[host_end] != ':') {
                return std::unexpected(ParseError::InvalidIpv6Address);
            }
        } else {
            host_end = authority.find(':');
        }
        if (host_end != std::string_view::npos && host_end < authority.size()) {
            host_text = authority.substr(0, host_end);
            port_text = authority.substr(host_end + 1);
            has_port = true;
        }
        if (host_text.empty() && (special || has_userinfo || has_port)) {
            return std::unexpected(ParseError::EmptyHost);
        }
        auto host = parse_host(host_text, special);
        if (!host) {
            return std::unexpected(host.error());
        }
        url.host_kind_ = host->kind;
        url.host_ = std::move(host->text);
        auto port = parse_port(port_text);
        if (!port) {
            return std::unexpected(port.error());
        }
        if (*port != kNoPort && static_cast<std::uint16_t>(*port) != default_port(url.scheme_)) {
            url.port_ = static_cast<std::uint16_t>(*port);
        }
    }

    const auto query_at = rest.find('?');
    const auto fragment_at = rest.find('#');
    const auto path_end = std::min(query_at, fragment_at);
    std::string path(rest.substr(0, path_end));
    if (special) {
        std::ranges::replace(path, '\\', '/');
        if (path.empty()) path = "/";
    }
    url.path_ = percent_encode(path, in_path_set);
    if (query_at != std::string_view::npos && query_at < fragment_at) {
        const auto query = rest.substr(query_at + 1, fragment_at == std::string_view::npos ? std::string_view::npos
                                                                                          : fragment_at - query_at - 1);
        url.query_ = percent_encode(query, [special](unsigned char c) { return in_query_set(c, special); });
    }
    if (fragment_at != std::string_view::npos) {
        url.fragment_ = percent_encode(rest.substr(fragment_at + 1), in_path_set);
    }
    url.serialize();
    return url;
}

void Url::serialize() {
    serialized_ = scheme_ + ":";
    if (host_kind_ != HostKind::None) {
        serialized_ += "//";
        // A present password is written even when empty: "user:@host" gives
        // a proxy credentials and "user@host" does not.
        if (!username_.empty() || password_) {
            serialized_ += username_;
            if (password_) {
                serialized_ += ":" + *password_;
            }
            serialized_ += "@";
        }
        serialized_ += host_;
        if (port_) {
            serialized_ += ":" + std::to_string(*port_);
        }
    }
    serialized_ += path_;
    if (query_) serialized_ += "?" + *query_;
    if (fragment_) serialized_ += "#" + *fragment_;
}

}  // namespace zun_common::url
