#include "tls/tls_stream.h"

namespace zun_common::tls {

TlsError describe_handshake_failure(TlsType backend, const boost::system::error_code& error, SSL* ssl) {
    TlsError out{backend, error.message(), false};
    const bool openssl_failure = error.category() == boost::asio::error::get_ssl_category();
    const auto reason = ERR_GET_REASON(static_cast<unsigned long>(error.value()));
    if (openssl_failure && reason == SSL_R_CERTIFICATE_VERIFY_FAILED) {
        out.certificate_verification = true;
        const long result = ssl != nullptr ? SSL_get_verify_result(ssl) : X509_V_OK;
        if (result != X509_V_OK) out.message += ": " + std::string(X509_verify_cert_error_string(result));
    }
    return out;
}

}  // namespace zun_common::tls
