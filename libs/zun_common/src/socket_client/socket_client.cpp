#include "socket_client/socket_client.h"

#include "webrtc/endpoint.h"
#include "webrtc/webrtc_stream.h"

#include <regex>

#include "config/server_settings.h"
#include "proxy/connect.h"
#include "websocket/websocket.h"

namespace zun_common::socket_client {

std::string add_default_port(std::string address, std::int32_t port) {
    static const char* const kIpv6Like =
        R"(^((([a-fA-F0-9]{1,4}:{1,2})+[a-fA-F0-9]{1,4})|(\[([a-fA-F0-9]{1,4}:{1,2})+[a-fA-F0-9]{1,4}\]:\d+))$)";
    const std::regex ipv6_like(kIpv6Like);
    if (std::regex_match(address, ipv6_like)) {
        if (address.starts_with('[')) {
            return address;
        }
        return "[" + address + "]:" + std::to_string(port);
    }
    if (address.find(':') != std::string::npos) {
        return address;
    }
    return address + ":" + std::to_string(port);
}

Task<std::expected<tcp::FramedStream, IoError>> connect_tcp_stream(std::string target, std::optional<Endpoint> local,
                                                                   std::uint64_t timeout_ms, tcp::Resolver resolver) {
    auto settings = config::get_socks();
    if (!settings) {
        auto direct = tcp::FramedStream::connect_target(std::move(target), local, timeout_ms, std::move(resolver));
        co_return co_await std::move(direct);
    }
    auto parse = proxy::ProxyScheme::parse(settings->proxy, timeout_ms, resolver);
    auto parsed = co_await std::move(parse);
    if (!parsed) {
        co_return std::unexpected(parsed.error().to_io_error());
    }
    if (!settings->username.empty() && !settings->password.empty()) {
        parsed->scheme.set_basic_auth(settings->username, settings->password);
    }
    auto open = proxy::connect(*parsed, std::move(target), local, std::move(resolver));
    auto tunnel = co_await std::move(open);
    if (!tunnel) {
        co_return std::unexpected(tunnel.error());
    }
    co_return tcp::FramedStream(std::move(tunnel->stream), tunnel->local_addr);
}

Task<std::expected<stream::Stream, IoError>> connect_stream(std::string target, std::uint64_t timeout_ms) {
    if (target.starts_with(webrtc::kEndpointPrefix)) {
        auto webrtc = co_await webrtc::setup_on_io_runtime(std::move(target), timeout_ms, false);
        if (!webrtc) {
            co_return std::unexpected(webrtc.error());
        }
        co_return stream::Stream(std::move(*webrtc));
    }
    const std::string ws_url = websocket::ws_url_for_target(target);
    if ((ws_url.size() >= 5 && ws_url.starts_with("ws://")) || (ws_url.size() >= 6 && ws_url.starts_with("wss://"))) {
        auto connect = websocket::connect(ws_url, timeout_ms);
        auto ws = co_await std::move(connect);
        if (!ws) {
            co_return std::unexpected(ws.error());
        }
        co_return stream::Stream(std::move(*ws));
    }
    auto open = connect_tcp_stream(std::move(target), std::nullopt, timeout_ms);
    auto framed = co_await std::move(open);
    if (!framed) {
        co_return std::unexpected(framed.error());
    }
    co_return stream::Stream(std::move(*framed));
}

}  // namespace zun_common::socket_client
