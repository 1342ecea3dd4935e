#pragma once

// The one HTTP layer of the daemon, on libcurl. Three rules hold for every
// client made here:
// - the only proxy ever used is the configured one (the environment's proxy
//   variables and the system's settings are ignored), and a configured proxy
//   that cannot be used fails each request with the reason instead of letting
//   it go direct;
// - the TLS back end is the one the caller names (portable: our verifier's
//   root store; platform: the stand-in of the system's TLS), with certificate
//   checks switched off only when the caller says so;
// - building a client never fails; what could not be applied is logged at
//   info and shows again as the error of each request where it matters.
//
// The blocking client runs curl's easy interface on the calling thread (the
// updater's). The asynchronous one drives curl's multi interface from the
// awaiting run time's io_context, sockets and timers through Asio; a
// cancelled or timed-out await removes its transfer at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/runtime.h"
#include "config/records.h"
#include "tls/tls_cache.h"

namespace kestrova::zuns_http::http_client {

using zun_common::tls::TlsType;

inline constexpr std::string_view kTarget = "libkestrova::zuns_http::http_client";

// How the log lines name the back ends and the TLS types.
inline constexpr std::string_view kPortableLabel = "portable TLS";
inline constexpr std::string_view kNativeLabel = "native TLS";
// "Plain", "Platform", "Portable".
std::string_view tls_type_name(TlsType type);

// The per-request time limit of the blocking client.
inline constexpr std::chrono::milliseconds kBlockingTimeout{30000};
// The largest answer body kept in memory unless a request says otherwise.
inline constexpr std::size_t kDefaultMaxBody = 16u << 20;

struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header&) const = default;
};

// Receives the answer body piece by piece; false stops the transfer.
using BodySink = std::function<bool(std::span<const char>)>;

struct Request {
    std::string method = "GET";  // "HEAD" sends no body and expects none
    std::string url;
    std::vector<Header> headers;
    std::string body;
    // The whole request, connect to last byte; the client's own limit when unset.
    std::optional<std::chrono::milliseconds> timeout;
    // Fails the transfer when no byte moved for this long (whole seconds).
    std::optional<std::chrono::seconds> stall_limit;
    // Cap of a body kept in memory; exceeding it fails the request.
    std::size_t max_body = kDefaultMaxBody;
    // When set, the body goes here instead of into Response::body (a download
    // streamed to a file); the cap above does not apply then.
    BodySink sink;
    // With a sink: told the final answer's status before its first body byte
    // reaches the sink; false stops the transfer there.
    std::function<bool(std::uint16_t status)> on_status;
    // Only https:// for the request and every redirect it follows.
    bool https_only = false;
};

struct Response {
    std::uint16_t status = 0;
    std::vector<Header> headers;  // of the last answer, in order
    std::string body;

    // The first header of that name, ignoring ASCII case.
    std::optional<std::string> header(std::string_view name) const;
    // The body as text: decoded by the charset of its Content-Type (UTF-8
    // when none; ISO-8859-1 and US-ASCII are known too), invalid sequences replaced.
    std::string text() const;
};

// A failure of the request kind means the request was not delivered, so a
// caller may try it another way; anything else (redirects, body, decoding,
// the caller's own set-up) is final.
enum class ErrorKind { Request, Other };

// What the failure of the request kind was, for the table below.
enum class RequestFailure { None, Resolve, Connect, Proxy, Tls, TimedOut, Send };

// libcurl's result codes of the request kind, each with its failure; a code
// not listed is of the other kind. Listed codes count as the request kind
// only while no answer head has arrived (a time-out in the middle of a body
// is a body failure).
struct CurlCodeEntry {
    int code;
    RequestFailure failure;
};
std::span<const CurlCodeEntry> curl_code_table();
RequestFailure request_failure(int curl_code);

struct HttpError {
    ErrorKind kind = ErrorKind::Other;
    RequestFailure failure = RequestFailure::None;
    int curl_code = 0;  // 0 when the failure is not curl's
    // The server's certificate did not pass the checks.
    bool certificate_verification = false;
    std::string url;      // already as url_for_log writes it
    std::string message;  // what went wrong, without secrets

    bool is_request() const { return kind == ErrorKind::Request; }
    // "error sending request for url (...): ..."
    std::string to_string() const;
    // HttpError { kind: Request(Connect), url: "...", source: "..." }
    std::string debug() const;
};

using Result = std::expected<Response, HttpError>;

// What a client was built with. Shared by every request of the client.
struct ClientSettings;

class Client {
public:
    explicit Client(std::shared_ptr<const ClientSettings> settings) : settings_(std::move(settings)) {}
    // One request on the calling thread.
    Result send(Request request) const;
    const ClientSettings& settings() const { return *settings_; }

private:
    std::shared_ptr<const ClientSettings> settings_;
};

class AsyncClient {
public:
    explicit AsyncClient(std::shared_ptr<const ClientSettings> settings) : settings_(std::move(settings)) {}
    // One request on the awaiting run time; it never blocks that thread.
    common::Task<Result> send(Request request) const;
    const ClientSettings& settings() const { return *settings_; }

private:
    std::shared_ptr<const ClientSettings> settings_;
};

// What a client applies, for tests and for the callers' log lines.
struct ClientFacts {
    std::optional<TlsType> tls;  // none: the library's default client
    bool accept_invalid = false;
    bool proxied = false;
    // Set when every request fails before it starts (the reason, logged once).
    std::optional<std::string> refusal;
};
ClientFacts facts(const ClientSettings& settings);

// The blocking client: 30 s per request.
Client create_http_client(TlsType tls_type, bool accept_invalid);
// The asynchronous client: no time limit of its own.
std::shared_ptr<AsyncClient> create_http_client_async(TlsType tls_type, bool accept_invalid);

// Probes `url` with HEAD and walks the fallback chain (portable, then
// platform-native, each without checks only where allowed and only after a
// certificate failure); records what worked for `tls_url`. Gives the client
// of the last attempt, working or not.
Client create_client_with_tls_fallback(std::string_view url, std::string_view tls_url, TlsType tls_type,
                                       bool tls_type_cached, std::optional<bool> accept_invalid,
                                       std::optional<bool> cached_accept_invalid);

// Where connections to "host:port" really go: a loopback port, as curl's
// CONNECT_TO. Empty in a real run.
void set_connect_to(std::map<std::string, std::uint16_t> map);
std::map<std::string, std::uint16_t> connect_to();

// The variable whole-program tests set: "host:port=loopback-port" items
// separated by ",". Read only when KESTROVA_ROOT is set (logged at warn).
inline constexpr std::string_view kConnectToVariable = "KESTROVA_CONNECT_TO";
void load_connect_to_from_environment();

namespace testing {
// Transfers of the asynchronous client still in curl's hands.
std::size_t live_async_transfers();
}  // namespace testing

}  // namespace kestrova::zuns_http::http_client
