#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace native_core {

// The simulated peer's tunnels: each forward listens on 127.0.0.1 and
// relays every accepted connection to its target (loopback only: the
// simulated peer is this machine), both ways, half-closes kept.
class PeerTunnels {
public:
    static constexpr auto kConnectLimit = std::chrono::seconds(5);

    PeerTunnels() = default;
    ~PeerTunnels();
    PeerTunnels(const PeerTunnels&) = delete;
    PeerTunnels& operator=(const PeerTunnels&) = delete;

    // Nothing, or why the forward was refused.
    std::optional<std::string> add(const std::string& sessionId, int localPort, const std::string& remoteHost,
                                   int remotePort);
    // Ends the listener and its connections; false when there was none.
    bool remove(const std::string& sessionId, int localPort);
    void sessionClosed(const std::string& sessionId);
    // A forward from a free local port to the peer's remote-desktop service
    // (KESTROVA_PEER_RDP_PORT, else 3389); answers the local port, or the error.
    std::optional<std::string> newRdp(const std::string& sessionId, int& localPort);
    // Where tests read the last "New RDP" port.
    static std::string rdpPortFile();

    static bool isLoopbackHost(const std::string& host);

private:
    struct Forward;
    std::optional<std::string> listen(const std::string& sessionId, int localPort, const std::string& remoteHost,
                                      int remotePort, int& boundPort);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Forward>> forwards_;
};

PeerTunnels& peerTunnels();

}  // namespace native_core
