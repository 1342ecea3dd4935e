#include "zuns_http/http_client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "common/url_for_log.h"
#include "config/server_settings.h"
#include "log/log.h"
#include "password_security/password_security.h"
#include "paths/paths.h"
#include "proxy/proxy_scheme.h"
#include "url/url.h"
#include "verifier/verifier.h"
#include "zuns_http/http_transfer.h"

namespace kestrova::zuns_http::http_client {

namespace asio = boost::asio;
using macos_standin::security::PlatformConnector;

namespace {

// The value the client builders hand the proxy parser; the client itself
// bounds each transfer by its own time-outs.
constexpr std::uint64_t kProxyParseTimeoutMs = 600;

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_curl() { static CurlGlobal global; }

struct ConnectToMap {
    std::mutex lock;
    std::map<std::string, std::uint16_t> map;
};
ConnectToMap& connect_to_map() {
    static ConnectToMap m;
    return m;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return std::string(text);
}

// Secrets of the proxy setting never reach a log line, even inside a parser's error text.
std::string redact(std::string text, const zun_common::config::Socks5Server& proxy) {
    std::vector<std::string> secrets{proxy.password};
    if (auto parsed = zun_common::url::Url::parse(proxy.proxy); parsed && parsed->password()) {
        secrets.push_back(*parsed->password());
        if (auto decoded = parsed->decoded_password()) secrets.push_back(*decoded);
    }
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 10)) {
            text.replace(at, secret.size(), "<redacted>");
        }
    }
    return text;
}

std::string failure_name(RequestFailure failure) {
    switch (failure) {
        case RequestFailure::None: return "";
        case RequestFailure::Resolve: return "Resolve";
        case RequestFailure::Connect: return "Connect";
        case RequestFailure::Proxy: return "Proxy";
        case RequestFailure::Tls: return "Tls";
        case RequestFailure::TimedOut: return "TimedOut";
        case RequestFailure::Send: return "Send";
    }
    return "";
}

constexpr CurlCodeEntry kCurlCodes[] = {
    {CURLE_COULDNT_RESOLVE_PROXY, RequestFailure::Resolve},
    {CURLE_COULDNT_RESOLVE_HOST, RequestFailure::Resolve},
    {CURLE_COULDNT_CONNECT, RequestFailure::Connect},
    {CURLE_PROXY, RequestFailure::Proxy},
    {CURLE_SSL_CONNECT_ERROR, RequestFailure::Tls},
    {CURLE_PEER_FAILED_VERIFICATION, RequestFailure::Tls},
    {CURLE_SSL_CERTPROBLEM, RequestFailure::Tls},
    {CURLE_SSL_CIPHER, RequestFailure::Tls},
    {CURLE_SSL_CACERT_BADFILE, RequestFailure::Tls},
    {CURLE_SSL_ENGINE_NOTFOUND, RequestFailure::Tls},
    {CURLE_SSL_ENGINE_SETFAILED, RequestFailure::Tls},
    {CURLE_SSL_ENGINE_INITFAILED, RequestFailure::Tls},
    {CURLE_SSL_CRL_BADFILE, RequestFailure::Tls},
    {CURLE_SSL_ISSUER_ERROR, RequestFailure::Tls},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, RequestFailure::Tls},
    {CURLE_SSL_INVALIDCERTSTATUS, RequestFailure::Tls},
    {CURLE_SSL_CLIENTCERT, RequestFailure::Tls},
    {CURLE_OPERATION_TIMEDOUT, RequestFailure::TimedOut},
    {CURLE_SEND_ERROR, RequestFailure::Send},
    {CURLE_GOT_NOTHING, RequestFailure::Send},
    {CURLE_RECV_ERROR, RequestFailure::Send},
};

// --- curl callbacks ---

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new answer head (after a redirect or an interim answer): keep the last one only.
        t->response.headers.clear();
        t->in_head = true;
        return length;
    }
    if (auto colon = line.find(':'); t->in_head && colon != std::string_view::npos) {
        t->response.headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (t->request.sink) {
        if (!t->status_told && t->request.on_status) {
            t->status_told = true;
            long status = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
            if (!t->request.on_status(static_cast<std::uint16_t>(status))) {
                t->sink_stopped = true;
                return 0;
            }
        }
        if (!t->request.sink(std::span<const char>(data, length))) {
            t->sink_stopped = true;
            return 0;
        }
        return length;
    }
    if (t->response.body.size() + length > t->request.max_body) {
        t->body_too_large = true;
        return 0;
    }
    t->response.body.append(data, length);
    return length;
}

// Puts the chosen back end into the context curl made for one connection
// (also the one to an HTTPS proxy).
CURLcode on_ssl_context(CURL*, void* native, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->settings->tls || !t->settings->tls->context) return CURLE_OK;
    const TlsBackend& backend = *t->settings->tls;
    auto* context = static_cast<SSL_CTX*>(native);
    if (backend.platform) {
        if (auto failure = backend.platform->injected_handshake_failure()) {
            t->injected = *failure;
            return failure->certificate_verification ? CURLE_PEER_FAILED_VERIFICATION : CURLE_SSL_CONNECT_ERROR;
        }
    }
    if (t->settings->accept_invalid) {
        if (backend.type == TlsType::Portable) {
            const std::string schemes(zun_common::verifier::kAllSignatureSchemes);
            SSL_CTX_set1_sigalgs_list(context, schemes.c_str());
        }
        return CURLE_OK;
    }
    // The back end's own root store in place of curl's; curl checks the name.
    SSL_CTX_set1_cert_store(context, SSL_CTX_get_cert_store(backend.context->native_handle()));
    return CURLE_OK;
}

std::shared_ptr<ClientSettings> default_settings(std::chrono::milliseconds timeout) {
    auto settings = std::make_shared<ClientSettings>();
    settings->timeout = timeout;
    return settings;
}

// Steps 1 to 3 of building a client; the proxy itself is parsed per request.
std::shared_ptr<const ClientSettings> build_settings(TlsType tls_type, bool accept_invalid,
                                                     std::chrono::milliseconds timeout) {
    ensure_curl();
    auto settings = default_settings(timeout);
    std::optional<std::string> failure;
    if (tls_type == TlsType::Plain) {
        settings->tls = TlsBackend{TlsType::Plain, nullptr, std::nullopt};
    } else if (tls_type == TlsType::Portable) {
        if (auto config = zun_common::verifier::client_config(accept_invalid)) {
            settings->tls = TlsBackend{TlsType::Portable, config->context, std::nullopt};
            settings->accept_invalid = accept_invalid;
        } else {
            failure = config.error();
        }
    } else {
        if (auto connector = PlatformConnector::build(accept_invalid)) {
            settings->tls = TlsBackend{TlsType::Platform, connector->context(), *connector};
            settings->accept_invalid = accept_invalid;
        } else {
            failure = connector.error().message;
        }
    }
    auto socks = zun_common::config::get_socks();
    if (!socks) {
        if (failure) {
            ZLOG_INFO(kTarget, "Failed to create a client: {}", *failure);
            return default_settings(timeout);
        }
        return settings;
    }
    settings->proxy = std::move(socks);
    if (failure) {
        // A default client would go direct, past the proxy the user set.
        std::string reason = "Failed to create a proxied client: " + *failure;
        ZLOG_INFO(kTarget, "{}", reason);
        settings->refusal = std::move(reason);
    }
    return settings;
}

template <typename T>
T run_privately(common::Task<T> task) {
    asio::io_context context;
    std::optional<T> out;
    asio::co_spawn(context, zun_common::runtime::detail::as_optional(std::move(task)),
                   [&](std::exception_ptr error, std::optional<T> value) {
                       if (error) common::panic_on_exception(error);
                       out = std::move(value);
                   });
    context.run();
    return std::move(*out);
}

}  // namespace

std::string_view tls_type_name(TlsType type) {
    switch (type) {
        case TlsType::Plain: return "Plain";
        case TlsType::Platform: return "Platform";
        case TlsType::Portable: return "Portable";
    }
    return "Plain";
}

std::span<const CurlCodeEntry> curl_code_table() { return kCurlCodes; }

RequestFailure request_failure(int curl_code) {
    for (const auto& entry : kCurlCodes) {
        if (entry.code == curl_code) return entry.failure;
    }
    return RequestFailure::None;
}

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (ascii_iequal(h.name, name)) return h.value;
    }
    return std::nullopt;
}

std::string Response::text() const {
    std::string charset = "utf-8";
    if (auto type = header("Content-Type")) {
        std::string lower = *type;
        std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
        if (auto at = lower.find("charset="); at != std::string::npos) {
            charset = trim(lower.substr(at + 8, lower.find(';', at) - at - 8));
            if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
                charset = charset.substr(1, charset.size() - 2);
        }
    }
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii") {
        std::string out;
        for (unsigned char c : body) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }
    return zun_common::password_security::utf8_lossy(
        std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

std::string HttpError::to_string() const {
    const std::string what = kind == ErrorKind::Request ? "error sending request" : "error handling request";
    return what + " for url (" + url + "): " + message;
}

std::string HttpError::debug() const {
    std::string kind_text = kind == ErrorKind::Request ? "Request(" + failure_name(failure) + ")" : "Other";
    std::string out = "HttpError { kind: " + kind_text;
    if (curl_code != 0) out += ", code: " + std::to_string(curl_code);
    if (certificate_verification) out += ", certificate";
    out += ", url: \"" + url + "\", source: \"" + message + "\" }";
    return out;
}

HttpError make_error(ErrorKind kind, std::string url, std::string message) {
    HttpError error;
    error.kind = kind;
    error.url = std::move(url);
    error.message = std::move(message);
    return error;
}

ClientFacts facts(const ClientSettings& settings) {
    ClientFacts out;
    if (settings.tls) out.tls = settings.tls->type;
    out.accept_invalid = settings.accept_invalid;
    out.proxied = settings.proxy.has_value();
    out.refusal = settings.refusal;
    return out;
}

common::Task<std::expected<std::optional<ProxyEntry>, HttpError>> proxy_entry(const ClientSettings& settings,
                                                                               const std::string& url) {
    if (!settings.proxy) co_return std::optional<ProxyEntry>{};
    const auto& setting = *settings.proxy;
    auto fail = [&](std::string_view step, std::string why) {
        std::string message = std::string(step) + redact(std::move(why), setting);
        ZLOG_INFO(kTarget, "{}", message);
        return std::unexpected(make_error(ErrorKind::Other, common::url_for_log(url), std::move(message)));
    };
    auto parsed = co_await zun_common::proxy::ProxyScheme::parse(setting.proxy, kProxyParseTimeoutMs);
    if (!parsed) co_return fail("Failed to configure proxy: ", parsed.error().to_string());
    auto& scheme = parsed->scheme;
    if (!setting.username.empty() && !setting.password.empty()) {
        scheme.set_basic_auth(setting.username, setting.password);
    }
    auto address = scheme.host_and_port();
    if (!address) co_return fail("Failed to set up proxy: ", address.error().to_string());
    ProxyEntry entry;
    entry.url = (scheme.is_http() ? "http://" : scheme.is_https() ? "https://" : "socks5://") + *address;
    if (const auto& auth = scheme.auth(); auth && !auth->username.empty() && !auth->password.empty()) {
        entry.username = auth->username;
        entry.password = auth->password;
    }
    co_return std::optional<ProxyEntry>(std::move(entry));
}

Transfer::Transfer(std::shared_ptr<const ClientSettings> client, Request req)
    : easy(curl_easy_init()), settings(std::move(client)), request(std::move(req)) {
    log_url = common::url_for_log(request.url);
}

Transfer::~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(header_list);
    curl_slist_free_all(connect_to_list);
}

std::expected<void, HttpError> Transfer::setup(const std::optional<ProxyEntry>& proxy) {
    if (easy == nullptr) return std::unexpected(make_error(ErrorKind::Other, log_url, "cannot make a curl handle"));
    auto scheme = zun_common::url::Url::parse(request.url);
    if (!scheme || (scheme->scheme() != "http" && scheme->scheme() != "https")) {
        return std::unexpected(make_error(ErrorKind::Other, log_url, "not an http or https URL"));
    }
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    const char* protocols = request.https_only ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Every encoding curl can decode (zstd, gzip, brotli, deflate).
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (!request.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        }
    }
    // curl adds "Expect: 100-continue" to larger bodies; servers need not know it.
    header_list = curl_slist_append(header_list, "Expect:");
    for (const auto& h : request.headers) {
        if (h.name.find_first_of(":\r\n") != std::string::npos || h.value.find_first_of("\r\n") != std::string::npos) {
            return std::unexpected(make_error(ErrorKind::Other, log_url, "invalid header " + h.name));
        }
        const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        header_list = curl_slist_append(header_list, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);

    // Limits of the request, else of the client.
    const auto timeout = request.timeout.value_or(settings->timeout);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    if (request.stall_limit && request.stall_limit->count() > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit->count()));
    }

    // Always set, so the environment's proxy variables never count.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy ? proxy->url.c_str() : "");
    if (proxy && !proxy->username.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy->username.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy->password.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }

    // Trust follows the root prefix, so a sandbox's test CA is the system's.
    const std::string system_roots =
        zun_common::paths::system_path("/etc/ssl/certs/ca-certificates.crt").string();
    if (settings->tls && settings->tls->context) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
        const long verify = settings->accept_invalid ? 0L : 1L;
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, verify);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, verify * 2);
        curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
        curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, verify * 2);
    } else {
        curl_easy_setopt(easy, CURLOPT_CAINFO, system_roots.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, system_roots.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
    }

    for (const auto& [from, port] : connect_to()) {
        const std::string entry = from + ":127.0.0.1:" + std::to_string(port);
        connect_to_list = curl_slist_append(connect_to_list, entry.c_str());
    }
    if (connect_to_list != nullptr) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to_list);
    return {};
}

Result Transfer::finish(CURLcode code) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_OK) {
        response.status = static_cast<std::uint16_t>(status);
        return std::move(response);
    }
    HttpError error;
    error.url = log_url;
    error.curl_code = code;
    if (body_too_large) {
        error.message = "the answer body exceeds " + std::to_string(request.max_body) + " bytes";
    } else if (sink_stopped) {
        error.message = "the body's receiver stopped the transfer";
    } else if (injected) {
        error.message = injected->message;
        error.certificate_verification = injected->certificate_verification;
    } else {
        error.message = curl_easy_strerror(code);
        if (error_buffer[0] != '\0') error.message += ": " + trim(error_buffer);
        error.certificate_verification = code == CURLE_PEER_FAILED_VERIFICATION;
    }
    const RequestFailure failure = request_failure(code);
    // Listed codes mean "not delivered" only until an answer head arrived.
    if (failure != RequestFailure::None && status == 0 && !body_too_large && !sink_stopped) {
        error.kind = ErrorKind::Request;
        error.failure = failure;
    }
    return std::unexpected(std::move(error));
}

Result Client::send(Request request) const {
    Transfer transfer(settings_, std::move(request));
    if (settings_->refusal) return std::unexpected(make_error(ErrorKind::Other, transfer.log_url, *settings_->refusal));
    auto proxy = run_privately(proxy_entry(*settings_, transfer.request.url));
    if (!proxy) return std::unexpected(std::move(proxy.error()));
    if (auto ready = transfer.setup(*proxy); !ready) return std::unexpected(std::move(ready.error()));
    return transfer.finish(curl_easy_perform(transfer.easy));
}

Client create_http_client(TlsType tls_type, bool accept_invalid) {
    return Client(build_settings(tls_type, accept_invalid, kBlockingTimeout));
}

std::shared_ptr<AsyncClient> create_http_client_async(TlsType tls_type, bool accept_invalid) {
    return std::make_shared<AsyncClient>(build_settings(tls_type, accept_invalid, std::chrono::milliseconds(0)));
}

void set_connect_to(std::map<std::string, std::uint16_t> map) {
    std::lock_guard guard(connect_to_map().lock);
    connect_to_map().map = std::move(map);
}

std::map<std::string, std::uint16_t> connect_to() {
    std::lock_guard guard(connect_to_map().lock);
    return connect_to_map().map;
}

void load_connect_to_from_environment() {
    const char* value = std::getenv(std::string(kConnectToVariable).c_str());
    if (value == nullptr || *value == '\0') return;
    if (zun_common::paths::root_prefix().empty()) return;
    std::map<std::string, std::uint16_t> map;
    std::string_view rest(value);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const auto equals = item.rfind('=');
        if (equals == std::string_view::npos) continue;
        const std::string port_text(item.substr(equals + 1));
        char* end = nullptr;
        const unsigned long port = std::strtoul(port_text.c_str(), &end, 10);
        if (end == port_text.c_str() || *end != '\0' || port == 0 || port > 65535) continue;
        map[std::string(item.substr(0, equals))] = static_cast<std::uint16_t>(port);
    }
    ZLOG_WARN(kTarget, "{} is set: {} server address(es) lead to loopback ports", kConnectToVariable, map.size());
    set_connect_to(std::move(map));
}

}  // namespace kestrova::zuns_http::http_client
