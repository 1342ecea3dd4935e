#include "verifier/verifier.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <vector>

#include "log/log.h"
#include "security/trust_store.h"

namespace zun_common::verifier {

namespace detail {
// Written by the build from the CA package's certificates.
std::span<const BuiltinRoot> stock_builtin_roots();
}  // namespace detail

namespace {

constexpr std::string_view kTarget = "zun_common::verifier";

struct RootsOverride {
    std::atomic<bool> active{false};
    std::span<const BuiltinRoot> roots;
};

RootsOverride& roots_override() {
    static RootsOverride o;
    return o;
}

std::string openssl_error_text() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += items[i];
    }
    return out + "]";
}

std::vector<macos_standin::security::X509Ptr> parse_roots(std::span<const BuiltinRoot> roots) {
    std::vector<macos_standin::security::X509Ptr> parsed;
    parsed.reserve(roots.size());
    for (const BuiltinRoot& root : roots) {
        const unsigned char* cursor = root.der;
        macos_standin::security::X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(root.size)));
        if (certificate) parsed.push_back(std::move(certificate));
        ERR_clear_error();
    }
    return parsed;
}

// Adds the built-in list, then the system's roots; gives how many were added.
std::size_t fill_root_store(X509_STORE* store) {
    std::size_t added = 0;
    // The compiled-in list never changes, so it is parsed once (parsing costs
    // far more than adding); a list a test put in its place is parsed each time.
    static const std::vector<macos_standin::security::X509Ptr> stock = parse_roots(detail::stock_builtin_roots());
    const bool replaced = roots_override().active.load(std::memory_order_acquire);
    const std::vector<macos_standin::security::X509Ptr> replacement =
        replaced ? parse_roots(builtin_roots()) : std::vector<macos_standin::security::X509Ptr>{};
    for (const auto& certificate : replaced ? replacement : stock) {
        if (X509_STORE_add_cert(store, certificate.get()) == 1) ++added;
        ERR_clear_error();
    }
    auto system = macos_standin::security::load_system_roots();
    if (!system.errors.empty()) {
        ZLOG_WARN(kTarget, "native root CA certificate loading errors: {}", joined(system.errors));
    }
    if (system.skipped > 0) {
        ZLOG_DEBUG(kTarget, "skipped {} system root certificates that do not parse", system.skipped);
    }
    for (const auto& certificate : system.certificates) {
        if (X509_STORE_add_cert(store, certificate.get()) == 1) ++added;
        ERR_clear_error();
    }
    return added;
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

std::span<const BuiltinRoot> builtin_roots() {
    auto& o = roots_override();
    if (o.active.load(std::memory_order_acquire)) return o.roots;
    return detail::stock_builtin_roots();
}

std::expected<ClientConfig, std::string> client_config(bool accept_invalid_certs) {
    ERR_clear_error();
    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
    SSL_CTX* native = context->native_handle();
    if (accept_invalid_certs) {
        // NoVerifier: every chain and every name passes.
        SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);
        const std::string schemes(kAllSignatureSchemes);
        if (SSL_CTX_set1_sigalgs_list(native, schemes.c_str()) != 1) {
            return std::unexpected("cannot offer the signature schemes: " + openssl_error_text());
        }
        return ClientConfig{std::move(context), true};
    }
    if (fill_root_store(SSL_CTX_get_cert_store(native)) == 0) {
        return std::unexpected(std::string("cannot build the certificate verifier: the root store is empty"));
    }
    SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
    return ClientConfig{std::move(context), false};
}

std::expected<void, std::string> ClientConfig::prepare(SSL* ssl, std::string_view host) const {
    const std::string name(strip_brackets(host));
    const bool ip = is_ip_literal(name);
    if (!ip && SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) {
        return std::unexpected("cannot set the server name: " + openssl_error_text());
    }
    if (accept_invalid_certs) return {};
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const int set = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                       : X509_VERIFY_PARAM_set1_host(param, name.data(), name.size());
    if (set != 1) return std::unexpected("cannot check the server name " + name + ": " + openssl_error_text());
    return {};
}

namespace testing {

ScopedBuiltinRoots::ScopedBuiltinRoots(std::span<const BuiltinRoot> roots)
    : previous_active_(roots_override().active.load()), previous_(roots_override().roots) {
    auto& o = roots_override();
    o.roots = roots;
    o.active.store(true, std::memory_order_release);
}

ScopedBuiltinRoots::~ScopedBuiltinRoots() {
    auto& o = roots_override();
    o.roots = previous_;
    o.active.store(previous_active_, std::memory_order_release);
}

}  // namespace testing

}  // namespace zun_common::verifier
