#pragma once

// The proxy setting turned into something to connect through: the scheme
// (HTTP, HTTPS or SOCKS5) with its credentials, the caller's time limit, and
// the error type of every proxy operation with its fixed texts.
//
// Proxy names are looked up on the blocking pool within the proxy's time
// limit: a lookup on the calling task would stall every other task of a
// single-threaded run time.

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "bytes_codec/io_error.h"
#include "runtime/runtime.h"
#include "tcp/framed_stream.h"
#include "url/url.h"

namespace zun_common::proxy {

using bytes_codec::IoError;
using runtime::Task;
using Endpoint = boost::asio::ip::tcp::endpoint;

// Credentials as received: URL credentials keep their percent-encoding.
struct ProxyAuth {
    std::string username;
    std::string password;  // secret

    bool operator==(const ProxyAuth&) const = default;
};

class ProxyError {
public:
    enum class Kind {
        IoError,
        TargetParseError,
        HttpParseError,
        MaximumResponseHeaderLengthExceeded,
        EndOfFile,
        UrlBadScheme,
        UrlParseScheme,
        NoHttpCode,
        HttpCode200,
        AddressResolutionFailed,
        PlatformTlsError,
    };

    static ProxyError io(IoError error);
    static ProxyError target_parse(std::string text);
    static ProxyError http_parse(std::string parser_text);
    static ProxyError header_too_long(std::size_t length);
    static ProxyError end_of_file();
    static ProxyError url_bad_scheme(std::string text);
    static ProxyError url_parse(url::ParseError error);
    static ProxyError no_http_code();
    static ProxyError http_code(std::uint16_t code);
    static ProxyError address_resolution(std::string text);
    static ProxyError platform_tls(std::string text);

    Kind kind() const { return kind_; }
    // The value's text (nested error text, code or size in decimal); empty without one.
    const std::string& value() const { return value_; }
    const std::optional<IoError>& io_error() const { return io_; }
    std::optional<url::ParseError> url_error() const { return url_; }

    // "IO Error: ...", "The HTTP code is not equal 200: 407", ...
    std::string to_string() const;
    // The variant name, and the value in parentheses when it has one.
    std::string debug() const;

    // The general error value the connection entry passes up: an I/O error
    // keeps its kind, everything else is Other; the text is the text form.
    IoError to_io_error() const;

private:
    ProxyError(Kind kind, std::string value) : kind_(kind), value_(std::move(value)) {}

    Kind kind_;
    std::string value_;
    std::optional<IoError> io_;
    std::optional<url::ParseError> url_;
};

std::string_view kind_name(ProxyError::Kind kind);

struct Proxy;

class ProxyScheme {
public:
    struct Http {
        std::string host;
        std::optional<ProxyAuth> auth;
    };
    struct Https {
        std::string host;
        std::optional<ProxyAuth> auth;
    };
    struct Socks5 {
        Endpoint addr;
        std::optional<ProxyAuth> auth;
    };
    using Variant = std::variant<Http, Https, Socks5>;

    explicit ProxyScheme(Variant scheme) : scheme_(std::move(scheme)) {}

    // Parses the proxy setting text (see Proxy below for the result). A SOCKS5
    // host name is looked up here, on the blocking pool within `timeout_ms`;
    // expiry is an IoError of kind TimedOut.
    static Task<std::expected<Proxy, ProxyError>> parse(std::string text, std::uint64_t timeout_ms,
                                                               tcp::Resolver resolver = tcp::system_resolver());

    void set_basic_auth(std::string username, std::string password);
    const std::optional<ProxyAuth>& auth() const;

    // "host:port" with the scheme's default port filled in.
    std::expected<std::string, ProxyError> host_and_port() const;
    // The TLS server name: a name, or an IP address without brackets.
    std::expected<std::string, ProxyError> domain() const;
    // The proxy's socket address; HTTP and HTTPS names are looked up on the
    // blocking pool within `timeout_ms`.
    Task<std::expected<Endpoint, ProxyError>> resolve_address(std::uint64_t timeout_ms,
                                                              tcp::Resolver resolver = tcp::system_resolver()) const;

    const Variant& variant() const { return scheme_; }
    bool is_http() const { return std::holds_alternative<Http>(scheme_); }
    bool is_https() const { return std::holds_alternative<Https>(scheme_); }
    bool is_socks5() const { return std::holds_alternative<Socks5>(scheme_); }

private:
    Variant scheme_;
};

struct Proxy {
    ProxyScheme scheme;
    std::uint64_t timeout_ms = 0;
};

}  // namespace zun_common::proxy
