#pragma once

// The handshakes that make a WebSocket of a connected byte stream: TLS with
// the attempt's connector for wss://, then the RFC 6455 upgrade. Shared by
// the direct road and the road through the proxy.

#include <boost/beast/websocket/stream.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bytes_codec/io_error.h"
#include "runtime/runtime.h"
#include "security/platform_tls.h"
#include "tls/tls_cache.h"
#include "verifier/verifier.h"
#include "websocket/any_stream.h"

namespace zun_common::websocket {

// Messages larger than this are refused while their header is read, before
// any of their bytes are kept.
inline constexpr std::size_t kMaxMessageSize = 16u << 20;

// The connection a WsStream owns.
struct WsConnection {
    explicit WsConnection(AnyStream transport) : socket(std::move(transport)) {}
    boost::beast::websocket::stream<AnyStream> socket;
};

// The upgrade request a URL becomes.
struct WsRequest {
    bool secure = false;     // wss://
    std::string host;        // as in the URL (IPv6 in brackets)
    std::string tls_name;    // the TLS server name: the host without brackets
    std::optional<std::uint16_t> port;  // written in the URL (not the default)
    std::string host_header;            // host, and ":" + port when one is written
    std::string target;                 // path and query
};

// The request for `url`, or why there is none (ws:// and wss:// with a host only).
std::expected<WsRequest, std::string> request_for(std::string_view url);

// The TLS connector of one attempt: none for Plain.
struct WsConnector {
    tls::TlsType type = tls::TlsType::Plain;
    std::optional<verifier::ClientConfig> portable;
    std::optional<macos_standin::security::PlatformConnector> platform;
};

// Why an attempt failed, with what the ladder needs to know.
struct AttemptFailure {
    bytes_codec::IoError error;
    bool certificate_verification = false;
    std::optional<unsigned> http_status;  // the server answered the upgrade with this

    static AttemptFailure of(bytes_codec::IoError error) { return {std::move(error), false, std::nullopt}; }
};

// TLS (for a secure request) and the upgrade over `transport`.
runtime::Task<std::expected<std::unique_ptr<WsConnection>, AttemptFailure>> handshake(AnyStream transport,
                                                                                      const WsRequest& request,
                                                                                      const WsConnector& connector);

}  // namespace zun_common::websocket
