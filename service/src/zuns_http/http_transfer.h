#pragma once

// Inside the HTTP layer: what a client holds, and one curl transfer set up
// from it. Shared by the blocking and the asynchronous client.

#include <boost/asio/ssl/context.hpp>
#include <curl/curl.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "config/records.h"
#include "security/platform_tls.h"
#include "zuns_http/http_client.h"

namespace kestrova::zuns_http::http_client {

struct TlsBackend {
    TlsType type = TlsType::Plain;
    // The back end's configured context: its root store when verifying.
    std::shared_ptr<boost::asio::ssl::context> context;
    std::optional<macos_standin::security::PlatformConnector> platform;
};

struct ClientSettings {
    // None: the library's default client.
    std::optional<TlsBackend> tls;
    bool accept_invalid = false;
    // The configured proxy, read when the client was built.
    std::optional<zun_common::config::Socks5Server> proxy;
    // Every request fails with this, already logged.
    std::optional<std::string> refusal;
    // 0: no limit of the client's own.
    std::chrono::milliseconds timeout{0};
};

// The proxy as curl is given it; credentials never go into the URL.
struct ProxyEntry {
    std::string url;
    std::string username;
    std::string password;
};

// Parses and applies the configured proxy; none when no proxy is configured.
// A failure is logged at info and is the error of the request.
common::Task<std::expected<std::optional<ProxyEntry>, HttpError>> proxy_entry(const ClientSettings& settings,
                                                                               const std::string& url);

struct Transfer {
    Transfer(std::shared_ptr<const ClientSettings> client, Request req);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Applies the request, the client's TLS and proxy choice and the
    // connect-to map to the easy handle.
    std::expected<void, HttpError> setup(const std::optional<ProxyEntry>& proxy);
    // The outcome once curl is done with it.
    Result finish(CURLcode code);

    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    curl_slist* connect_to_list = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::shared_ptr<const ClientSettings> settings;
    Request request;
    Response response;
    std::string log_url;
    std::optional<macos_standin::security::PlatformTlsError> injected;
    bool body_too_large = false;
    bool sink_stopped = false;
    bool in_head = false;
    bool status_told = false;
};

HttpError make_error(ErrorKind kind, std::string url, std::string message);

}  // namespace kestrova::zuns_http::http_client
