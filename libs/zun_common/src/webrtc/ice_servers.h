#pragma once

// The ICE server list of a WebRTC set-up, read from the option "ice-servers",
// and the other per-set-up settings handed to the stack.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace zun_common::webrtc {

// One ICE server in the usual peer-connection form.
struct IceServer {
    std::vector<std::string> urls;  // "scheme:host:port"
    std::string username;           // TURN only; empty for none
    std::string credential;         // TURN only; empty for none
    bool operator==(const IceServer&) const = default;
};

// Parses the option text: ","-separated STUN, STUNS, TURN and TURNS URLs,
// unknown or malformed pieces dropped. When no STUN server was accepted the
// built-in STUN entry comes first. Never fails.
std::vector<IceServer> parse_ice_servers(std::string_view text);

// The built-in entry of public STUN servers (or the test replacement).
IceServer builtin_stun_servers();

// Local addresses the ICE agent may use: every IPv4 address, IPv6 except
// link-local unicast (fe80::/10).
bool passes_candidate_filter(const boost::asio::ip::address& address);

// The addresses the ICE agent would gather on: interfaces that are up and
// not loopback (or the test replacement).
std::vector<boost::asio::ip::address> local_addresses();

// `text` with the user information of every "turn:"/"turns:" URL in it
// replaced, so TURN credentials never reach a log.
std::string redact_credentials(std::string_view text);

// The binding-request limit per candidate pair on the answering side.
inline constexpr std::uint32_t kAnswerBindingRequestLimit = 74;

// Process-wide: true when data channels run without SCTP congestion control.
// Each set-up writes it from "allow-webrtc-congestion-control".
bool congestion_control_off();
void set_congestion_control_off(bool off);

namespace testing {
// Replaces the built-in STUN entry (nullopt restores it), so no test can make
// the stack reach the public servers.
void set_builtin_stun_servers(std::optional<IceServer> entry);
// Replaces the gathered local addresses (nullopt restores them).
void set_local_addresses(std::optional<std::vector<boost::asio::ip::address>> addresses);
}  // namespace testing

}  // namespace zun_common::webrtc
