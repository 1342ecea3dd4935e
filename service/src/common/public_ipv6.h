#pragma once

// Finds the host's public IPv6 address: the source address the system would
// use towards a global destination when that is a global unicast address, and
// in any case the address a STUN server saw, when one answers within 5 s. At
// most one check per 60 s; the result lives in one process-wide slot.

#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock/clock.h"
#include "common/runtime.h"

namespace kestrova::common {

// A spawned task that can be awaited once it was started.
class TaskHandle {
public:
    struct State;
    explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Task<void> wait() const;
    bool finished() const;

private:
    std::shared_ptr<State> state_;
};

// True for a global unicast IPv6 address: not unspecified, loopback or
// multicast, and within 2000::/3.
bool is_public_ipv6(const boost::asio::ip::address_v6& address);

// The STUN servers asked, as host:port texts.
std::vector<std::string> stun_servers();

// Rate gate, then the local route probe; spawns the STUN check on the current
// run time and gives its handle, or nothing when the gate is closed.
Task<std::optional<TaskHandle>> get_local_public_ipv6();
// Asks every STUN server at once and stores the first answer.
Task<void> get_public_ipv6_via_stun();
// One binding request to `server` over IPv6, repeated until answered.
Task<std::expected<std::pair<std::string, boost::asio::ip::udp::endpoint>, std::string>> stun_query_ipv6(
    std::string server);

// The body of the detection thread: its own run time, the check to its end.
void run_public_ipv6_detection();

// The address found, with port 0.
std::optional<boost::asio::ip::udp::endpoint> public_ipv6_address();

// Seams for tests: the STUN list, the route probe target, the clock of the
// rate gate and the STUN time limits; nothing restores the built-in values.
struct StunLimits {
    std::chrono::milliseconds overall{5000};
    std::chrono::milliseconds retransmit{1000};
    std::chrono::milliseconds give_up{10000};
};
void set_stun_servers_for_testing(std::vector<std::string> servers);
void set_route_probe_target_for_testing(boost::asio::ip::udp::endpoint target);
void set_ipv6_clock_for_testing(zun_common::clock::Clock* clock);
void set_stun_limits_for_testing(StunLimits limits);
void reset_ipv6_state_for_testing();

}  // namespace kestrova::common
