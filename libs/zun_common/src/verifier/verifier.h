#pragma once

// The certificate policy of the portable TLS back end (OpenSSL through Asio's
// ssl layer): default protocol versions and cipher suites, no client
// certificate, and either standard verification against our root store or,
// when the user allowed it, a verifier that accepts every certificate.

#include <boost/asio/ssl/context.hpp>
#include <openssl/ssl.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zun_common::verifier {

struct ClientConfig {
    // Shared with every stream made from this configuration, so it outlives them.
    std::shared_ptr<boost::asio::ssl::context> context;
    bool accept_invalid_certs = false;

    // Readies one connection to `host` (a name, or an IP literal, brackets
    // allowed): SNI for names only, and, when verifying, the name or address
    // the certificate must carry.
    std::expected<void, std::string> prepare(SSL* ssl, std::string_view host) const;
};

// Verifying: the root store holds the built-in list, then the system's trusted
// roots (errors reading those are logged at warn and the rest used; certificates
// that do not parse are skipped); chains must reach a root of the store, carry
// the host name or address, and be within their validity dates. A root store
// left empty is the error.
//
// Accepting invalid certificates (NoVerifier): no chain, name or date checks,
// and every signature scheme of the list below offered. OpenSSL still checks
// the handshake signature against the certificate the server presented.
std::expected<ClientConfig, std::string> client_config(bool accept_invalid_certs);

// The signature schemes NoVerifier offers, in OpenSSL's names (ECDSA with
// SHA-1 has only the "+" form there). Under the security level in force
// OpenSSL drops the SHA-1 ones from what it sends.
inline constexpr std::string_view kAllSignatureSchemes =
    "rsa_pkcs1_sha1:rsa_pkcs1_sha256:rsa_pkcs1_sha384:rsa_pkcs1_sha512:"
    "ECDSA+SHA1:ecdsa_secp256r1_sha256:ecdsa_secp384r1_sha384:ecdsa_secp521r1_sha512:"
    "rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:rsa_pss_rsae_sha512:ed25519:ed448";

// One root certificate of the built-in list, in DER.
struct BuiltinRoot {
    const char* name;
    const unsigned char* der;
    std::size_t size;
};

// The built-in list: generated at build time from the public trust anchors
// that the distribution's CA package installs, and compiled in.
std::span<const BuiltinRoot> builtin_roots();

namespace testing {
// Replaces the built-in list while it lives (an empty span empties it).
class ScopedBuiltinRoots {
public:
    explicit ScopedBuiltinRoots(std::span<const BuiltinRoot> roots);
    ~ScopedBuiltinRoots();
    ScopedBuiltinRoots(const ScopedBuiltinRoots&) = delete;
    ScopedBuiltinRoots& operator=(const ScopedBuiltinRoots&) = delete;

private:
    bool previous_active_;
    std::span<const BuiltinRoot> previous_;
};
}  // namespace testing

}  // namespace zun_common::verifier
