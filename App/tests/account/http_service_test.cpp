// The HTTP service: route choice, the header rule, core replies on virtual
// time (polling, the overall limit, one request per URL at a time, UTF-8
// bodies) and the UI route against a loopback responder.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_account_core.h"
#include "ui_engine/task_result.h"
#include "utils/http_service.h"

namespace {

using app::EngineContext;
using namespace app::http_service;
using namespace std::chrono_literals;
using app::testing::AccountEngine;
using json = nlohmann::json;

// Answers are looked up by this exact text, so the URL given to a request must come out unchanged
// when it reaches the core.
const std::string kUrl = "http://127.0.0.1:1/api/currentUser";

// Builds the text the core hands back for a finished request. The body goes in as a JSON string
// even when it is JSON itself, so reply(401, "{}") carries the two characters {} as its body, not
// an object.
std::string reply(int status, const std::string& body, json headers = json::object()) {
    return json{{"status_code", status}, {"headers", headers}, {"body", body}}.dump();
}

// Only "N" together with no proxy gives the UI route. The same "N" with a proxy falls back to the
// core, as do an unset option and "Y" without a proxy.
TEST(HttpRoute, CoreUnlessTheOptionIsNAndNoProxy) {
    struct Case {
        const char* option;
        bool proxy;
        Route expected;
    } cases[] = {{nullptr, false, Route::core}, {"Y", false, Route::core}, {"", true, Route::core},
                 {"N", true, Route::core},     {"N", false, Route::ui}};
    for (const auto& c : cases) {
        AccountEngine e;
        // A null option leaves the key out altogether, which is a different setup from storing an
        // empty value.
        if (c.option) e.core->local["enable-ui-http-on-core"] = c.option;
        e.core->proxy = c.proxy;
        // The slot stays empty until the task ends. *r is the optional and **r the value; for HTTP
        // calls that value is itself a result that may hold an error.
        auto r = ui_engine::spawn(chooseRoute(e.context()));
        e.run();
        ASSERT_TRUE(r->has_value());
        EXPECT_EQ(**r, c.expected) << (c.option ? c.option : "(unset)") << " proxy " << c.proxy;
    }
}

// The default content type is not merged into given headers: a caller that passes only
// Authorization sends no Content-Type, and must add it itself if it needs one.
TEST(HttpHeaders, NoneGivenMeansContentTypeOnlyGivenMeansExactlyThose) {
    EXPECT_EQ(requestHeaders(std::nullopt), (Headers{{"Content-Type", "application/json"}}));
    Headers auth{{"Authorization", "Bearer t"}};
    EXPECT_EQ(requestHeaders(auth), auth);
}

TEST(CoreReply, ReadsStatusHeadersAndBodyAndRefusesTheRest) {
    auto ok = parseCoreReply(reply(401, "{}"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->statusCode, 401);
    EXPECT_TRUE(ok->headers.empty());
    // Non-ASCII stays UTF-8 whatever the content type says.
    auto text = parseCoreReply(reply(200, "Grüße ✓", {{"content-type", "text/plain; charset=iso-8859-1"}}));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->bodyBytes.toStdString(), "Grüße ✓");
    EXPECT_EQ(text->headers.at("content-type"), "text/plain; charset=iso-8859-1");
    // Each entry breaks one rule: a status of 0 or 99, text that is not JSON, JSON that is not an
    // object, a status given as a string, a header value that is a number, and a body that is a
    // number.
    for (std::string bad : {reply(0, ""), reply(99, ""), std::string("not json"), std::string("[]"),
                            std::string(R"({"status_code":"200","headers":{},"body":""})"),
                            std::string(R"({"status_code":200,"headers":{"a":1},"body":""})"),
                            std::string(R"({"status_code":200,"headers":{},"body":5})")}) {
        EXPECT_FALSE(parseCoreReply(bad)) << bad;
    }
}

// The option that selects the route is left unset here, so requests go through the fake core and
// time moves only when a test advances the scheduler.
struct CoreRoute : ::testing::Test {
    AccountEngine e;
    // Every call makes its own HttpService, so the tests that start two requests also show that
    // turn-taking per URL holds between separate services.
    std::shared_ptr<std::optional<HttpResult>> start(HttpMethod method, std::optional<Headers> headers = std::nullopt,
                                                     std::optional<std::string> body = std::nullopt, std::string url = kUrl) {
        HttpService* service = new HttpService(e.context());
        // Stored before the request starts, because the task can still be suspended when this
        // function returns and the service has to live as long as it does.
        services.emplace_back(service);
        return ui_engine::spawn(service->sendRequest(QUrl(QString::fromStdString(url)), method, std::move(headers), std::move(body)));
    }
    // Compares whole entries, so polls for the same address with a query added are not counted.
    int polls(const std::string& url = kUrl) const {
        int n = 0;
        for (auto& c : e.core->calls) n += c == "main_get_http_status " + url;
        return n;
    }
    // Declared after the engine and therefore destroyed before it, so no service outlives the
    // context it was built with.
    std::vector<std::unique_ptr<HttpService>> services;
};

// The polls fall at 0, 100 and 200 ms. The first two get " " and go on waiting, the third gets the
// reply, and that makes three polls in all.
TEST_F(CoreRoute, PollsEveryHundredMillisecondsUntilTheReplyAndSendsTheHeaderJson) {
    e.core->httpStatus[kUrl] = {" ", " ", reply(200, R"({"name":"u"})")};
    auto r = start(HttpMethod::post, std::nullopt, std::string(R"({"id":"1"})"));
    e.run();
    EXPECT_EQ(polls(), 1);
    e.scheduler().advance(100ms);
    EXPECT_EQ(polls(), 2);
    EXPECT_FALSE(r->has_value());
    e.scheduler().advance(100ms);
    EXPECT_EQ(polls(), 3);
    ASSERT_TRUE(r->has_value() && (*r)->has_value());
    EXPECT_EQ((**r)->statusCode, 200);
    // A core reply carries a status, headers and a body but no reason text, so the field stays
    // empty; the UI route fills it from the status line.
    EXPECT_FALSE((**r)->reasonPhrase);
    ASSERT_EQ(e.core->sent.size(), 1u);
    EXPECT_EQ(e.core->sent[0].method, "post");
    EXPECT_EQ(e.core->sent[0].body, R"({"id":"1"})");
    // Parsed before comparing, so spacing and key order in the header text don't matter.
    EXPECT_EQ(json::parse(e.core->sent[0].header), (json{{"Content-Type", "application/json"}}));
}

TEST_F(CoreRoute, AGetSendsNoBodyAndADeleteSendsItsBody) {
    e.core->httpStatus[kUrl] = {reply(200, "")};
    start(HttpMethod::get, Headers{{"Authorization", "Bearer t"}}, std::string("ignored"));
    start(HttpMethod::delete_, std::nullopt, std::string(R"(["a","b"])"), kUrl + "?x=1");
    e.core->httpStatus[kUrl + "?x=1"] = {reply(200, "")};
    e.run();
    e.scheduler().advance(1s);
    ASSERT_EQ(e.core->sent.size(), 2u);
    // The fake keeps the body just as it was passed, so nullopt shows that the service dropped the
    // text given to the GET before calling the core.
    EXPECT_EQ(e.core->sent[0].body, std::nullopt);
    EXPECT_EQ(json::parse(e.core->sent[0].header), (json{{"Authorization", "Bearer t"}}));
    EXPECT_EQ(e.core->sent[1].method, "delete");
    EXPECT_EQ(e.core->sent[1].body, R"(["a","b"])");
}

TEST_F(CoreRoute, NoAnswerFailsAndAnUnreadableReplyFailsWithoutLeakingSecrets) {
    e.core->httpStatus[kUrl] = {std::nullopt};
    auto failed = start(HttpMethod::get);
    e.run();
    // No time has been advanced: a nullopt answer ends the request at the first poll, while " "
    // would have kept it waiting.
    ASSERT_TRUE(failed->has_value());
    EXPECT_EQ((*failed)->error().message, "The HTTP request failed");

    // The status of 0 is what makes this reply unreadable. The token and the secret are there to
    // show that the error text does not repeat the reply's values.
    const std::string leaky = R"({"status_code":0,"headers":{},"body":"","access_token":"tok-123","secret":"s-9"})";
    e.core->httpStatus[kUrl] = {leaky};
    auto bad = start(HttpMethod::get);
    e.run();
    ASSERT_TRUE(bad->has_value() && !(*bad)->has_value());
    const auto& message = (*bad)->error().message;
    EXPECT_TRUE(message.starts_with("Failed to parse response.\n")) << message;
    EXPECT_EQ(message.find("tok-123"), std::string::npos);
    EXPECT_EQ(message.find("s-9"), std::string::npos);
    // The failure is logged as well as returned, so the log is searched for the token too.
    EXPECT_TRUE(e.logHas("Failed to parse response\n"));
    EXPECT_FALSE(e.logHas("tok-123"));
}

// The caller's work given to a request runs once, before the result: on the
// core route after the reply, also when the request fails.
TEST_F(CoreRoute, TheCallersWorkRunsOnceBeforeTheResult) {
    e.core->httpStatus[kUrl] = {" ", reply(200, "{}")};
    e.core->httpStatus[kUrl + "?gone"] = {std::nullopt};
    for (const std::string& url : {kUrl, kUrl + "?gone"}) {
        int runs = 0;
        // Declared before the spawn because the callback captures it by reference. If the callback
        // ran inside spawn, the pointer would still be null, hence the null check in its
        // expectation.
        std::shared_ptr<std::optional<HttpResult>> r;
        r = ui_engine::spawn(post(e.context(), QUrl(QString::fromStdString(url)), std::nullopt, std::nullopt, [&] {
            ++runs;
            EXPECT_FALSE(r && r->has_value()) << url;
        }));
        e.run();
        // Needed for the first URL, whose reply comes with the second poll at 100 ms. The other
        // URL fails at its first poll and has nothing left to wait for.
        e.scheduler().advance(100ms);
        ASSERT_TRUE(r->has_value()) << url;
        EXPECT_EQ((*r)->has_value(), url == kUrl);
        EXPECT_EQ(runs, 1) << url;
    }
}

TEST_F(CoreRoute, ACoreThatNeverFinishesFailsAfterThirtyFiveSeconds) {
    // A single " " repeats for good, so nothing but the overall limit can end this request.
    e.core->httpStatus[kUrl] = {" "};
    auto r = start(HttpMethod::get);
    e.run();
    e.scheduler().advance(34900ms);
    EXPECT_FALSE(r->has_value());
    // Takes the total from 34.9 s to 35.1 s, just past the limit. A timeout gives the same message
    // as a request the core reports as failed.
    e.scheduler().advance(200ms);
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->error().message, "The HTTP request failed");
}

TEST_F(CoreRoute, TheSessionsAuditClientGoesThroughTheServiceWithinItsLimit) {
    app::ApiHttpService audit(e.context());
    const std::string url = "http://127.0.0.1:1/api/audit/conn/active?id=1";
    // The body is the text "guid-1" with its quotes, and the audit client returns it that way,
    // without parsing it.
    e.core->httpStatus[url] = {reply(200, R"("guid-1")")};
    auto got = ui_engine::spawn(audit.get(url, {{"Authorization", "Bearer t"}}, 5000ms));
    e.run();
    e.scheduler().advance(100ms);
    ASSERT_TRUE(got->has_value() && (*got)->has_value());
    EXPECT_EQ((**got)->statusCode, 200);
    EXPECT_EQ((**got)->body, R"("guid-1")");
    EXPECT_EQ(json::parse(e.core->sent.back().header), (json{{"Authorization", "Bearer t"}}));

    e.core->httpStatus[url] = {" "};
    // The caller's limit of 3 s is shorter than the 35 s of the request beneath it, so the caller
    // gets its error while that request is still being polled.
    auto late = ui_engine::spawn(audit.put(url, {}, "{}", 3000ms));
    e.run();
    e.scheduler().advance(3100ms);
    ASSERT_TRUE(late->has_value());
    EXPECT_EQ((*late)->error(), "no answer within 3000 ms");
    // The earlier 3.1 s plus these 35 s come to 38.1 s, which is past the inner request's limit.
    e.scheduler().advance(35s);  // the service's own request ends too
    auto refused = ui_engine::spawn(audit.get("file:///etc/passwd", {}, 1s));
    e.run();
    // The scheme is refused without any time passing, so no poll delay or time limit is involved.
    ASSERT_TRUE(refused->has_value());
    EXPECT_EQ((*refused)->error(), "not an http(s) address");
}

TEST_F(CoreRoute, TwoRequestsToOneUrlTakeTurnsAndEachGetsItsOwnReply) {
    // Both requests draw on this one queue. A takes " " at 0 ms and "first" at 100 ms; only then
    // does B start, and its first poll takes "second". Had B polled early, it would have taken A's
    // reply.
    e.core->httpStatus[kUrl] = {" ", reply(200, "first"), reply(200, "second")};
    auto a = start(HttpMethod::put, std::nullopt, std::string("A"));
    auto b = start(HttpMethod::put, std::nullopt, std::string("B"));
    e.run();
    ASSERT_EQ(e.core->sent.size(), 1u) << "the second waits until the first has its reply";
    e.scheduler().advance(100ms);
    e.run();
    ASSERT_TRUE(a->has_value() && (*a)->has_value());
    EXPECT_EQ((**a)->bodyBytes.toStdString(), "first");
    ASSERT_TRUE(b->has_value() && (*b)->has_value());
    EXPECT_EQ((**b)->bodyBytes.toStdString(), "second");
    ASSERT_EQ(e.core->sent.size(), 2u);
    EXPECT_EQ(e.core->sent[1].body, "B");
}

// A one-shot loopback responder: records the raw request, answers `answer`.
class Responder {
public:
    // Port 0 lets the system choose a free port, so tests don't collide on a fixed one; url()
    // reads back the port that was chosen.
    explicit Responder(QByteArray answer) : answer_(std::move(answer)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            auto* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The request may arrive in pieces, so it is gathered across signals. Nothing is
                // answered until the blank line has come and then as many bytes as Content-Length
                // names: for the body ["1"] that is 5 bytes after the blank line.
                request += socket->readAll();
                auto end = request.indexOf("\r\n\r\n");
                if (end < 0) return;
                auto length = 0;
                // Header names are matched in lower case, since their case carries no meaning. The
                // 15 skipped characters are "content-length:", and trimming removes the carriage
                // return that splitting at the newline leaves behind.
                for (auto line : request.left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toInt();
                if (request.size() < end + 4 + length) return;
                socket->write(answer_);
                // Qt closes the connection only after the pending bytes are written, so the answer
                // is not cut short.
                socket->disconnectFromHost();
            });
        });
    }
    QString url(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path); }
    QByteArray request;

private:
    QTcpServer server_;
    QByteArray answer_;
};

// Real sockets need the Qt event loop and real time, which the virtual scheduler does not provide.
// After 5 s it returns without a word, so the caller must check the slot itself.
template <typename T>
void waitFor(const std::shared_ptr<std::optional<T>>& slot) {
    QElapsedTimer t;
    t.start();
    while (!slot->has_value() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct UiRoute : ::testing::Test {
    AccountEngine e;
    // Together with the fake's default of no proxy, this is the one combination that selects the
    // UI route.
    void SetUp() override { e.core->local["enable-ui-http-on-core"] = "N"; }
};

TEST_F(UiRoute, DeleteCarriesItsBodyAStatusIsAResponseAndRedirectsAreNotFollowed) {
    Responder r("HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    HttpService service(e.context());
    auto slot = ui_engine::spawn(service.sendRequest(QUrl(r.url("/api/ab/peers")), HttpMethod::delete_,
                                                     Headers{{"Authorization", "Bearer t"}, {"Accept-Encoding", "gzip"}},
                                                     std::string(R"(["1"])")));
    waitFor(slot);
    ASSERT_TRUE(slot->has_value() && (*slot)->has_value()) << ((*slot) ? (*slot)->error().message : "no answer");
    EXPECT_EQ((**slot)->statusCode, 401);
    EXPECT_EQ((**slot)->reasonPhrase, "Unauthorized");
    EXPECT_TRUE(r.request.startsWith("DELETE /api/ab/peers ")) << r.request.toStdString();
    // The responder answers only once the whole body is in, so the raw request is complete here
    // and must end with the body.
    EXPECT_TRUE(r.request.endsWith(R"(["1"])"));
    EXPECT_TRUE(r.request.contains("Authorization: Bearer t"));
    EXPECT_FALSE(r.request.contains("Content-Type")) << "the caller's headers only";
    // The line break in the pattern ties it to the caller's bare value; a longer list such as
    // "gzip, deflate" sent by the client itself would not match.
    EXPECT_FALSE(r.request.contains("Accept-Encoding: gzip\r\n")) << "the client asks for and decodes compression itself";

    // The target is a different address from the responder's, so a client that followed it could
    // not come back with this 302.
    Responder moved("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.2:9/x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto redirect = ui_engine::spawn(get(e.context(), QUrl(moved.url("/api/login-options"))));
    waitFor(redirect);
    ASSERT_TRUE(redirect->has_value() && (*redirect)->has_value());
    EXPECT_EQ((**redirect)->statusCode, 302);
}

// On the UI route the caller's work runs while the request is out: after the
// client has it, before its reply is handed back, once; also when there is
// no server.
TEST_F(UiRoute, TheCallersWorkRunsOnceWhileTheRequestIsOut) {
    Responder r("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    QTcpServer closed;
    // Listening and then closing yields a port number that was free a moment ago, so connecting to
    // it should be refused.
    closed.listen(QHostAddress::LocalHost, 0);
    const auto nowhere = QString("http://127.0.0.1:%1/api/x").arg(closed.serverPort());
    closed.close();
    for (const QString& url : {r.url("/api/ab/peers"), nowhere}) {
        int runs = 0;
        std::shared_ptr<std::optional<HttpResult>> slot;
        slot = ui_engine::spawn(post(e.context(), QUrl(url), Headers{{"Content-Length", "0"}}, std::nullopt, [&] {
            ++runs;
            EXPECT_FALSE(slot && slot->has_value());
        }));
        // Right after the spawn no Qt events have been handled yet, so the callback must not have
        // run; it runs later, while waitFor processes events.
        EXPECT_EQ(runs, 0) << "not before the request is with the client";
        waitFor(slot);
        ASSERT_TRUE(slot->has_value()) << url.toStdString();
        // The first URL is answered and the second has no listener. The callback count is the same
        // for both, so a failed connection does not skip the caller's work.
        EXPECT_EQ((*slot)->has_value(), url != nowhere);
        EXPECT_EQ(runs, 1) << url.toStdString();
    }
    EXPECT_TRUE(r.request.startsWith("POST /api/ab/peers ")) << r.request.toStdString();
}

TEST_F(UiRoute, NoServerIsAFailure) {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    auto port = closed.serverPort();
    closed.close();
    auto slot = ui_engine::spawn(get(e.context(), QUrl(QString("http://127.0.0.1:%1/api/x").arg(port))));
    waitFor(slot);
    ASSERT_TRUE(slot->has_value());
    // A refused connection is an error result, unlike a 401 or a 302, which arrive as normal
    // responses with their status.
    EXPECT_FALSE((*slot)->has_value());
}

}  // namespace
