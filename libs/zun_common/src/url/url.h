#pragma once

// Absolute URLs as the web's URL standard reads them (its basic parser with
// no base and no state override), for the few uses the system has (proxy
// settings, WebSocket, ICE-server, API and update URLs): the scheme
// lower-cased; for http, https, ws, wss and ftp the host run through domain
// to ASCII (UTS #46, by ICU) and read as a domain or an IP address (IPv4
// forms normalised, IPv6 compressed in brackets), and the scheme's default
// port dropped; for any other scheme an opaque host kept as written (or no
// host at all without "//"). "." and ".." path segments, plain or
// percent-encoded, are resolved. User information stays percent-encoded.
// The file scheme gets no rules of its own: nothing here uses it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zun_common::url {

enum class ParseError {
    EmptyHost,
    InvalidPort,
    RelativeUrlWithoutBase,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    InvalidDomain,  // domain to ASCII failed
};

// "empty host", "invalid port number", ...
std::string_view error_text(ParseError error);

enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque };

class Url {
public:
    static std::expected<Url, ParseError> parse(std::string_view text);

    // The URL text as the parser writes it; a present password is written
    // even when it is empty, so the text reads back to the same URL.
    const std::string& as_string() const { return serialized_; }
    const std::string& scheme() const { return scheme_; }
    bool is_special() const;

    // User information as written (percent-encoded); the password part is
    // present when a colon followed the user name, even with nothing after it.
    const std::string& username() const { return username_; }
    const std::optional<std::string>& password() const { return password_; }
    std::string decoded_username() const;
    std::optional<std::string> decoded_password() const;

    HostKind host_kind() const { return host_kind_; }
    bool has_host() const { return host_kind_ != HostKind::None; }
    // The host as written in the URL text: IPv6 in brackets.
    const std::string& host() const { return host_; }
    // The port written in the URL, unless it is the scheme's default.
    std::optional<std::uint16_t> port() const { return port_; }
    std::optional<std::uint16_t> port_or_known_default() const;

    // Path, query and fragment as written after the authority; the path with
    // its dot segments resolved ("/" and the segments), or the opaque path of
    // a URL such as "mailto:x" as it stands.
    const std::string& path() const { return path_; }
    bool has_opaque_path() const { return opaque_path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // Every part and the written text alike.
    bool operator==(const Url&) const = default;

private:
    void serialize();

    std::string scheme_;
    std::string username_;
    std::optional<std::string> password_;
    HostKind host_kind_ = HostKind::None;
    std::string host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    bool opaque_path_ = false;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::string serialized_;
};

// The default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Decodes %XX escapes; anything else stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace zun_common::url
