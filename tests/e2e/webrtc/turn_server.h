#pragma once

// coturn on 127.0.0.1 with a generated configuration: one long-term user, a
// realm, loopback peers allowed, a free port; nothing else of the machine's.

#include <cstdint>
#include <memory>
#include <string>

#include "e2e/process.h"
#include "testkit/sandbox.h"

namespace webrtc_e2e {

class TurnServer {
public:
    TurnServer();
    ~TurnServer();

    bool running() const { return running_; }
    std::uint16_t port() const { return port_; }
    const std::string& output() const;
    // "turn://user:pass@127.0.0.1:port"
    std::string turn_url() const;
    std::string stun_url() const;

private:
    testkit::TempDir dir_;
    std::uint16_t port_ = 0;
    std::unique_ptr<e2e::Child> child_;
    bool running_ = false;
};

}  // namespace webrtc_e2e
