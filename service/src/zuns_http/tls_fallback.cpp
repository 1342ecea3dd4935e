// The HEAD probe of the updater's clients and its fallback chain.

#include "log/log.h"
#include "tls/tls_cache.h"
#include "zuns_http/http_client.h"

namespace kestrova::zuns_http::http_client {

Client create_client_with_tls_fallback(std::string_view url, std::string_view tls_url, TlsType tls_type,
                                       bool tls_type_cached, std::optional<bool> accept_invalid,
                                       std::optional<bool> cached_accept_invalid) {
    for (;;) {
        Client client = create_http_client(tls_type, accept_invalid.value_or(false));
        if (tls_type_cached && cached_accept_invalid) return client;
        Request head;
        head.method = "HEAD";
        head.url = std::string(url);
        auto probe = client.send(std::move(head));
        if (probe) {
            ZLOG_INFO(kTarget, "Successfully connected to server {} with {}", tls_url, http_client::tls_type_name(tls_type));
            zun_common::tls::upsert_tls_cache(tls_url, tls_type, accept_invalid.value_or(false));
            return client;
        }
        const HttpError& error = probe.error();
        if (!error.is_request()) {
            ZLOG_WARN(kTarget, "Failed to connect to server {} with {}, err: {}.", tls_url, http_client::tls_type_name(tls_type),
                      error.to_string());
            return client;
        }
        // The table's next step. A step without checks follows only a
        // certificate failure; after any other failure it is passed over as
        // if it had failed the same way, so a passing network fault never
        // teaches the cache that a host needs checks off.
        bool skipped = false;
        for (;;) {
            if (tls_type == TlsType::Portable && !accept_invalid) {
                if (error.certificate_verification) {
                    ZLOG_WARN(kTarget, "Failed to connect to server {} with {}: {}, trying accept invalid cert",
                              tls_url, kPortableLabel, error.debug());
                    accept_invalid = true;
                    break;
                }
                accept_invalid = false;
                skipped = true;
                continue;
            }
            if (tls_type == TlsType::Portable && !tls_type_cached) {
                ZLOG_WARN(kTarget, "Failed to connect to server {} with {}: {}, trying {}", tls_url, kPortableLabel,
                          error.debug(), kNativeLabel);
                tls_type = TlsType::Platform;
                accept_invalid = cached_accept_invalid;
                break;
            }
            if (tls_type == TlsType::Platform && !accept_invalid) {
                if (error.certificate_verification) {
                    ZLOG_WARN(kTarget, "Failed to connect to server {} with {}: {}, trying accept invalid cert",
                              tls_url, kNativeLabel, error.debug());
                    accept_invalid = true;
                    break;
                }
                accept_invalid = false;
                skipped = true;
                continue;
            }
            ZLOG_ERROR(kTarget, "Failed to connect to server {} with {}, err: {}.", tls_url, http_client::tls_type_name(tls_type),
                       error.debug());
            return client;
        }
        if (skipped) {
            ZLOG_DEBUG(kTarget, "not trying {} without certificate checks: the failure was not a certificate check",
                       tls_url);
        }
    }
}

}  // namespace kestrova::zuns_http::http_client
