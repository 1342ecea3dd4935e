#pragma once

// The platform-native TLS back end. On macOS it is the Security framework's
// TLS with the system's trust evaluation; here it is a second OpenSSL
// connector that trusts the system store only, sends SNI for names, checks the
// host name, and lets certificate checks be switched off. Tests can make
// building a connector, or each handshake made with one, fail.

#include <boost/asio/ssl/context.hpp>
#include <openssl/ssl.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace macos_standin::security {

// A failure of the platform back end, as callers report it.
struct PlatformTlsError {
    std::string message;
    // The server's certificate did not pass verification (as opposed to a
    // transport or protocol failure).
    bool certificate_verification = false;
};

class PlatformConnector {
public:
    // A connector that verifies against the system store, or one that accepts
    // every certificate and host name when `accept_invalid_certs` is true.
    static std::expected<PlatformConnector, PlatformTlsError> build(bool accept_invalid_certs);

    // Shared with every stream made from this connector, so it outlives them.
    const std::shared_ptr<boost::asio::ssl::context>& context() const { return context_; }
    bool accepts_invalid_certs() const { return accept_invalid_; }

    // Readies one connection to `host` (a name, or an IP literal, brackets
    // allowed): SNI for names, and the name or address the certificate must
    // carry unless checks are off.
    std::expected<void, PlatformTlsError> prepare(SSL* ssl, std::string_view host) const;

    // The failure a test asked every handshake to end with, if any.
    std::optional<PlatformTlsError> injected_handshake_failure() const;

private:
    PlatformConnector(std::shared_ptr<boost::asio::ssl::context> context, bool accept_invalid)
        : context_(std::move(context)), accept_invalid_(accept_invalid) {}

    std::shared_ptr<boost::asio::ssl::context> context_;
    bool accept_invalid_ = false;
};

namespace testing {
// While set, PlatformConnector::build fails with this message.
void fail_connector_builds(std::optional<std::string> message);
// While set, every handshake through the platform back end fails with it.
void fail_handshakes(std::optional<PlatformTlsError> failure);
// Clears both.
void reset();
}  // namespace testing

}  // namespace macos_standin::security
