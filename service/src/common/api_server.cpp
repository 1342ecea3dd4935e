/*
 * Works out the API server's URL from the settings and posts requests to it, either directly over
 * HTTP or wrapped in a message to the rendezvous server, which acts as a TCP proxy.
 * `http_request_with_fallback` picks the way; the proxy way runs through `post_via_tcp_proxy` and
 * `send_via_tcp_proxy` down to `exchange`, which opens one connection per request. The proxy is
 * chosen there only for a self-hosted API server and with WebSocket off. Options are read afresh
 * on each call, and the lasting state here is three log limiters.
 */
#include "common/api_server.h"

#include <algorithm>

#include "common/http_post.h"
#include "common/maker_domain.h"
#include "common/nat_test.h"
#include "common/rendezvous_key_exchange.h"
#include "common/url_for_log.h"
#include "config/options.h"
#include "config/server_settings.h"
#include "config/settings.h"
#include "log/log.h"
#include "log/rate_limiter.h"
#include "password_security/password_security.h"
#include "socket_client/socket_client.h"
#include "ui_interface/ui_interface.h"
#include "url/url.h"

#ifndef KESTROVA_DEFAULT_API_SERVER
#error "KESTROVA_DEFAULT_API_SERVER must be set by the build"
#endif

namespace kestrova::common {

namespace protos = zun_common::protos;

namespace {

using namespace std::chrono_literals;

// Used when the configured rendezvous server carries no port to derive one from. It agrees with
// the derived case: 21116 - 2 = 21114.
constexpr std::int32_t kApiPort = 21114;

// Each log site has its own limiter of ten minutes, so a line from one site does not silence
// another. A new site also belongs in `reset_api_log_limiters`.
zun_common::LogRateLimiter& sending_site() {
    static zun_common::LogRateLimiter limiter(600s, &http_log_clock);
    return limiter;
}
zun_common::LogRateLimiter& fallback_site() {
    static zun_common::LogRateLimiter limiter(600s, &http_log_clock);
    return limiter;
}
zun_common::LogRateLimiter& fallback_failed_site() {
    static zun_common::LogRateLimiter limiter(600s, &http_log_clock);
    return limiter;
}

// Only heartbeat requests are limited; other requests log every time. When `check` gives no count
// the line is dropped, otherwise the count goes into the text.
void log_with_rule(zun_common::log::Level level, bool heartbeat, zun_common::LogRateLimiter& site,
                   const std::string& message) {
    if (!heartbeat) {
        ZLOG_AT(level, kCommonTarget, "{}", message);
        return;
    }
    if (auto count = site.check()) {
        ZLOG_AT(level, kCommonTarget, "{}", zun_common::LogRateLimiter::with_count(message, *count));
    }
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 text outside A-Z stay as
// they are.
std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return text;
}

// Gives an empty text for a URL that does not parse or has no host. Callers must rule that out
// before comparing, or two unusable URLs would count as the same host.
std::string host_of_url(std::string_view text) {
    auto parsed = zun_common::url::Url::parse(text);
    if (!parsed || !parsed->has_host()) return {};
    return lower(parsed->host());
}

using HttpResult = std::expected<std::pair<std::uint16_t, std::string>, std::string>;

// Sends one request and waits for one answer. The parameters are taken by value because the
// coroutine needs them after it has been suspended. It sets no limit for the whole exchange; the
// caller wraps it in one.
Task<std::expected<protos::HttpProxyResponse, std::string>> exchange(std::string target, protos::HttpProxyRequest request) {
    auto stream = co_await zun_common::socket_client::connect_stream(target, kTcpProxyConnectTimeoutMs);
    if (!stream) co_return std::unexpected(stream.error().to_string());
    const std::string key = get_rendezvous_key();
    // The key exchange has to come before the request is sent, and its failure ends the call, so
    // the request does not go out on a connection that was to be secured. With WebSocket on, this
    // step is skipped.
    if (zun_common::config::get_option("allow-websocket") != "Y") {
        auto secured = co_await secure_rendezvous_connection(*stream, key);
        if (!secured) co_return std::unexpected(secured.error());
    }
    if (auto sent = co_await stream->send(protos::RendezvousMessage(std::move(request))); !sent) {
        co_return std::unexpected(sent.error().to_string());
    }
    auto next = co_await stream->next();
    // An empty outer value means the peer closed without answering; a read error lies one layer
    // further in and is tested second.
    if (!next) co_return std::unexpected(std::string("TCP proxy connection closed without response"));
    if (!*next) co_return std::unexpected("TCP proxy read error: " + next->error().to_string());
    // The body stays a view of the frame: a large answer is copied once, by its reader.
    const auto frame = (*next)->split_to((*next)->size());
    auto message = protos::RendezvousMessage::parse_from_bytes(frame);
    if (!message) co_return std::unexpected(message.error().to_string());
    if (auto* response = message->get_if<protos::HttpProxyResponse>()) co_return std::move(*response);
    co_return std::unexpected(std::string("Unexpected response from TCP proxy"));
}

}  // namespace

std::string_view default_api_server() { return KESTROVA_DEFAULT_API_SERVER; }

bool is_maker_api_server(std::string_view api) {
    // The host as a client of the URL reaches it: percent-escapes decoded and
    // Unicode dots mapped by the URL parser, so no spelling of the maker's
    // host passes as self-hosted.
    auto parsed = zun_common::url::Url::parse(api);
    if (!parsed || !parsed->has_host()) {
        parsed = zun_common::url::Url::parse("http://" + std::string(api));
    }
    if (!parsed || parsed->host_kind() != zun_common::url::HostKind::Domain) {
        return false;
    }
    std::string_view host = parsed->host();
    // "example.com." with the root dot names the same host as "example.com".
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    return is_maker_host(host);
}

std::string get_builtin_option(std::string_view key) {
    return zun_common::config::get_setting(zun_common::config::SettingsTable::builtin_settings, key).value_or("");
}

std::string get_custom_rendezvous_server(std::string_view custom) {
    return custom.empty() ? zun_common::config::get_rendezvous_fallback() : std::string(custom);
}

// Takes the first source that gives something: `api`, then the rendezvous server's host, then the
// built-in default. The empty result for disabled registration also makes `is_api_server_url`
// false, which keeps requests off the proxy.
std::string get_api_server(std::string_view api, std::string_view custom) {
    if (zun_common::config::is_register_device_disabled()) return "";
    std::string result;
    if (!api.empty()) {
        result = api;
    } else if (const std::string s = get_custom_rendezvous_server(custom); !s.empty()) {
        const std::string t = increase_port(s, -2);
        if (t != s) {
            result = "http://" + t;
        } else {
            const bool bare_v6 = is_ipv6_str(s) && !s.starts_with("[");
            result = "http://" + (bare_v6 ? "[" + s + "]" : s) + ":" + std::to_string(kApiPort);
        }
    } else {
        result = default_api_server();
    }
    if (result.ends_with("/")) result.pop_back();
    if (result.starts_with("https") && result.ends_with(":21114") && get_builtin_option("allow-https-21114") != "Y") {
        // 6 is the length of ":21114". Each pass shortens the text, so the loop ends.
        for (auto at = result.find(":21114"); at != std::string::npos; at = result.find(":21114")) {
            result.erase(at, 6);
        }
    }
    return result;
}

// Compares hosts alone, without case; scheme, port and path may differ. The maker's own server and
// an empty API setting give false, so neither is reached through the proxy by the functions below.
bool is_api_server_url(std::string_view url) {
    const std::string api =
        get_api_server(ui_interface::get_option("api-server"), ui_interface::get_option("custom-rendezvous-server"));
    if (api.empty() || is_maker_api_server(api)) return false;
    const std::string url_host = host_of_url(url);
    const std::string api_host = host_of_url(api);
    return !url_host.empty() && !api_host.empty() && url_host == api_host;
}

// Gives the status without the body, such as Ok(502), so the answer's content stays out of the
// log.
std::string result_summary(const HttpResult& result) {
    if (result) return "Ok(" + std::to_string(result->first) + ")";
    return "Err(\"" + result.error() + "\")";
}

// A Content-Type from the caller replaces the JSON default; another header follows the default. A
// header that does not split is left out and the default goes alone.
std::vector<protos::HeaderEntry> tcp_proxy_headers(std::string_view header) {
    std::vector<protos::HeaderEntry> entries;
    if (!header.empty()) {
        if (auto split = split_header(header)) {
            entries.push_back(protos::HeaderEntry{split->first, split->second});
            if (lower(split->first) == "content-type") return entries;
        }
    }
    entries.insert(entries.begin(), protos::HeaderEntry{"Content-Type", "application/json"});
    return entries;
}

Task<std::expected<protos::HttpProxyResponse, std::string>> send_via_tcp_proxy(std::string url, std::string method,
                                                                              std::string body,
                                                                              std::vector<protos::HeaderEntry> headers) {
    const std::string target = zun_common::socket_client::add_default_port(
        zun_common::config::get_rendezvous_server(), zun_common::config::kRendezvousPort);
    if (target.empty()) co_return std::unexpected(std::string("No rendezvous server configured for TCP proxy"));
    auto parsed = zun_common::url::Url::parse(url);
    if (!parsed) co_return std::unexpected(std::string(zun_common::url::error_text(parsed.error())));
    protos::HttpProxyRequest request;
    request.method = method;
    request.path = parsed->path();
    if (parsed->query()) request.path += "?" + *parsed->query();
    request.headers = std::move(headers);
    request.body = protos::Bytes(body.begin(), body.end());
    log_with_rule(zun_common::log::Level::debug, is_heartbeat_url(url), sending_site(),
                  "Sending " + method + " " + parsed->path() + " via TCP proxy to " + target);
    // One limit spans connecting, key exchange, sending and reading. The outer result fails on the
    // timeout; the inner one is the exchange's own and is returned as it is, error or not.
    auto answer = co_await with_timeout(kTcpProxyLimit, exchange(target, std::move(request)));
    if (!answer) co_return std::unexpected(answer.error().to_string());
    co_return std::move(*answer);
}

Task<std::expected<std::string, std::string>> post_via_tcp_proxy(std::string url, std::string body, std::string header) {
    auto response = co_await send_via_tcp_proxy(std::move(url), "POST", std::move(body), tcp_proxy_headers(header));
    if (!response) co_return std::unexpected(std::move(response.error()));
    // The proxy can answer properly and still report a failure in `error`; that text decides
    // between success and failure here.
    if (!response->error.empty()) co_return std::unexpected("TCP proxy error: " + response->error);
    co_return zun_common::password_security::utf8_lossy(response->body.span());
}

Task<std::expected<std::string, std::string>> http_request_with_fallback(std::string url, std::string body,
                                                                         std::string header) {
    const std::string method = "POST";
    const bool websocket = zun_common::config::get_option("allow-websocket") == "Y";
    // With this option the proxy is the only way tried: its failure is returned and no HTTP
    // request follows.
    if (get_builtin_option("use-raw-tcp-for-api") == "Y" && !websocket && is_api_server_url(url)) {
        co_return co_await post_via_tcp_proxy(std::move(url), std::move(body), std::move(header));
    }
    // The arguments are copied, not moved, because the fallback may have to send them again.
    HttpResult r = co_await post_request(url, body, header);
    // Moves the text out of the result and drops the status, so it may be used only as the last
    // step before returning.
    auto as_outcome = [](HttpResult& result) -> std::expected<std::string, std::string> {
        if (result) return std::move(result->second);
        return std::unexpected(std::move(result.error()));
    };
    // A 404 counts as an answer and its body is returned as a value; a 503 or a transport error
    // goes on to the fallback checks.
    if (r && r->first < 500) co_return as_outcome(r);
    if (websocket || !is_api_server_url(url)) co_return as_outcome(r);
    const bool heartbeat = is_heartbeat_url(url);
    log_with_rule(zun_common::log::Level::warn, heartbeat, fallback_site(),
                  "HTTP " + method + " to " + url_for_log(url) + " failed or 5xx (result: " + result_summary(r) +
                      "), trying TCP proxy fallback");
    auto fallback = co_await post_via_tcp_proxy(url, std::move(body), std::move(header));
    if (fallback) co_return std::move(*fallback);
    log_with_rule(zun_common::log::Level::warn, heartbeat, fallback_failed_site(),
                  "TCP proxy fallback also failed: " + fallback.error());
    // When both ways fail the caller gets the first HTTP outcome, which for a 503 is its body as a
    // value. The proxy's error appears only in the log.
    co_return as_outcome(r);
}

void reset_api_log_limiters() {
    sending_site().reset();
    fallback_site().reset();
    fallback_failed_site().reset();
}

}  // namespace kestrova::common
