#include "common/http_post.h"

#include <atomic>

#include "config/server_settings.h"
#include "log/log.h"
#include "log/rate_limiter.h"
#include "tls/tls_cache.h"
#include "url/url.h"

namespace kestrova::common {

namespace http = zuns_http::http_client;

namespace {

using namespace std::chrono_literals;

std::atomic<zun_common::clock::Clock*>& log_clock() {
    static std::atomic<zun_common::clock::Clock*> clock{nullptr};
    return clock;
}

zun_common::LogRateLimiter& accept_invalid_site() {
    static zun_common::LogRateLimiter limiter(600s, &http_log_clock);
    return limiter;
}

zun_common::LogRateLimiter& native_site() {
    static zun_common::LogRateLimiter limiter(600s, &http_log_clock);
    return limiter;
}

// Heartbeat warnings go through their site's limiter; others are written every time.
void warn_with_rule(bool heartbeat, zun_common::LogRateLimiter& site, const std::string& message) {
    if (!heartbeat) {
        ZLOG_WARN(kCommonTarget, "{}", message);
        return;
    }
    if (auto count = site.check()) {
        ZLOG_WARN(kCommonTarget, "{}", zun_common::LogRateLimiter::with_count(message, *count));
    }
}

// The URL text without its user information, so the TLS key never carries a password.
std::string without_userinfo(std::string text) {
    const auto scheme_end = text.find("://");
    if (scheme_end == std::string::npos) return text;
    const auto start = scheme_end + 3;
    const auto authority_end = text.find_first_of("/?#", start);
    const auto at = text.rfind('@', authority_end == std::string::npos ? std::string::npos : authority_end);
    if (at != std::string::npos && at >= start) text.erase(start, at + 1 - start);
    return text;
}

}  // namespace

std::string tls_url_for(std::string_view url) {
    if (url.starts_with("http://") || url.starts_with("ws://")) {
        if (auto socks = zun_common::config::get_socks(); socks && socks->proxy.starts_with("https://")) {
            return without_userinfo(socks->proxy);
        }
    }
    return std::string(url);
}

std::optional<std::pair<std::string, std::string>> split_header(std::string_view header) {
    const auto first = header.find(": ");
    if (first == std::string_view::npos) return std::nullopt;
    if (header.find(": ", first + 2) != std::string_view::npos) return std::nullopt;
    return std::pair{std::string(header.substr(0, first)), std::string(header.substr(first + 2))};
}

bool is_heartbeat_url(std::string_view url) {
    auto parsed = zun_common::url::Url::parse(url);
    return parsed && parsed->path().ends_with("/api/heartbeat");
}

Task<std::expected<http::Response, HttpError>> post_json_request(std::string url, std::string body, std::string header,
                                                                 std::string tls_url, std::optional<TlsType> tls_type,
                                                                 std::optional<bool> accept_invalid,
                                                                 std::optional<bool> cached_accept_invalid) {
    const bool heartbeat = is_heartbeat_url(url);
    for (;;) {
        auto client = http::create_http_client_async(tls_type.value_or(TlsType::Portable), accept_invalid.value_or(false));
        http::Request request;
        request.method = "POST";
        request.url = url;
        if (!header.empty()) {
            if (auto split = split_header(header)) request.headers.push_back({split->first, split->second});
        }
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = body;
        request.timeout = kPostTimeout;
        auto result = co_await client->send(std::move(request));
        if (tls_type && accept_invalid) {
            if (result) zun_common::tls::upsert_tls_cache(tls_url, *tls_type, *accept_invalid);
            co_return result;
        }
        if (result) {
            zun_common::tls::upsert_tls_cache(tls_url, tls_type.value_or(TlsType::Portable),
                                              accept_invalid.value_or(false));
            co_return result;
        }
        if (!result.error().is_request()) co_return result;
        if (!accept_invalid) {
            if (!result.error().certificate_verification) {
                // The attempt without checks is passed over as if it had failed
                // the same way: only a certificate failure may lead to it.
                if (tls_type) co_return result;
                accept_invalid = true;
            } else {
                warn_with_rule(heartbeat, accept_invalid_site(),
                               "HTTP request failed: " + result.error().debug() +
                                   ", try again, danger accept invalid cert");
                accept_invalid = true;
                continue;
            }
        }
        warn_with_rule(heartbeat, native_site(),
                       "HTTP request failed: " + result.error().to_string() + ", try again with " +
                           std::string(http::kNativeLabel));
        tls_type = TlsType::Platform;
        accept_invalid = cached_accept_invalid;
    }
}

Task<std::expected<std::pair<std::uint16_t, std::string>, std::string>> post_request(std::string url, std::string body,
                                                                                     std::string header) {
    const std::string tls_url = tls_url_for(url);
    const auto tls_type = zun_common::tls::get_cached_tls_type(tls_url);
    const auto accept_invalid = zun_common::tls::get_cached_tls_accept_invalid_cert(tls_url);
    auto response = co_await post_json_request(std::move(url), std::move(body), std::move(header), tls_url, tls_type,
                                               accept_invalid, accept_invalid);
    if (!response) co_return std::unexpected(response.error().debug());
    co_return std::pair{response->status, response->text()};
}

zun_common::clock::Clock& http_log_clock() {
    auto* clock = log_clock().load();
    return clock != nullptr ? *clock : zun_common::clock::system_clock();
}

void set_http_log_clock(zun_common::clock::Clock* clock) { log_clock().store(clock); }

void reset_http_log_limiters() {
    accept_invalid_site().reset();
    native_site().reset();
}

}  // namespace kestrova::common
