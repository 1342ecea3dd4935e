#include "proxy/websocket_via_proxy.h"

#include <boost/asio/this_coro.hpp>

#include "log/log.h"

namespace zun_common::proxy {

Task<std::expected<WebSocketThroughProxy, websocket::AttemptFailure>> connect_websocket_via_proxy(
    const config::Socks5Server& settings, std::uint64_t timeout_ms, std::string target, std::optional<Endpoint> local,
    const std::string& url, const websocket::WsRequest& request, const websocket::WsConnector& connector,
    tls::TlsType tls_type, tcp::Resolver resolver) {
    auto parse = ProxyScheme::parse(settings.proxy, timeout_ms, resolver);
    auto proxy = co_await std::move(parse);
    if (!proxy) {
        co_return std::unexpected(websocket::AttemptFailure::of(proxy.error().to_io_error()));
    }
    if (!settings.username.empty() && !settings.password.empty()) {
        proxy->scheme.set_basic_auth(settings.username, settings.password);
    }
    auto open = connect(*proxy, std::move(target), local, std::move(resolver));
    auto tunnel = co_await std::move(open);
    if (!tunnel) {
        co_return std::unexpected(websocket::AttemptFailure::of(tunnel.error()));
    }
    // Both TLS back ends and the upgrade write, then wait to read, and never
    // flush: over a CONNECT tunnel (which buffers writes) every one of them
    // needs it, not only TLS of the platform back end.
    (void)tls_type;
    (void)url;
    std::unique_ptr<AsyncByteStream> stream = std::move(tunnel->stream);
    if (proxy->scheme.is_http() || proxy->scheme.is_https()) {
        stream = std::make_unique<FlushBeforeRead>(std::move(stream));
    }
    auto executor = co_await boost::asio::this_coro::executor;
    auto run = websocket::handshake(websocket::AnyStream::byte_stream(std::move(stream), executor), request,
                                    connector);
    auto connection = co_await std::move(run);
    if (!connection) {
        co_return std::unexpected(std::move(connection.error()));
    }
    co_return WebSocketThroughProxy{std::move(*connection), tunnel->local_addr};
}

}  // namespace zun_common::proxy
