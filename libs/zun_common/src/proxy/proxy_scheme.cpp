#include "proxy/proxy_scheme.h"

#include <boost/asio/ip/address.hpp>

#include "log/log.h"
#include "tcp/socket.h"

namespace zun_common::proxy {

namespace asio = boost::asio;
using bytes_codec::IoErrorKind;

namespace {

constexpr std::string_view kTarget = "zun_common::proxy";
constexpr std::uint16_t kSocks5DefaultPort = 1080;

// The first address `resolver` gives for `host`:`port` within `timeout_ms`;
// nothing for an empty answer.
Task<std::expected<std::optional<Endpoint>, ProxyError>> look_up(const tcp::Resolver& resolver, std::string host,
                                                                  std::uint16_t port, std::uint64_t timeout_ms) {
    std::string target = host + ":" + std::to_string(port);
    auto lookup = runtime::spawn_blocking_until(runtime::deadline_after_ms(timeout_ms),
                                                [resolver, target] { return resolver(target); });
    auto answer = co_await std::move(lookup);
    if (!answer) {
        co_return std::unexpected(ProxyError::io(
            IoError(IoErrorKind::TimedOut, "looking up the proxy address timed out after " +
                                               std::to_string(timeout_ms) + " ms")));
    }
    if (!*answer) {
        co_return std::unexpected(ProxyError::io(answer->error()));
    }
    if ((*answer)->empty()) {
        co_return std::optional<Endpoint>();
    }
    co_return std::optional<Endpoint>((*answer)->front());
}

std::expected<url::Url, ProxyError> parse_with_scheme(std::string_view scheme, const std::string& host) {
    auto parsed = url::Url::parse(std::string(scheme) + "://" + host);
    if (!parsed) {
        return std::unexpected(ProxyError::url_parse(parsed.error()));
    }
    return std::move(*parsed);
}

std::expected<std::string, ProxyError> complete_port(const std::string& host, std::string_view scheme,
                                                     std::uint16_t fallback) {
    auto parsed = parse_with_scheme(scheme, host);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    return parsed->host() + ":" + std::to_string(parsed->port_or_known_default().value_or(fallback));
}

std::string without_brackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

std::optional<asio::ip::address> ip_literal(const url::Url& url) {
    boost::system::error_code code;
    if (url.host_kind() == url::HostKind::Ipv6) {
        auto address = asio::ip::make_address_v6(without_brackets(url.host()), code);
        return code ? std::nullopt : std::optional<asio::ip::address>(address);
    }
    if (url.host_kind() == url::HostKind::Ipv4 || url.host_kind() == url::HostKind::Opaque) {
        auto address = asio::ip::make_address_v4(url.host(), code);
        return code ? std::nullopt : std::optional<asio::ip::address>(address);
    }
    return std::nullopt;
}

Task<std::expected<Endpoint, ProxyError>> resolve_host(const std::string& host, std::string_view scheme,
                                                       std::uint16_t fallback, std::uint64_t timeout_ms,
                                                       const tcp::Resolver& resolver) {
    auto parsed = parse_with_scheme(scheme, host);
    if (!parsed) {
        co_return std::unexpected(parsed.error());
    }
    const std::uint16_t port = parsed->port_or_known_default().value_or(fallback);
    if (auto address = ip_literal(*parsed)) {
        co_return Endpoint(*address, port);
    }
    auto lookup = look_up(resolver, parsed->host(), port, timeout_ms);
    auto found = co_await std::move(lookup);
    if (!found) {
        co_return std::unexpected(found.error());
    }
    if (!*found) {
        co_return std::unexpected(ProxyError::address_resolution(host));
    }
    co_return **found;
}

}  // namespace

std::string_view kind_name(ProxyError::Kind kind) {
    using K = ProxyError::Kind;
    switch (kind) {
        case K::IoError: return "IoError";
        case K::TargetParseError: return "TargetParseError";
        case K::HttpParseError: return "HttpParseError";
        case K::MaximumResponseHeaderLengthExceeded: return "MaximumResponseHeaderLengthExceeded";
        case K::EndOfFile: return "EndOfFile";
        case K::UrlBadScheme: return "UrlBadScheme";
        case K::UrlParseScheme: return "UrlParseScheme";
        case K::NoHttpCode: return "NoHttpCode";
        case K::HttpCode200: return "HttpCode200";
        case K::AddressResolutionFailed: return "AddressResolutionFailed";
        case K::PlatformTlsError: return "PlatformTlsError";
    }
    return "ProxyError";
}

ProxyError ProxyError::io(IoError error) {
    ProxyError made(Kind::IoError, error.text());
    made.io_ = std::move(error);
    return made;
}
ProxyError ProxyError::target_parse(std::string text) { return {Kind::TargetParseError, std::move(text)}; }
ProxyError ProxyError::http_parse(std::string text) { return {Kind::HttpParseError, std::move(text)}; }
ProxyError ProxyError::header_too_long(std::size_t length) {
    return {Kind::MaximumResponseHeaderLengthExceeded, std::to_string(length)};
}
ProxyError ProxyError::end_of_file() { return {Kind::EndOfFile, {}}; }
ProxyError ProxyError::url_bad_scheme(std::string text) { return {Kind::UrlBadScheme, std::move(text)}; }
ProxyError ProxyError::url_parse(url::ParseError error) {
    ProxyError made(Kind::UrlParseScheme, std::string(url::error_text(error)));
    made.url_ = error;
    return made;
}
ProxyError ProxyError::no_http_code() { return {Kind::NoHttpCode, {}}; }
ProxyError ProxyError::http_code(std::uint16_t code) { return {Kind::HttpCode200, std::to_string(code)}; }
ProxyError ProxyError::address_resolution(std::string text) {
    return {Kind::AddressResolutionFailed, std::move(text)};
}
ProxyError ProxyError::platform_tls(std::string text) { return {Kind::PlatformTlsError, std::move(text)}; }

std::string ProxyError::to_string() const {
    switch (kind_) {
        case Kind::IoError: return "IO Error: " + value_;
        case Kind::TargetParseError: return "Target parse error: " + value_;
        case Kind::HttpParseError: return "HTTP parse error: " + value_;
        case Kind::MaximumResponseHeaderLengthExceeded:
            return "The maximum response header length is exceeded: " + value_;
        case Kind::EndOfFile: return "The end of file is reached";
        case Kind::UrlBadScheme: return "The url is error: " + value_;
        case Kind::UrlParseScheme: return "The url parse error: " + value_;
        case Kind::NoHttpCode: return "No HTTP code was found in the response";
        case Kind::HttpCode200: return "The HTTP code is not equal 200: " + value_;
        case Kind::AddressResolutionFailed: return "The proxy address resolution failed: " + value_;
        case Kind::PlatformTlsError: return "The native tls error: " + value_;
    }
    return value_;
}

std::string ProxyError::debug() const {
    std::string out(kind_name(kind_));
    if (kind_ != Kind::EndOfFile && kind_ != Kind::NoHttpCode) {
        out += "(" + value_ + ")";
    }
    return out;
}

IoError ProxyError::to_io_error() const {
    return IoError(io_ ? io_->kind() : IoErrorKind::Other, to_string());
}

Task<std::expected<Proxy, ProxyError>> ProxyScheme::parse(std::string text, std::uint64_t timeout_ms,
                                                          tcp::Resolver resolver) {
    auto parsed = url::Url::parse(text);
    if (!parsed) {
        // A bare address ("10.0.0.2:1080", "myproxy") is a SOCKS5 proxy.
        parsed = url::Url::parse("socks5://" + text);
        if (!parsed) {
            co_return std::unexpected(ProxyError::url_parse(parsed.error()));
        }
    }
    const url::Url& url = *parsed;
    if (!url.has_host()) {
        co_return std::unexpected(ProxyError::url_bad_scheme(url.as_string()));
    }
    const std::string host = url.port() ? url.host() + ":" + std::to_string(*url.port()) : url.host();
    std::optional<ProxyScheme> scheme;
    if (url.scheme() == "http") {
        scheme.emplace(Http{host, std::nullopt});
    } else if (url.scheme() == "https") {
        scheme.emplace(Https{host, std::nullopt});
    } else if (url.scheme() == "socks5") {
        const std::uint16_t port = url.port().value_or(kSocks5DefaultPort);
        Endpoint addr;
        if (auto address = ip_literal(url)) {
            addr = Endpoint(*address, port);
        } else {
            auto lookup = look_up(resolver, url.host(), port, timeout_ms);
            auto found = co_await std::move(lookup);
            if (!found) {
                co_return std::unexpected(found.error());
            }
            if (!*found) {
                co_return std::unexpected(ProxyError::url_parse(url::ParseError::EmptyHost));
            }
            addr = **found;
        }
        scheme.emplace(Socks5{addr, std::nullopt});
    } else {
        co_return std::unexpected(ProxyError::url_bad_scheme(url.scheme()));
    }
    if (url.password()) {
        scheme->set_basic_auth(url.username(), *url.password());
    }
    co_return Proxy{std::move(*scheme), timeout_ms};
}

void ProxyScheme::set_basic_auth(std::string username, std::string password) {
    std::visit([&](auto& variant) { variant.auth = ProxyAuth{std::move(username), std::move(password)}; }, scheme_);
}

const std::optional<ProxyAuth>& ProxyScheme::auth() const {
    return std::visit([](const auto& variant) -> const std::optional<ProxyAuth>& { return variant.auth; }, scheme_);
}

std::expected<std::string, ProxyError> ProxyScheme::host_and_port() const {
    if (const auto* socks = std::get_if<Socks5>(&scheme_)) {
        return tcp::endpoint_text(socks->addr);
    }
    if (const auto* http = std::get_if<Http>(&scheme_)) {
        return complete_port(http->host, "http", 80);
    }
    return complete_port(std::get<Https>(scheme_).host, "https", 443);
}

std::expected<std::string, ProxyError> ProxyScheme::domain() const {
    if (const auto* socks = std::get_if<Socks5>(&scheme_)) {
        return socks->addr.address().to_string();
    }
    const bool http = is_http();
    const std::string& host = http ? std::get<Http>(scheme_).host : std::get<Https>(scheme_).host;
    auto parsed = parse_with_scheme(http ? "http" : "https", host);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    return without_brackets(parsed->host());
}

Task<std::expected<Endpoint, ProxyError>> ProxyScheme::resolve_address(std::uint64_t timeout_ms,
                                                                       tcp::Resolver resolver) const {
    ZLOG_TRACE(kTarget, "Resolving socket address");
    if (const auto* socks = std::get_if<Socks5>(&scheme_)) {
        co_return socks->addr;
    }
    const bool http = is_http();
    const std::string& host = http ? std::get<Http>(scheme_).host : std::get<Https>(scheme_).host;
    auto lookup = resolve_host(host, http ? "http" : "https", http ? 80 : 443, timeout_ms, resolver);
    co_return co_await std::move(lookup);
}

}  // namespace zun_common::proxy
