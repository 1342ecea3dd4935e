#pragma once

// A WebSocket through the configured proxy: the tunnel to the target, then
// TLS (wss://) and the upgrade over it with the caller's request and
// connector. Over an HTTP or HTTPS proxy every read of the tunnel first
// flushes what the handshakes wrote into its buffer.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "config/records.h"
#include "proxy/connect.h"
#include "websocket/handshake.h"

namespace zun_common::proxy {

struct WebSocketThroughProxy {
    std::unique_ptr<websocket::WsConnection> connection;
    Endpoint local_addr;  // as the proxy connect reports it
};

Task<std::expected<WebSocketThroughProxy, websocket::AttemptFailure>> connect_websocket_via_proxy(
    const config::Socks5Server& settings, std::uint64_t timeout_ms, std::string target, std::optional<Endpoint> local,
    const std::string& url, const websocket::WsRequest& request, const websocket::WsConnector& connector,
    tls::TlsType tls_type, tcp::Resolver resolver = tcp::system_resolver());

}  // namespace zun_common::proxy
