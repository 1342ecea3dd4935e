#pragma once

// The latency test of the configured rendezvous servers: one connection to
// each at the same time, timed in whole microseconds (-1 when it failed), so
// that the configuration keeps the fastest as the server in use.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "common/runtime.h"

namespace kestrova::common {

inline constexpr std::uint16_t kDefaultRendezvousPort = 21116;
inline constexpr std::uint64_t kProbeTimeoutMs = 18000;

// How a probe reaches a server; the server connection entry fills it. The
// connection is dropped as soon as it stands.
struct LatencyProbe {
    std::function<std::string(std::string_view server, std::uint16_t default_port)> add_default_port;
    std::function<Task<std::expected<void, std::string>>(std::string address, std::uint64_t timeout_ms)> connect;
};

// One probe; every failure is reported as -1.
Task<void> probe_rendezvous_server(std::string server, LatencyProbe probe);

// Probes every configured server at once when there are two or more. The
// latency map is emptied before the run and keeps its results afterwards.
Task<void> test_rendezvous_servers(LatencyProbe probe);

}  // namespace kestrova::common
