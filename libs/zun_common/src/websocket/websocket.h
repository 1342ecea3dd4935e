#pragma once

// Connections to the rendezvous and relay servers over WebSocket, for
// networks that let only web traffic through: the address rule that turns a
// server address into a WebSocket URL, the connect (directly or through the
// configured proxy) with its ladder of TLS back ends and certificate
// policies, the winner remembered per host, and WsStream, where every
// protocol frame is one binary message, sealed once the stream has keys.

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bytes_codec/io_error.h"
#include "config/records.h"
#include "log/rate_limiter.h"
#include "runtime/runtime.h"
#include "tcp/framed_stream.h"
#include "tcp/session_keys.h"
#include "tls/tls_cache.h"

namespace zun_common::websocket {

using bytes_codec::IoError;
using runtime::Task;
using tcp::Endpoint;
using tcp::NextFrame;

struct WsConnection;
struct WsStreamReader;

// The WebSocket URL of a server address when the options ask for WebSocket
// ("allow-websocket" exactly "Y"), else the address unchanged.
std::string ws_url_for_target(std::string_view target);

// The rate limit of the warning about an invalid "websocket-port" (one line per 60 s).
LogRateLimiter& websocket_port_warning_limiter();

class WsStream {
public:
    WsStream(std::unique_ptr<WsConnection> connection, const Endpoint& local_addr, std::uint64_t send_timeout_ms);
    WsStream(WsStream&&) noexcept;
    WsStream& operator=(WsStream&&) noexcept;
    ~WsStream();

    // Seals the payload when keyed and sends it as one binary message; a
    // non-zero send time-out bounds the whole send.
    Task<std::expected<void, IoError>> send_bytes(std::span<const std::uint8_t> payload);
    // The next message as a frame; nothing at a close or the end of the connection.
    Task<NextFrame> next();
    // As next; nothing when the time-out passes first.
    Task<NextFrame> next_timeout(std::uint64_t timeout_ms);

    const Endpoint& local_addr() const { return local_addr_; }
    std::uint64_t send_timeout() const { return send_timeout_ms_; }
    void set_send_timeout(std::uint64_t timeout_ms) { send_timeout_ms_ = timeout_ms; }

    // Installs keys; earlier keys are wiped.
    void set_keys(tcp::SessionKeys keys) { keys_ = std::move(keys); }
    const std::optional<tcp::SessionKeys>& keys() const { return keys_; }

private:
    Task<std::expected<void, IoError>> write_message(std::span<const std::uint8_t> payload);
    // What a finished read gives, or nothing for a ping, pong or nothing yet.
    std::optional<NextFrame> take_result();

    // Shared with the read in progress, which may outlive a receive.
    std::shared_ptr<WsConnection> connection_;
    std::shared_ptr<WsStreamReader> reader_;
    bool finished_ = false;
    Endpoint local_addr_;
    std::optional<tcp::SessionKeys> keys_;
    std::uint64_t send_timeout_ms_ = 0;
};

// Opens a WebSocket to `url` within `timeout_ms` per attempt, walking the TLS
// ladder; the stream has no keys and a send time-out of `timeout_ms`.
// `resolver` looks up the server's name on the direct road.
Task<std::expected<WsStream, IoError>> connect(std::string url, std::uint64_t timeout_ms,
                                               tcp::Resolver resolver = tcp::system_resolver());

}  // namespace zun_common::websocket
