#pragma once

// Pieces of the NAT-type test that stand without a server connection: the
// port shift of a host:port text, the IPv6 address-text test, and reading the
// next rendezvous message that is not a key exchange.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "common/runtime.h"
#include "protos/rendezvous.h"
#include "stream/stream.h"

namespace kestrova::common {

// True when `text` is an IPv6 address text, bare or bracketed with a port.
bool is_ipv6_str(std::string_view text);

// `host` with its port moved by `offset`; texts without a usable port (none,
// 0, not a number, a bare IPv6 address) come back unchanged.
std::string increase_port(std::string_view host, std::int32_t offset);

inline constexpr std::uint64_t kNatReadTimeoutMs = 18000;

// The next message other than a KeyExchange, skipping at most one of those;
// nothing on a time-out, the end, a read error or a frame that does not decode.
Task<std::optional<zun_common::protos::RendezvousMessage>> next_non_key_exchange_message(
    zun_common::stream::Stream& stream, std::optional<std::uint64_t> timeout_ms = std::nullopt);

// How the test connects: a framed stream to "host:port" from `local` (when
// given) within the time limit, the local address and port reusable while the
// stream is open. The server connection entry fills it.
using NatConnector = std::function<Task<std::expected<zun_common::stream::Stream, zun_common::bytes_codec::IoError>>(
    std::string server, std::optional<zun_common::tcp::Endpoint> local, std::uint64_t timeout_ms)>;

inline constexpr std::uint64_t kNatConnectTimeoutMs = 18000;

// One measurement against the rendezvous server's port and the port below:
// true when both answered and the type was stored, false when unanswered.
Task<std::expected<bool, std::string>> test_nat_type_once(NatConnector connect);

// Direct connections: no proxy configured and "allow-websocket" not "Y".
bool is_direct();

// One measurement: true when a type was stored, false when unanswered.
using NatAttempt = std::function<std::expected<bool, std::string>()>;

// The body of the test thread. Ends at once while another test runs.
// `fetch_settings` brings the proxy and WebSocket settings up to date; with
// either on, SYMMETRIC is stored without measuring. Otherwise attempts
// follow with pauses of 1, 3, 7 ... 255 s, then 300 s, on `clock`, until one
// measures or a type is stored.
void run_nat_test_loop(const std::function<void()>& fetch_settings, const NatAttempt& attempt,
                       zun_common::clock::Clock& clock);

}  // namespace kestrova::common
