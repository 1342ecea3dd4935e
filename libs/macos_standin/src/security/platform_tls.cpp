#include "security/platform_tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <mutex>

#include "security/trust_store.h"

namespace macos_standin::security {

namespace {

struct Faults {
    std::mutex lock;
    std::optional<std::string> connector;
    std::optional<PlatformTlsError> handshake;
};

Faults& faults() {
    static Faults f;
    return f;
}

std::string openssl_error_text() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

std::string_view strip_brackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

bool is_ip_literal(const std::string& host) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

std::expected<PlatformConnector, PlatformTlsError> PlatformConnector::build(bool accept_invalid_certs) {
    {
        std::lock_guard guard(faults().lock);
        if (faults().connector) return std::unexpected(PlatformTlsError{*faults().connector, false});
    }
    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
    SSL_CTX* native = context->native_handle();
    if (accept_invalid_certs) {
        SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);
        return PlatformConnector(std::move(context), true);
    }
    SystemRoots roots = load_system_roots();
    X509_STORE* store = SSL_CTX_get_cert_store(native);
    std::size_t added = 0;
    for (const auto& certificate : roots.certificates) {
        if (X509_STORE_add_cert(store, certificate.get()) == 1) ++added;
        ERR_clear_error();
    }
    if (added == 0) {
        std::string why = "no trusted root certificates in the system store";
        for (const auto& error : roots.errors) why += "; " + error;
        return std::unexpected(PlatformTlsError{std::move(why), false});
    }
    SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
    return PlatformConnector(std::move(context), false);
}

std::expected<void, PlatformTlsError> PlatformConnector::prepare(SSL* ssl, std::string_view host) const {
    const std::string name(strip_brackets(host));
    const bool ip = is_ip_literal(name);
    if (!ip && SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) {
        return std::unexpected(PlatformTlsError{"cannot set the server name: " + openssl_error_text(), false});
    }
    if (accept_invalid_) return {};
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const int set = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                       : X509_VERIFY_PARAM_set1_host(param, name.data(), name.size());
    if (set != 1) {
        return std::unexpected(PlatformTlsError{"cannot check the server name " + name + ": " + openssl_error_text(),
                                                false});
    }
    return {};
}

std::optional<PlatformTlsError> PlatformConnector::injected_handshake_failure() const {
    std::lock_guard guard(faults().lock);
    return faults().handshake;
}

namespace testing {

void fail_connector_builds(std::optional<std::string> message) {
    std::lock_guard guard(faults().lock);
    faults().connector = std::move(message);
}

void fail_handshakes(std::optional<PlatformTlsError> failure) {
    std::lock_guard guard(faults().lock);
    faults().handshake = std::move(failure);
}

void reset() {
    fail_connector_builds(std::nullopt);
    fail_handshakes(std::nullopt);
}

}  // namespace testing

}  // namespace macos_standin::security
