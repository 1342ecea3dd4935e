#include "proxy/connect.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/this_coro.hpp>

#include "log/log.h"
#include "security/platform_tls.h"
#include "tcp/socket.h"
#include "tls/tls_cache.h"
#include "verifier/verifier.h"

namespace zun_common::proxy {

namespace asio = boost::asio;
using Socket = asio::ip::tcp::socket;
using bytes_codec::IoErrorKind;

namespace {

constexpr std::string_view kTarget = "zun_common::proxy";

IoError timed_out() { return IoError(IoErrorKind::TimedOut, runtime::Elapsed{}.to_string()); }

// Why a step failed: a proxy error, or an I/O error passed up as it is (the
// TCP connect to the proxy, SOCKS5, a time limit passing).
struct Failure {
    std::optional<ProxyError> proxy;
    std::optional<IoError> io;
    bool certificate_verification = false;
    bool elapsed = false;

    static Failure of(ProxyError error, bool certificate = false) { return {std::move(error), {}, certificate, false}; }
    static Failure of(IoError error) { return {{}, std::move(error), false, false}; }
    static Failure timeout() { return {{}, timed_out(), false, true}; }

    IoError to_io_error() const { return proxy ? proxy->to_io_error() : *io; }
    std::string debug() const { return proxy ? proxy->debug() : "IoError(" + io->text() + ")"; }
};

template <typename T>
using Outcome = std::expected<T, Failure>;

using Tunnel = std::unique_ptr<AsyncByteStream>;

Endpoint unspecified_for(const Endpoint& remote) {
    if (remote.address().is_v6()) {
        return Endpoint(asio::ip::address_v6::any(), 0);
    }
    return Endpoint(asio::ip::address_v4::any(), 0);
}

Task<std::tuple<boost::system::error_code>> start_connect(Socket& socket, Endpoint remote) {
    co_return co_await socket.async_connect(remote, asio::as_tuple(asio::use_awaitable));
}

Task<Outcome<Socket>> connect_to_proxy(Endpoint proxy, Endpoint local, std::uint64_t timeout_ms) {
    auto executor = co_await asio::this_coro::executor;
    auto socket = tcp::new_socket(executor, local);
    if (!socket) {
        co_return std::unexpected(Failure::of(socket.error()));
    }
    auto attempt = start_connect(*socket, proxy);
    auto outcome = co_await runtime::with_deadline(runtime::deadline_after_ms(timeout_ms), std::move(attempt));
    if (!outcome) {
        co_return std::unexpected(Failure::timeout());
    }
    if (const auto code = std::get<0>(*outcome)) {
        co_return std::unexpected(Failure::of(bytes_codec::io_error_from(code)));
    }
    const int one = 1;
    (void)::setsockopt(socket->native_handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    co_return std::move(*socket);
}

// Runs `operation` within `timeout_ms`; expiry is a timeout failure.
template <typename T>
Task<Outcome<T>> bounded(std::uint64_t timeout_ms, Task<Outcome<T>> operation) {
    auto limited = runtime::with_deadline(runtime::deadline_after_ms(timeout_ms), std::move(operation));
    auto outcome = co_await std::move(limited);
    if (!outcome) {
        co_return std::unexpected(Failure::timeout());
    }
    co_return std::move(*outcome);
}

Task<Outcome<Tunnel>> http_tunnel(Tunnel inner, const ProxyScheme& scheme, const TargetAddr& target) {
    auto handshake = http_connect(std::move(inner), scheme, target);
    auto stream = co_await std::move(handshake);
    if (!stream) {
        co_return std::unexpected(Failure::of(stream.error()));
    }
    co_return Tunnel(std::move(*stream));
}

Task<Outcome<Tunnel>> socks5_tunnel(Socket socket, const ProxyScheme& scheme, const TargetAddr& target) {
    auto stream = std::make_unique<tcp::TcpTransport>(std::move(socket));
    auto handshake = socks5_connect(*stream, target, scheme.auth());
    if (auto done = co_await std::move(handshake); !done) {
        co_return std::unexpected(Failure::of(done.error()));
    }
    co_return Tunnel(std::move(stream));
}

// A TLS server name must be a DNS name or an IP address.
bool valid_server_name(const std::string& name) {
    boost::system::error_code code;
    (void)asio::ip::make_address(name, code);
    if (!code) {
        return true;
    }
    std::string_view rest(name);
    if (rest.ends_with('.')) {
        rest.remove_suffix(1);
    }
    if (rest.empty() || rest.size() > 253) {
        return false;
    }
    for (;;) {
        const auto dot = rest.find('.');
        const auto label = rest.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (char c : label) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
                return false;
            }
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        rest.remove_prefix(dot + 1);
    }
}

struct HttpsContext {
    const Proxy& proxy;
    const TargetAddr& target;
    Endpoint proxy_addr;
    Endpoint local;
    std::string tls_url;
};

Task<Outcome<Tunnel>> portable_handshake(Socket socket, const HttpsContext& https, bool accept_invalid) {
    auto name = https.proxy.scheme.domain();
    if (!name) {
        co_return std::unexpected(Failure::of(name.error()));
    }
    if (!valid_server_name(*name)) {
        co_return std::unexpected(Failure::of(ProxyError::address_resolution("invalid dns name")));
    }
    auto config = verifier::client_config(accept_invalid);
    if (!config) {
        co_return std::unexpected(Failure::of(ProxyError::io(IoError(IoErrorKind::Other, config.error()))));
    }
    auto stream = tls::TlsStream<Socket>::portable(std::move(socket), *config, *name);
    if (!stream) {
        co_return std::unexpected(Failure::of(ProxyError::io(IoError(IoErrorKind::Other, stream.error().message))));
    }
    auto handshake = stream->handshake();
    if (auto done = co_await std::move(handshake); !done) {
        co_return std::unexpected(Failure::of(ProxyError::io(IoError(IoErrorKind::Other, done.error().message)),
                                              done.error().certificate_verification));
    }
    auto tunnel = http_tunnel(std::make_unique<TlsTransport>(std::move(*stream)), https.proxy.scheme, https.target);
    co_return co_await std::move(tunnel);
}

Task<Outcome<Tunnel>> platform_handshake(Socket socket, const HttpsContext& https, bool checks_off) {
    auto connector = macos_standin::security::PlatformConnector::build(checks_off);
    if (!connector) {
        co_return std::unexpected(Failure::of(ProxyError::platform_tls(connector.error().message)));
    }
    auto name = https.proxy.scheme.domain();
    if (!name) {
        co_return std::unexpected(Failure::of(name.error()));
    }
    auto stream = tls::TlsStream<Socket>::platform(std::move(socket), *connector, *name);
    if (!stream) {
        co_return std::unexpected(Failure::of(ProxyError::platform_tls(stream.error().message)));
    }
    auto handshake = stream->handshake();
    if (auto done = co_await std::move(handshake); !done) {
        co_return std::unexpected(
            Failure::of(ProxyError::platform_tls(done.error().message), done.error().certificate_verification));
    }
    auto tunnel = http_tunnel(std::make_unique<TlsTransport>(std::move(*stream)), https.proxy.scheme, https.target);
    co_return co_await std::move(tunnel);
}

Task<Outcome<Tunnel>> portable_attempt(Socket socket, const HttpsContext& https, bool accept_invalid) {
    auto attempt = bounded(https.proxy.timeout_ms, portable_handshake(std::move(socket), https, accept_invalid));
    auto tunnel = co_await std::move(attempt);
    if (tunnel) {
        tls::upsert_tls_cache(https.tls_url, tls::TlsType::Portable, accept_invalid);
    }
    co_return tunnel;
}

Task<Outcome<Tunnel>> platform_attempt(Socket socket, const HttpsContext& https, bool checks_off) {
    auto attempt = bounded(https.proxy.timeout_ms, platform_handshake(std::move(socket), https, checks_off));
    auto tunnel = co_await std::move(attempt);
    if (tunnel) {
        tls::upsert_tls_cache(https.tls_url, tls::TlsType::Platform, checks_off);
    }
    co_return tunnel;
}

// The back ends in order: the remembered one alone, or portable with checks,
// portable without checks (only when the user allows it and only after the
// certificate was what failed), then platform-native.
Task<Outcome<Tunnel>> https_ladder(Socket socket, const Proxy& proxy, const TargetAddr& target,
                                   Endpoint proxy_addr, Endpoint local) {
    auto host_and_port = proxy.scheme.host_and_port();
    if (!host_and_port) {
        co_return std::unexpected(Failure::of(host_and_port.error()));
    }
    const HttpsContext https{proxy, target, proxy_addr, local, "https://" + *host_and_port};
    const auto remembered = tls::get_cached_tls_type(https.tls_url);
    std::optional<bool> accept_invalid = tls::get_cached_tls_accept_invalid_cert(https.tls_url);
    const std::optional<bool> first_accept_invalid = accept_invalid;

    if (remembered == tls::TlsType::Platform) {
        auto attempt = platform_attempt(std::move(socket), https, accept_invalid.value_or(false));
        co_return co_await std::move(attempt);
    }
    if (remembered == tls::TlsType::Plain) {
        co_return std::unexpected(Failure::of(IoError(IoErrorKind::Other, "Unreachable, TlsType::Plain in HTTPS proxy")));
    }
    const bool type_remembered = remembered.has_value();
    std::optional<Socket> open(std::move(socket));
    for (;;) {
        if (!open) {
            auto reconnect = connect_to_proxy(proxy_addr, local, proxy.timeout_ms);
            auto connected = co_await std::move(reconnect);
            if (!connected) {
                co_return std::unexpected(connected.error());
            }
            open.emplace(std::move(*connected));
        }
        auto attempt = portable_attempt(std::move(*open), https, accept_invalid.value_or(false));
        open.reset();
        auto tunnel = co_await std::move(attempt);
        if (tunnel || tunnel.error().elapsed) {
            co_return tunnel;
        }
        if (!accept_invalid) {
            if (tunnel.error().certificate_verification) {
                ZLOG_WARN(kTarget, "Connecting to the HTTPS proxy {} failed on its certificate, falling back to the "
                                   "portable TLS back end accepting invalid certificates",
                          *host_and_port);
                accept_invalid = true;
                continue;
            }
            // Only a certificate failure can be mended by switching checks off;
            // remembering that after any other fault would keep checks off for good.
            ZLOG_DEBUG(kTarget, "Not retrying the HTTPS proxy {} without certificate checks: {}", *host_and_port,
                       tunnel.error().debug());
        }
        if (type_remembered) {
            ZLOG_ERROR(kTarget, "Connecting to the HTTPS proxy server failed: {}", tunnel.error().debug());
            co_return tunnel;
        }
        ZLOG_WARN(kTarget, "Connecting to the HTTPS proxy {} failed, falling back to the platform-native TLS back end",
                  *host_and_port);
        auto reconnect = connect_to_proxy(proxy_addr, local, proxy.timeout_ms);
        auto connected = co_await std::move(reconnect);
        if (!connected) {
            co_return std::unexpected(connected.error());
        }
        auto platform = platform_attempt(std::move(*connected), https, first_accept_invalid.value_or(false));
        co_return co_await std::move(platform);
    }
}

}  // namespace

std::expected<TargetAddr, std::string> parse_target(std::string_view text) {
    boost::system::error_code code;
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::unexpected("invalid target address " + std::string(text) + ": missing port");
    }
    std::string_view host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    std::uint32_t port = 0;
    if (port_text.empty() || port_text.size() > 5) {
        return std::unexpected("invalid target address " + std::string(text) + ": invalid port");
    }
    for (char c : port_text) {
        if (c < '0' || c > '9') {
            return std::unexpected("invalid target address " + std::string(text) + ": invalid port");
        }
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (port > 65535) {
        return std::unexpected("invalid target address " + std::string(text) + ": invalid port");
    }
    const auto port16 = static_cast<std::uint16_t>(port);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        auto address = asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), code);
        if (!code) {
            return Endpoint(address, port16);
        }
    } else if (auto address = asio::ip::make_address_v4(std::string(host), code); !code) {
        return Endpoint(address, port16);
    }
    if (host.size() > 255) {
        return std::unexpected("invalid target address: host name longer than 255 bytes");
    }
    return HostTarget{std::string(host), port16};
}

Task<std::expected<ProxyConnection, IoError>> connect(const Proxy& proxy, std::string target,
                                                      std::optional<Endpoint> local, tcp::Resolver resolver) {
    ZLOG_TRACE(kTarget, "Connect to proxy server");
    auto resolve = proxy.scheme.resolve_address(proxy.timeout_ms, std::move(resolver));
    auto proxy_addr = co_await std::move(resolve);
    if (!proxy_addr) {
        co_return std::unexpected(proxy_addr.error().to_io_error());
    }
    auto target_addr = parse_target(target);
    if (!target_addr) {
        co_return std::unexpected(ProxyError::target_parse(target_addr.error()).to_io_error());
    }
    const Endpoint from = local ? *local : unspecified_for(*proxy_addr);
    auto open = connect_to_proxy(*proxy_addr, from, proxy.timeout_ms);
    auto socket = co_await std::move(open);
    if (!socket) {
        co_return std::unexpected(socket.error().to_io_error());
    }
    boost::system::error_code code;
    const Endpoint local_addr = socket->local_endpoint(code);
    if (code) {
        co_return std::unexpected(bytes_codec::io_error_from(code));
    }
    const std::string proxy_text = tcp::endpoint_text(*proxy_addr);
    Outcome<Tunnel> tunnel = std::unexpected(Failure::timeout());
    if (proxy.scheme.is_http()) {
        ZLOG_TRACE(kTarget, "Connect to remote http proxy server: {}", proxy_text);
        auto handshake = bounded(proxy.timeout_ms,
                                 http_tunnel(std::make_unique<tcp::TcpTransport>(std::move(*socket)), proxy.scheme,
                                             *target_addr));
        tunnel = co_await std::move(handshake);
    } else if (proxy.scheme.is_https()) {
        ZLOG_TRACE(kTarget, "Connect to remote https proxy server: {}", proxy_text);
        auto ladder = https_ladder(std::move(*socket), proxy, *target_addr, *proxy_addr, from);
        tunnel = co_await std::move(ladder);
    } else {
        ZLOG_TRACE(kTarget, "Connect to remote socket5 proxy server: {}", proxy_text);
        auto handshake = bounded(proxy.timeout_ms, socks5_tunnel(std::move(*socket), proxy.scheme, *target_addr));
        tunnel = co_await std::move(handshake);
    }
    if (!tunnel) {
        co_return std::unexpected(tunnel.error().to_io_error());
    }
    co_return ProxyConnection{std::move(*tunnel), local_addr};
}

}  // namespace zun_common::proxy
