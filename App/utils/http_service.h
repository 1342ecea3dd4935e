#pragma once

// Every request of the UI to the API server. Per request one of two routes:
// the core route (the native core makes the request, it knows the proxy and
// its TLS set-up; the UI polls for the reply) or the UI route (one request of
// the UI's own client). Any HTTP status is a normal response; only a request
// without a reply, or a reply that cannot be read, fails.
//
// The session's audit requests keep their small interface (HttpService
// below, which session tests fake); in the program it is ApiHttpService,
// which sends them through http_service like every other request.

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

class QNetworkAccessManager;

namespace app {

struct HttpResponse {
    int statusCode = 0;
    std::string body;
};
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The system's HTTP requests to the API server. A request that runs longer
// than its limit fails; so does a body beyond kMaxBody. Header values (a
// bearer token among them) are never logged.
class HttpService {
public:
    static constexpr std::chrono::milliseconds kDefaultLimit{30000};
    static constexpr std::size_t kMaxBody = 16u << 20;

    virtual ~HttpService() = default;
    virtual QCoro::Task<CoreResult<HttpResponse>> get(std::string uri, HttpHeaders headers,
                                                     std::chrono::milliseconds limit = kDefaultLimit) = 0;
    virtual QCoro::Task<CoreResult<HttpResponse>> put(std::string uri, HttpHeaders headers, std::string body,
                                                     std::chrono::milliseconds limit = kDefaultLimit) = 0;
};

// Requests through QtNetwork on the engine's loop.
class QtHttpService final : public HttpService {
public:
    QtHttpService();
    ~QtHttpService() override;
    QCoro::Task<CoreResult<HttpResponse>> get(std::string uri, HttpHeaders headers, std::chrono::milliseconds limit) override;
    QCoro::Task<CoreResult<HttpResponse>> put(std::string uri, HttpHeaders headers, std::string body,
                                             std::chrono::milliseconds limit) override;

private:
    QCoro::Task<CoreResult<HttpResponse>> send(std::string verb, std::string uri, HttpHeaders headers, std::string body,
                                               std::chrono::milliseconds limit);
    QNetworkAccessManager* manager_;
};

class EngineContext;

namespace http_service {

enum class HttpMethod { get, post, put, delete_ };
// "get", "post", "put", "delete".
std::string_view wireName(HttpMethod method);

using Headers = std::map<std::string, std::string>;

struct HttpResponse {
    int statusCode = 0;
    Headers headers;  // lower-case names on the core route
    QByteArray bodyBytes;
    std::optional<std::string> reasonPhrase;  // the UI route only
};

// A request that ended without a reply the caller can read; the message is
// what the user may be shown.
struct HttpError {
    std::string message;
};

using HttpResult = std::expected<HttpResponse, HttpError>;

enum class Route { core, ui };

// Polling interval of the core route, and its overall limit: a core that keeps
// answering "running" must not hold the caller (and its busy flags) for good.
inline constexpr std::chrono::milliseconds kCorePollInterval{100};
inline constexpr std::chrono::seconds kCoreRouteLimit{35};
inline constexpr std::chrono::seconds kUiRouteTimeout{30};
// The longest reply the UI route reads.
inline constexpr qint64 kMaxUiReplyBytes = 64 * 1024 * 1024;

inline const std::string kRequestFailed = "The HTTP request failed";

// The core's reply text as a response: "status_code" (at least 100),
// "headers" (texts) and "body" (text, kept as the UTF-8 it arrives in).
std::expected<HttpResponse, std::string> parseCoreReply(const std::string& text);

// The route of one request: core unless "enable-ui-http-on-core" is "N" and
// no proxy is configured.
QCoro::Task<Route> chooseRoute(EngineContext& context);

// A query item's value as it is put into a `QUrlQuery`: every character but
// the unreserved ones escaped. `QUrlQuery` leaves a '+' as it is, and a
// server reads that as a blank; a value from outside (a book's guid) may
// hold one.
QString queryValue(const std::string& value);

// The headers a request carries: exactly {"Content-Type": "application/json"}
// when the caller gives none, else the caller's own.
Headers requestHeaders(const std::optional<Headers>& headers);

// Work of the caller's own that can run while a request is on its way (the
// reading of the previous reply, say). It runs exactly once on the loop: on
// the UI route as soon as the client has the request in hand, else (the core
// route, a request that never left) just before the result is handed back.
using Meanwhile = std::function<void()>;

// No state; one serves one request.
class HttpService {
public:
    explicit HttpService(EngineContext& context) : context_(context) {}
    QCoro::Task<HttpResult> sendRequest(QUrl url, HttpMethod method, std::optional<Headers> headers,
                                        std::optional<std::string> body, Meanwhile meanwhile = {});

private:
    QCoro::Task<HttpResult> coreRequest(std::string url, HttpMethod method, Headers headers, std::optional<std::string> body);
    QCoro::Task<HttpResult> uiRequest(QUrl url, HttpMethod method, Headers headers, std::optional<std::string> body,
                                      Meanwhile& meanwhile);
    EngineContext& context_;
};

QCoro::Task<HttpResult> get(EngineContext& context, QUrl url, std::optional<Headers> headers = std::nullopt);
QCoro::Task<HttpResult> post(EngineContext& context, QUrl url, std::optional<Headers> headers = std::nullopt,
                             std::optional<std::string> body = std::nullopt, Meanwhile meanwhile = {});
QCoro::Task<HttpResult> put(EngineContext& context, QUrl url, std::optional<Headers> headers = std::nullopt,
                            std::optional<std::string> body = std::nullopt);
QCoro::Task<HttpResult> del(EngineContext& context, QUrl url, std::optional<Headers> headers = std::nullopt,
                            std::optional<std::string> body = std::nullopt);

}  // namespace http_service

// The session's small client over http_service: the request takes the
// route every request to the API server takes, within `limit`.
class ApiHttpService final : public HttpService {
public:
    explicit ApiHttpService(EngineContext& context) : context_(context) {}
    QCoro::Task<CoreResult<HttpResponse>> get(std::string uri, HttpHeaders headers, std::chrono::milliseconds limit) override;
    QCoro::Task<CoreResult<HttpResponse>> put(std::string uri, HttpHeaders headers, std::string body,
                                             std::chrono::milliseconds limit) override;

private:
    QCoro::Task<CoreResult<HttpResponse>> send(http_service::HttpMethod method, std::string uri, HttpHeaders headers,
                                               std::optional<std::string> body, std::chrono::milliseconds limit);
    EngineContext& context_;
};

// A refused account request: the status (0 when the server answered 200 with
// an error text) and the server's error text.
struct RequestException {
    int statusCode = 0;
    std::string error;
    std::string toString() const {
        return "RequestException, statusCode: " + std::to_string(statusCode) + ", error: " + error;
    }
};

}  // namespace app
