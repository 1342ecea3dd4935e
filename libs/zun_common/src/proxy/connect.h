#pragma once

// Byte streams to a target ("host:port") through the configured proxy: a TCP
// connection to the proxy within the proxy's time limit, then the tunnel by
// scheme — CONNECT over the plain connection (HTTP), CONNECT inside TLS to
// the proxy (HTTPS, with back ends tried in order and the working choice
// remembered per proxy), or a SOCKS5 CONNECT. Host names of targets are never
// looked up here; the proxy does that. A failed proxy is never bypassed.

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "proxy/proxy_scheme.h"
#include "proxy/tunnel.h"
#include "tcp/framed_stream.h"
#include "tcp/transport.h"

namespace zun_common::proxy {

// A target the proxy is to reach: a socket address, or a host name it looks up.
struct HostTarget {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const HostTarget&) const = default;
};
using TargetAddr = std::variant<Endpoint, HostTarget>;

// "a.b.c.d:port" and "[v6]:port" are addresses; anything else is split at its
// last colon into a host of at most 255 bytes and a 16-bit decimal port.
std::expected<TargetAddr, std::string> parse_target(std::string_view text);

// The host text and port the CONNECT request names.
std::pair<std::string, std::uint16_t> target_host_port(const TargetAddr& target);

// The CONNECT request, with Basic authorisation when the scheme has credentials.
std::string build_connect_request(const ProxyScheme& scheme, const std::string& host, std::uint16_t port);

// The CONNECT handshake over `stream`: the tunnel keeps its buffers, and bytes
// that came with the proxy's reply are its first bytes.
Task<std::expected<std::unique_ptr<BufferedStream>, ProxyError>> http_connect(
    std::unique_ptr<AsyncByteStream> stream, const ProxyScheme& scheme, const TargetAddr& target);

// The SOCKS5 CONNECT (RFC 1928), with user name and password authentication
// (RFC 1929) offered only when `auth` is given. Failures are I/O errors.
Task<std::expected<void, IoError>> socks5_connect(AsyncByteStream& stream, const TargetAddr& target,
                                                  const std::optional<ProxyAuth>& auth);

struct ProxyConnection {
    std::unique_ptr<AsyncByteStream> stream;
    Endpoint local_addr;
};

// Opens the tunnel to `target` through `proxy`, from `local` (by default the
// unspecified address of the proxy's family). Errors carry the proxy error's
// text form, an I/O error, or "deadline has elapsed" (kind TimedOut) when a
// step ran out of time.
Task<std::expected<ProxyConnection, IoError>> connect(const Proxy& proxy, std::string target,
                                                      std::optional<Endpoint> local,
                                                      tcp::Resolver resolver = tcp::system_resolver());

}  // namespace zun_common::proxy
