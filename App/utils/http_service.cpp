#include "utils/http_service.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <coroutine>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/engine_context.h"
#include "common/log_redaction.h"
#include "common/option_helpers.h"
#include "models/account_core.h"
#include "ui_engine/reply_wait.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/task_timeout.h"

namespace app {

QtHttpService::QtHttpService() : manager_(new QNetworkAccessManager()) {}
QtHttpService::~QtHttpService() { manager_->deleteLater(); }

QCoro::Task<CoreResult<HttpResponse>> QtHttpService::get(std::string uri, HttpHeaders headers, std::chrono::milliseconds limit) {
    std::string body;
    co_return co_await send("GET", std::move(uri), std::move(headers), std::move(body), limit);
}

QCoro::Task<CoreResult<HttpResponse>> QtHttpService::put(std::string uri, HttpHeaders headers, std::string body,
                                                        std::chrono::milliseconds limit) {
    co_return co_await send("PUT", std::move(uri), std::move(headers), std::move(body), limit);
}

QCoro::Task<CoreResult<HttpResponse>> QtHttpService::send(std::string verb, std::string uri, HttpHeaders headers,
                                                          std::string body, std::chrono::milliseconds limit) {
    QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
        co_return std::unexpected("not an http(s) address");
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(limit.count()));
    for (const auto& [name, value] : headers) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    QNetworkReply* reply = verb == "PUT" ? manager_->put(request, QByteArray::fromStdString(body)) : manager_->get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) { r->deleteLater(); });
    bool tooBig = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooBig](qint64 received, qint64) {
        if (received > static_cast<qint64>(kMaxBody)) {
            tooBig = true;
            reply->abort();
        }
    });
    (void)co_await ui_engine::wait_finished(reply, std::chrono::milliseconds(limit.count() + 1000));
    if (tooBig) co_return std::unexpected("the answer is larger than " + std::to_string(kMaxBody) + " bytes");
    if (!reply->isFinished()) {
        reply->abort();
        co_return std::unexpected("no answer within " + std::to_string(limit.count()) + " ms");
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) co_return std::unexpected(reply->errorString().toStdString());
    HttpResponse response;
    response.statusCode = status.toInt();
    response.body = reply->readAll().left(static_cast<qsizetype>(kMaxBody)).toStdString();
    co_return response;
}

namespace http_service {
namespace {

using json = nlohmann::json;

// The core keeps one request per URL text: two at once would take each
// other's replies. Requests to the same URL wait their turn here, per engine.
class CoreUrlLanes {
public:
    struct Lane {
        bool busy = false;
        std::deque<ui_engine::WaitId> waiters;
    };
    struct Acquire {
        std::shared_ptr<Lane> lane;
        bool await_ready() {
            if (lane->busy) return false;
            lane->busy = true;
            return true;
        }
        bool await_suspend(std::coroutine_handle<> h) {
            if (!wait.suspend(h)) return false;
            lane->waiters.push_back(wait.id);
            return true;
        }
        void await_resume() const { wait.check(); }
        ui_engine::WaitSlot wait{};
    };
    // Releases on destruction: the next waiter owns the lane at once and
    // resumes on a later turn.
    class Held {
    public:
        Held(CoreUrlLanes& owner, std::string url, std::shared_ptr<Lane> lane, ui_engine::Scheduler& scheduler)
            : owner_(owner), url_(std::move(url)), lane_(std::move(lane)), scheduler_(scheduler) {}
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() {
            if (const auto next = ui_engine::take_first_open(lane_->waiters)) {
                scheduler_.post([next] { ui_engine::Waits::resume(next); });
            } else {
                lane_->busy = false;
                owner_.lanes_.erase(url_);
            }
        }

    private:
        CoreUrlLanes& owner_;
        std::string url_;
        std::shared_ptr<Lane> lane_;
        ui_engine::Scheduler& scheduler_;
    };

    std::shared_ptr<Lane> lane(const std::string& url) {
        auto& slot = lanes_[url];
        if (!slot) slot = std::make_shared<Lane>();
        return slot;
    }

private:
    std::map<std::string, std::shared_ptr<Lane>> lanes_;
};

CoreUrlLanes& lanesOf(EngineContext& context) {
    if (auto found = context.registry().find<CoreUrlLanes>()) return *found;
    auto made = std::make_shared<CoreUrlLanes>();
    context.registry().put<CoreUrlLanes>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

bool isAcceptEncoding(const std::string& name) {
    if (name.size() != 15) return false;
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "accept-encoding";
}

}  // namespace

QString queryValue(const std::string& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(value)));
}

std::string_view wireName(HttpMethod method) {
    switch (method) {
        case HttpMethod::get: return "get";
        case HttpMethod::post: return "post";
        case HttpMethod::put: return "put";
        case HttpMethod::delete_: return "delete";
    }
    return "get";
}

Headers requestHeaders(const std::optional<Headers>& headers) {
    if (headers) return *headers;
    return Headers{{"Content-Type", "application/json"}};
}

std::expected<HttpResponse, std::string> parseCoreReply(const std::string& text) {
    auto reply = json::parse(text, nullptr, false);
    if (reply.is_discarded()) return std::unexpected(std::string("the reply is not JSON"));
    if (!reply.is_object()) return std::unexpected(std::string("the reply is not an object"));
    auto status = reply.find("status_code");
    if (status == reply.end() || !status->is_number_integer()) return std::unexpected(std::string("\"status_code\" is not an integer"));
    auto code = status->get<std::int64_t>();
    if (code < 100 || code > 999) return std::unexpected("invalid status code " + std::to_string(code));
    HttpResponse out;
    out.statusCode = static_cast<int>(code);
    if (auto h = reply.find("headers"); h != reply.end()) {
        if (!h->is_object()) return std::unexpected(std::string("\"headers\" is not an object"));
        for (const auto& [name, value] : h->items()) {
            if (!value.is_string()) return std::unexpected("header \"" + name + "\" is not a text");
            out.headers[name] = value.get<std::string>();
        }
    }
    auto body = reply.find("body");
    if (body == reply.end() || !body->is_string()) return std::unexpected(std::string("\"body\" is not a text"));
    // The core's texts are UTF-8; re-encoding them by the content type would
    // corrupt every non-ASCII reply that callers read as UTF-8.
    const auto& b = body->get_ref<const std::string&>();
    out.bodyBytes = QByteArray(b.data(), static_cast<qsizetype>(b.size()));
    return out;
}

QCoro::Task<Route> chooseRoute(EngineContext& context) {
    auto& core = accountCore(context);
    auto value = core.mainGetLocalOption("enable-ui-http-on-core");
    if (!value || option2bool("enable-ui-http-on-core", *value)) co_return Route::core;
    auto proxy = co_await core.mainGetProxyStatus();
    if (!proxy || *proxy) co_return Route::core;
    co_return Route::ui;
}

QCoro::Task<HttpResult> HttpService::sendRequest(QUrl url, HttpMethod method, std::optional<Headers> headers,
                                                 std::optional<std::string> body, Meanwhile meanwhile) {
    Headers sent = requestHeaders(headers);
    if (method == HttpMethod::get) body.reset();
    auto route = co_await chooseRoute(context_);
    if (route == Route::core) {
        // Named values only in the awaits: g++ 12 destroys temporaries of a
        // co_await expression twice.
        std::string text = url.toString(QUrl::FullyEncoded).toStdString();
        auto r = co_await coreRequest(text, method, std::move(sent), std::move(body));
        if (meanwhile) meanwhile();
        co_return r;
    }
    auto r = co_await uiRequest(std::move(url), method, std::move(sent), std::move(body), meanwhile);
    if (meanwhile) meanwhile();
    co_return r;
}

QCoro::Task<HttpResult> HttpService::coreRequest(std::string url, HttpMethod method, Headers headers,
                                                 std::optional<std::string> body) {
    auto& core = accountCore(context_);
    auto& scheduler = context_.scheduler();
    auto& lanes = lanesOf(context_);
    auto lane = lanes.lane(url);
    CoreUrlLanes::Acquire acquire{lane, {}};
    co_await acquire;
    CoreUrlLanes::Held held(lanes, url, lane, scheduler);

    const auto started = scheduler.now();
    json header = json::object();
    for (const auto& [name, value] : headers) header[name] = value;
    std::string verb(wireName(method));
    std::string headerText = header.dump();
    auto sent = co_await core.mainHttpRequest(url, verb, std::move(body), headerText);
    if (!sent) co_return std::unexpected(HttpError{kRequestFailed});
    std::string status = " ";
    while (status == " ") {
        if (scheduler.now() - started >= kCoreRouteLimit) co_return std::unexpected(HttpError{kRequestFailed});
        auto answer = co_await core.mainGetHttpStatus(url);
        if (!answer || !*answer) co_return std::unexpected(HttpError{kRequestFailed});
        status = **answer;
        if (status == " ") co_await ui_engine::sleep_for(scheduler, kCorePollInterval);
    }
    auto parsed = parseCoreReply(status);
    if (!parsed) {
        // Reply bodies may carry tokens: masked and cut, here and in the message.
        std::string safe = common::redactReplyForLog(status);
        context_.log("Failed to parse response\n" + safe + "\nError:\n" + parsed.error());
        co_return std::unexpected(HttpError{"Failed to parse response.\n" + safe});
    }
    co_return std::move(*parsed);
}

namespace {

// The UI route's client keeps no cookies: every request stands on its own
// headers, as the core route's do.
class NoCookies final : public QNetworkCookieJar {
public:
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// One manager per engine: a manager per request starts and stops its network
// thread and its connections every time. Requests hold it while they run, so
// an engine that goes first leaves them a working manager.
struct UiRouteClient {
    std::shared_ptr<QNetworkAccessManager> manager;
};

// Resumes on the loop's next turn, after what is already queued there for
// `context`.
struct NextTurn {
    QObject* context;
    ui_engine::WaitSlot wait;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
        if (!wait.suspend(handle)) return false;
        QMetaObject::invokeMethod(context, [id = wait.id] { ui_engine::Waits::resume(id); }, Qt::QueuedConnection);
        return true;
    }
    void await_resume() const { wait.check(); }
};

std::shared_ptr<QNetworkAccessManager> uiRouteManager(EngineContext& context) {
    if (auto found = context.registry().find<UiRouteClient>()) return found->manager;
    auto client = std::make_shared<UiRouteClient>();
    client->manager = std::make_shared<QNetworkAccessManager>();
    client->manager->setCookieJar(new NoCookies);
    context.registry().put<UiRouteClient>(client, {}, true);
    return client->manager;
}

}  // namespace

QCoro::Task<HttpResult> HttpService::uiRequest(QUrl url, HttpMethod method, Headers headers,
                                               std::optional<std::string> body, Meanwhile& meanwhile) {
    auto manager = uiRouteManager(context_);
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(kUiRouteTimeout).count()));
    // No redirects: the bearer header must never reach another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers) {
        // The client asks for compression itself and then decodes the body;
        // a caller's own "Accept-Encoding" would leave it encoded.
        if (isAcceptEncoding(name)) continue;
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    QByteArray data = body ? QByteArray::fromStdString(*body) : QByteArray();
    QNetworkReply* reply = nullptr;
    switch (method) {
        case HttpMethod::get: reply = manager->get(request); break;
        case HttpMethod::post: reply = manager->post(request, data); break;
        case HttpMethod::put: reply = manager->put(request, data); break;
        case HttpMethod::delete_: reply = manager->sendCustomRequest(request, "DELETE", data); break;
    }
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxUiReplyBytes) reply->abort();
    });
    if (meanwhile) {
        // The client starts the request from this loop: one turn, then the
        // caller's work runs while the network thread and the server do theirs.
        NextTurn turn{reply, {}};
        co_await turn;
        std::exchange(meanwhile, nullptr)();
    }
    (void)co_await ui_engine::wait_finished(reply);
    std::unique_ptr<QNetworkReply> owned(reply);
    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || reply->error() == QNetworkReply::OperationCanceledError) {
        std::string why = reply->errorString().toStdString();
        co_return std::unexpected(HttpError{why.empty() ? kRequestFailed : why});
    }
    HttpResponse out;
    out.statusCode = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs()) out.headers[name.toLower().toStdString()] = value.toStdString();
    out.bodyBytes = reply->readAll();
    QVariant reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute);
    if (reason.isValid() && !reason.toString().isEmpty()) out.reasonPhrase = reason.toString().toStdString();
    co_return out;
}

QCoro::Task<HttpResult> get(EngineContext& context, QUrl url, std::optional<Headers> headers) {
    HttpService service(context);
    std::optional<std::string> none;
    auto r = co_await service.sendRequest(std::move(url), HttpMethod::get, std::move(headers), none);
    co_return r;
}
QCoro::Task<HttpResult> post(EngineContext& context, QUrl url, std::optional<Headers> headers, std::optional<std::string> body,
                             Meanwhile meanwhile) {
    HttpService service(context);
    auto r = co_await service.sendRequest(std::move(url), HttpMethod::post, std::move(headers), std::move(body), std::move(meanwhile));
    co_return r;
}
QCoro::Task<HttpResult> put(EngineContext& context, QUrl url, std::optional<Headers> headers, std::optional<std::string> body) {
    HttpService service(context);
    auto r = co_await service.sendRequest(std::move(url), HttpMethod::put, std::move(headers), std::move(body));
    co_return r;
}
QCoro::Task<HttpResult> del(EngineContext& context, QUrl url, std::optional<Headers> headers, std::optional<std::string> body) {
    HttpService service(context);
    auto r = co_await service.sendRequest(std::move(url), HttpMethod::delete_, std::move(headers), std::move(body));
    co_return r;
}

}  // namespace http_service
QCoro::Task<CoreResult<HttpResponse>> ApiHttpService::get(std::string uri, HttpHeaders headers, std::chrono::milliseconds limit) {
    std::optional<std::string> none;
    auto r = co_await send(http_service::HttpMethod::get, std::move(uri), std::move(headers), none, limit);
    co_return r;
}

QCoro::Task<CoreResult<HttpResponse>> ApiHttpService::put(std::string uri, HttpHeaders headers, std::string body,
                                                         std::chrono::milliseconds limit) {
    std::optional<std::string> given = std::move(body);
    auto r = co_await send(http_service::HttpMethod::put, std::move(uri), std::move(headers), given, limit);
    co_return r;
}

QCoro::Task<CoreResult<HttpResponse>> ApiHttpService::send(http_service::HttpMethod method, std::string uri, HttpHeaders headers,
                                                           std::optional<std::string> body, std::chrono::milliseconds limit) {
    QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) co_return std::unexpected("not an http(s) address");
    http_service::Headers sent;
    for (auto& [name, value] : headers) sent[name] = value;
    std::optional<http_service::Headers> given = std::move(sent);
    auto request = method == http_service::HttpMethod::put ? http_service::put(context_, url, given, body)
                                                           : http_service::get(context_, url, given);
    auto answered = co_await ui_engine::with_timeout(context_.scheduler(), std::move(request), limit);
    if (!answered) co_return std::unexpected("no answer within " + std::to_string(limit.count()) + " ms");
    if (!*answered) co_return std::unexpected((*answered).error().message);
    HttpResponse out{(*answered)->statusCode, (*answered)->bodyBytes.toStdString()};
    if (out.body.size() > kMaxBody) co_return std::unexpected("the answer is larger than " + std::to_string(kMaxBody) + " bytes");
    co_return out;
}

}  // namespace app
