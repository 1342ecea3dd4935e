#pragma once

// JSON POST requests of the daemon with the TLS fallback chain: the portable
// back end first, then the platform-native one, each tried without
// certificate checks only where "allow-insecure-tls-fallback" allows it and
// only after a certificate failure. What worked is remembered per host.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "clock/clock.h"
#include "common/runtime.h"
#include "zuns_http/http_client.h"

namespace kestrova::common {

using zuns_http::http_client::HttpError;
using zuns_http::http_client::TlsType;

inline constexpr std::string_view kCommonTarget = "libkestrova::common";
// The per-request time limit of a JSON POST.
inline constexpr std::chrono::milliseconds kPostTimeout{12000};

// The host that keys the TLS memory for `url`: the URL itself, except that a
// plain URL through an HTTPS proxy is keyed by the proxy (the TLS connection
// is the one with the proxy).
std::string tls_url_for(std::string_view url);

// "name: value" split at ": "; nothing unless that gives exactly two pieces.
std::optional<std::pair<std::string, std::string>> split_header(std::string_view header);

// True when the path of `url` ends with "/api/heartbeat": its warnings are
// written at most once per 600 s.
bool is_heartbeat_url(std::string_view url);

// One POST with its fallback chain; `header` is empty or one "name: value" line.
Task<std::expected<zuns_http::http_client::Response, HttpError>> post_json_request(
    std::string url, std::string body, std::string header, std::string tls_url, std::optional<TlsType> tls_type,
    std::optional<bool> accept_invalid, std::optional<bool> cached_accept_invalid);

// The entry point of API requests: works out the TLS key, reads the
// remembered choice and posts. Any status is a success here.
Task<std::expected<std::pair<std::uint16_t, std::string>, std::string>> post_request(std::string url, std::string body,
                                                                                     std::string header);

// The clock of the heartbeat limiters here and in the API-server requests
// (null: the system's).
zun_common::clock::Clock& http_log_clock();
void set_http_log_clock(zun_common::clock::Clock* clock);
// Back to fresh limiters (for tests).
void reset_http_log_limiters();

}  // namespace kestrova::common
