#pragma once

// A TLS server on 127.0.0.1 and an ephemeral port, run on a thread of its
// own: it completes the server handshake with the credential it was given and
// echoes what it reads until the client closes. It remembers the server name
// (SNI) each client sent.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tls/test_certificates.h"

namespace testkit::tls {

class TlsEchoServer {
public:
    explicit TlsEchoServer(const Credential& credential);
    ~TlsEchoServer();
    TlsEchoServer(const TlsEchoServer&) = delete;
    TlsEchoServer& operator=(const TlsEchoServer&) = delete;

    std::uint16_t port() const;
    // The SNI of every handshake that completed, in order ("" when none was sent).
    std::vector<std::string> server_names() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace testkit::tls
