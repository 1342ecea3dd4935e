#include "zuns_http/strict_client.h"

#include "tls/tls_cache.h"
#include "url/url.h"

namespace kestrova::zuns_http::http_client {

std::expected<Client, std::string> create_http_client_for_url(std::string_view url) {
    auto parsed = zun_common::url::Url::parse(url);
    if (!parsed) return std::unexpected(std::string(zun_common::url::error_text(parsed.error())));
    if (parsed->scheme() != "https") return std::unexpected("Strict HTTP client requires HTTPS: " + std::string(url));
    const auto cached_type = zun_common::tls::get_cached_tls_type(url);
    const auto cached_flag = zun_common::tls::get_cached_tls_accept_invalid_cert(url);
    // A host once reached without checks gets no shortcut: it is probed again, with checks on.
    const bool use_cached = cached_type && cached_flag && !*cached_flag;
    // Both accept-invalid values are a definite false, so no step of the
    // fallback chain ever switches the checks off.
    return create_client_with_tls_fallback(url, url, use_cached ? *cached_type : TlsType::Portable, use_cached,
                                           false, false);
}

}  // namespace kestrova::zuns_http::http_client
