/*
 * Builds X.509 certificates with OpenSSL and hands them out as PEM text. The authority
 * constructor, its issue method and self_signed all make a new key and pass it to make_cert, which
 * fills in, extends and signs the certificate. The authority keeps its own certificate and key
 * only as PEM, so issuing first parses both back into OpenSSL objects. OpenSSL objects are held in
 * owning pointers, so an exception from check frees them on the way out.
 */
#include "tls/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace testkit::tls {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    check(key != nullptr, "key generation");
    return key;
}

std::string key_pem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    // The null cipher leaves the key unencrypted, so read_key can load it without a passphrase.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The data pointer refers to the BIO's own buffer, so the text must be copied before the BIO
    // is freed on return.
    return std::string(data, static_cast<std::size_t>(size));
}

std::string cert_pem(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

Key read_key(const std::string& pem) {
    // The memory BIO reads the string in place without copying it, so the PEM text must outlive
    // the BIO.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    check(key != nullptr, "key read");
    return key;
}

Cert read_cert(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
    check(cert != nullptr, "certificate read");
    return cert;
}

// Builds the extension from OpenSSL's configuration syntax. The context supplies the certificates
// that values such as "hash" and "keyid" are computed from, so the keys and identifiers they need
// must already be set.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> ext(
        X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()), &X509_EXTENSION_free);
    check(ext != nullptr, "extension");
    // Position -1 appends. X509_add_ext stores a duplicate, so the local extension is still ours
    // to free.
    check(X509_add_ext(cert, ext.get(), -1) == 1, "extension add");
}

// Builds a certificate for `key` with `request`, issued by `issuer` (null: itself)
// and signed with `signer`.
Cert make_cert(const CertificateRequest& request, EVP_PKEY* key, X509* issuer, EVP_PKEY* signer, bool ca) {
    // Shared by all certificates made in this process: the first gets serial 1000, the next 1001.
    // Being atomic, it gives concurrent callers distinct numbers.
    static std::atomic<long> serial{1000};
    Cert cert(X509_new(), &X509_free);
    check(cert != nullptr, "new certificate");
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Offsets are in seconds from now: the default -24 hours becomes -86400, and a negative
    // not_after yields an expired certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(request.not_before.count()) * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(request.not_after.count()) * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(request.common_name.c_str()), -1, -1, 0);
    // The subject must be complete by now, because a self-issued certificate copies it as its
    // issuer name.
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* issuer_or_self = issuer != nullptr ? issuer : cert.get();
    if (ca) {
        add_extension(cert.get(), issuer_or_self, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), issuer_or_self, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert.get(), issuer_or_self, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), issuer_or_self, NID_ext_key_usage, "serverAuth");
    }
    add_extension(cert.get(), issuer_or_self, NID_subject_key_identifier, "hash");
    // This takes the key identifier from the issuer's certificate, which has one because make_cert
    // also built the CA.
    if (issuer != nullptr) add_extension(cert.get(), issuer_or_self, NID_authority_key_identifier, "keyid");
    std::string names;
    for (const auto& dns : request.dns_names) names += (names.empty() ? "" : ",") + std::string("DNS:") + dns;
    for (const auto& ip : request.ip_addresses) names += (names.empty() ? "" : ",") + std::string("IP:") + ip;
    if (!names.empty()) add_extension(cert.get(), issuer_or_self, NID_subject_alt_name, names);
    // Signing comes last because the signature covers all the fields and extensions above.
    // X509_sign returns the signature's length, hence the test for a positive value.
    check(X509_sign(cert.get(), signer, EVP_sha256()) > 0, "signature");
    return cert;
}

}  // namespace

TestAuthority::TestAuthority(std::string common_name) {
    Key key = new_key();
    CertificateRequest request;
    request.common_name = std::move(common_name);
    request.not_after = std::chrono::hours(24 * 365);
    Cert cert = make_cert(request, key.get(), nullptr, key.get(), true);
    self_ = Credential{cert_pem(cert.get()), key_pem(key.get())};
}

TestAuthority::~TestAuthority() = default;

// Leaf validity comes from the request alone and is not clamped to the CA's, which runs from 24
// hours before its creation to 365 days after.
Credential TestAuthority::issue(const CertificateRequest& request) const {
    Key ca_key = read_key(self_.private_key_pem);
    Cert ca_cert = read_cert(self_.certificate_pem);
    Key key = new_key();
    Cert cert = make_cert(request, key.get(), ca_cert.get(), ca_key.get(), false);
    return Credential{cert_pem(cert.get()), key_pem(key.get())};
}

Credential self_signed(const CertificateRequest& request) {
    Key key = new_key();
    Cert cert = make_cert(request, key.get(), nullptr, key.get(), false);
    return Credential{cert_pem(cert.get()), key_pem(key.get())};
}

void write_system_roots(const std::filesystem::path& root, const std::string& pem) {
    // The right-hand part must stay relative: with a leading slash, the path operator would drop
    // the root and name the machine's real bundle.
    const auto path = root / "etc/ssl/certs/ca-certificates.crt";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << pem;
}

}  // namespace testkit::tls
