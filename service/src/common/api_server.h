#pragma once

// The API server beside the rendezvous server: its URL from the options, and
// JSON POSTs to it that, for a self-hosted server, can travel inside the
// rendezvous protocol instead (HttpProxyRequest over a connection the key
// exchange secured) when HTTP fails or answers with a server error.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/runtime.h"
#include "protos/rendezvous.h"

namespace kestrova::common {

// The default API server when no option names one (a build setting).
std::string_view default_api_server();

// The built-in setting of `key`, or "".
std::string get_builtin_option(std::string_view key);

// `custom` when set, else the process-wide fallback rendezvous server
// (`config::get_rendezvous_fallback`, empty unless something sets it).
std::string get_custom_rendezvous_server(std::string_view custom);

// The API server URL from "api-server" and "custom-rendezvous-server"; ""
// when the build disabled device registration.
std::string get_api_server(std::string_view api, std::string_view custom);

// True when the API server text names a host of the maker's public service
// (its domain or a sub-domain, a trailing "." ignored): the host of the text
// parsed as a URL, or of "http://" + the text when that gives no host.
bool is_maker_api_server(std::string_view api);

// Whether `url` goes to the configured, self-hosted API server (never a host
// of the maker's public service).
bool is_api_server_url(std::string_view url);

// One POST with the rendezvous fallback; the answer body as text.
Task<std::expected<std::string, std::string>> http_request_with_fallback(std::string url, std::string body,
                                                                         std::string header);

// The POST as HttpProxyRequest over the rendezvous connection; the answer
// body as text.
Task<std::expected<std::string, std::string>> post_via_tcp_proxy(std::string url, std::string body,
                                                                 std::string header);

// One HttpProxyRequest and its answer, within 36 s in all.
inline constexpr std::chrono::seconds kTcpProxyLimit{36};
inline constexpr std::uint64_t kTcpProxyConnectTimeoutMs = 18000;
Task<std::expected<zun_common::protos::HttpProxyResponse, std::string>> send_via_tcp_proxy(
    std::string url, std::string method, std::string body, std::vector<zun_common::protos::HeaderEntry> headers);

// The header entries of the rendezvous path: the caller's header when it is
// one "name: value" line, and "Content-Type: application/json" first unless
// the caller's header is a Content-Type.
std::vector<zun_common::protos::HeaderEntry> tcp_proxy_headers(std::string_view header);

// "Ok(status)" or "Err(\"text\")", for the fallback's log line.
std::string result_summary(const std::expected<std::pair<std::uint16_t, std::string>, std::string>& result);

// Back to fresh limiters (for tests).
void reset_api_log_limiters();

}  // namespace kestrova::common
