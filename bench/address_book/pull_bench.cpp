// Pulling a 5,000-peer book (50 pages of 100 and its tags) from the loopback
// API fixture on App's own HTTP route, beside raw requests for the same pages
// (one curl handle kept alive, as App's client keeps its connection) and
// beside the same requests on a bare Qt client, in the same run. The engine is the main window's over the stand-in core this
// program carries.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "app_engine/main_engine.h"
#include "common/engine_context.h"
#include "config/options.h"
#include "fixtures/ab_routes.h"
#include "fixtures/api_routes.h"
#include "main/start_up.h"
#include "models/ab_books.h"
#include "models/ab_decoders.h"
#include "models/ab_model.h"
#include "models/model.h"
#include "models/peer_page_scan.h"
#include "native_core/native_core.h"
#include "testkit/sandbox.h"
#include "ui_engine/task_result.h"
#include "utils/http_service.h"

namespace {

using kestrova::testkit::AbRoutes;
using kestrova::testkit::ApiRoutes;
using kestrova::testkit::HttpFixture;
using json = nlohmann::json;

constexpr int kPeers = 5000;

struct Engine {
    testkit::MainEngineProcess process{false};
    std::unique_ptr<app::EngineContext> context;
    std::shared_ptr<bool> started;
    HttpFixture server;
    ApiRoutes api{server};
    AbRoutes books{server, api};
    std::string guid, token;

    Engine() {
        native_core::NativeCore::instance().reset();
        native_core::NativeCore::instance().set_call_log(false);
        api.addAccount({"ann", "pw", "Ann", "", ApiRoutes::SecondStep::none, "", false});
        token = api.issueToken("ann");
        guid = books.personalGuid("ann");
        for (int i = 0; i < kPeers; ++i) {
            books.addPeer(guid, {{"id", std::to_string(100000000 + i)}, {"username", "user" + std::to_string(i)},
                                 {"hostname", "host-" + std::to_string(i)}, {"platform", i % 2 ? "Mac OS" : "Linux"},
                                 {"alias", ""}, {"tags", {"work", "lab"}}, {"hash", ""}});
        }
        books.addTag(guid, "work", 0xFF2196F3);
        books.addTag(guid, "lab", 0xFF4CAF50);
        context = std::make_unique<app::EngineContext>(process.shared);
        started = ui_engine::spawn(app::appMain(*context, {}));
        spin([&] { return context->rootWidget != nullptr; });
        zun_common::config::set_option("api-server", server.url());
        zun_common::config::set_local_option("access_token", token);
        zun_common::config::set_local_option("enable-ui-http-on-core", "N");
    }
    // Sleeps until the next event, as the window's own loop does. (A timed
    // processEvents drops the wait and spins, taking a core from the network
    // and server threads: on a loaded machine that alone tripled the route.)
    template <typename Done>
    static void spin(Done done) {
        while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
};

Engine& engine() {
    static testkit::TempDir home("kestrova-bench");
    static testkit::ScopedEnv homeEnv("HOME", home.path().string());
    static testkit::ScopedEnv rootEnv("KESTROVA_ROOT", home.path().string());
    static int argc = 1;
    static char name[] = "bench_address_book_pull";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
    static Engine* e = new Engine();  // kept to the end: widgets and timers refer to it
    return *e;
}

void BM_PullBook5000UiRoute(benchmark::State& state) {
    auto& e = engine();
    auto ffi = e.context->registry().find<app::FFI>();
    if (!ffi) {
        state.SkipWithError("no process-wide session object");
        return;
    }
    auto book = std::make_shared<app::Ab>(*e.context, *ffi->abModel, app::AbProfile{e.guid, app::kPersonalAbName, "ann", "", nullptr, 1}, true);
    for (auto _ : state) {
        auto done = ui_engine::spawn(book->pullAb(true));
        Engine::spin([&] { return *done; });
        if (!book->initialized || book->peers->size() != static_cast<std::size_t>(kPeers)) state.SkipWithError("the pull failed");
    }
}
BENCHMARK(BM_PullBook5000UiRoute)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 51 requests on App's HTTP route, bodies read and nothing decoded:
// what the route itself costs beside the raw requests.
void BM_PullBook5000UiRouteRequestsOnly(benchmark::State& state) {
    auto& e = engine();
    app::http_service::Headers headers{{"Authorization", "Bearer " + e.token}, {"Content-Type", "application/json"}, {"Content-Length", "0"}};
    auto fetch = [&](const std::string& url) {
        auto r = ui_engine::spawn(app::http_service::post(*e.context, QUrl(QString::fromStdString(url)), headers));
        Engine::spin([&] { return r->has_value(); });
        if (!r->value()) state.SkipWithError("request failed");
    };
    const int before = e.server.connections();
    for (auto _ : state) {
        for (int page = 1; page <= kPeers / 100; ++page) {
            fetch(e.server.url("/api/ab/peers?current=" + std::to_string(page) + "&pageSize=100&ab=" + e.guid));
        }
        fetch(e.server.url("/api/ab/tags/" + e.guid));
    }
    // Connections the fixture accepted per 51 requests: 0 once the client keeps one open.
    state.counters["connections"] = benchmark::Counter(e.server.connections() - before, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PullBook5000UiRouteRequestsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 51 requests on a bare QNetworkAccessManager, none of App's code
// around it: Qt's own cost of the route, the floor of anything built on it.
void BM_PullBook5000QtClientRequestsOnly(benchmark::State& state) {
    auto& e = engine();
    QNetworkAccessManager manager;
    auto fetch = [&](const std::string& url) {
        QNetworkRequest request(QUrl(QString::fromStdString(url)));
        request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + e.token));
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Content-Length", "0");
        std::unique_ptr<QNetworkReply> reply(manager.post(request, QByteArray()));
        Engine::spin([&] { return reply->isFinished(); });
        auto body = reply->readAll();
        benchmark::DoNotOptimize(body);
        if (reply->error() != QNetworkReply::NoError) state.SkipWithError("request failed");
    };
    for (auto _ : state) {
        for (int page = 1; page <= kPeers / 100; ++page) {
            fetch(e.server.url("/api/ab/peers?current=" + std::to_string(page) + "&pageSize=100&ab=" + e.guid));
        }
        fetch(e.server.url("/api/ab/tags/" + e.guid));
    }
}
BENCHMARK(BM_PullBook5000QtClientRequestsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 51 requests with one curl handle kept alive, as App's client
// keeps its connection.
class RawClient {
public:
    explicit RawClient(const Engine& e) : e_(e), curl_(curl_easy_init(), &curl_easy_cleanup) {
        headers_ = curl_slist_append(headers_, ("Authorization: Bearer " + e.token).c_str());
        headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        curl_easy_setopt(curl_.get(), CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_.get(), CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(curl_.get(), CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(d, s * n);
            return s * n;
        });
    }
    ~RawClient() { curl_slist_free_all(headers_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Calls `take` with each body in order; false when a request failed.
    template <typename Take>
    bool pull(Take take) {
        for (int page = 1; page <= kPeers / 100 + 1; ++page) {
            const std::string url = page <= kPeers / 100
                                        ? e_.server.url("/api/ab/peers?current=" + std::to_string(page) + "&pageSize=100&ab=" + e_.guid)
                                        : e_.server.url("/api/ab/tags/" + e_.guid);
            std::string body;
            curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(curl_.get(), CURLOPT_URL, url.c_str());
            if (curl_easy_perform(curl_.get()) != CURLE_OK) return false;
            take(std::move(body));
        }
        return true;
    }

private:
    const Engine& e_;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl_;
    curl_slist* headers_ = nullptr;
};

// Baseline: the same 51 requests, bodies read and nothing decoded.
void BM_PullBook5000RawRequests(benchmark::State& state) {
    RawClient client(engine());
    for (auto _ : state) {
        if (!client.pull([](std::string body) { benchmark::DoNotOptimize(body); })) state.SkipWithError("curl failed");
    }
}
BENCHMARK(BM_PullBook5000RawRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 51 bodies of a pull (the 50 pages, then the tags), fetched once with
// curl for the decoding benchmarks; false, with the benchmark skipped, when
// a request failed.
bool pulledBodies(benchmark::State& state, std::vector<std::string>& bodies) {
    RawClient client(engine());
    if (client.pull([&](std::string body) { bodies.push_back(std::move(body)); })) return true;
    state.SkipWithError("curl failed");
    return false;
}

// Every event of a text, dropped.
struct DropEvents final : json::json_sax_t {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// The floor of decoding the pull: the JSON library only reading the 51
// bodies, its events dropped. Any reader of the pages built on the library
// spends at least this on top of the route.
void BM_PullBook5000PagesReadOnly(benchmark::State& state) {
    std::vector<std::string> bodies;
    if (!pulledBodies(state, bodies)) return;
    DropEvents sink;
    for (auto _ : state) {
        for (const auto& body : bodies) {
            if (!json::sax_parse(body, &sink)) state.SkipWithError("a page is not JSON");
        }
    }
}
BENCHMARK(BM_PullBook5000PagesReadOnly)->Unit(benchmark::kMillisecond);

// App's decoding of the same 51 bodies into one list of peers, dropped at
// the end as a pull drops the list it replaces: the decoding share of the
// pull beside the floor above.
void BM_PullBook5000PagesDecoded(benchmark::State& state) {
    std::vector<std::string> bodies;
    if (!pulledBodies(state, bodies)) return;
    bodies.pop_back();  // the tags
    for (auto _ : state) {
        app::PeerList list;
        list.reserve(kPeers);  // as the pull does once the first page tells the total
        for (const auto& body : bodies) {
            if (!app::jsonDecodePeerPage(body, 200, list)) state.SkipWithError("a page failed");
        }
        if (list.size() != static_cast<std::size_t>(kPeers)) state.SkipWithError("peers missing");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_PullBook5000PagesDecoded)->Unit(benchmark::kMillisecond);

// The part of the decoding the next request waits for: each of the 50 pages
// judged (error, total, every record well-formed) without its records read;
// the pull reads them while the next request is out.
void BM_PullBook5000PagesChecked(benchmark::State& state) {
    std::vector<std::string> bodies;
    if (!pulledBodies(state, bodies)) return;
    bodies.pop_back();  // the tags
    for (auto _ : state) {
        for (const auto& body : bodies) {
            auto page = app::peer_scan::checkPage(body);
            if (!page) state.SkipWithError("a page was declined");
            benchmark::DoNotOptimize(page);
        }
    }
}
BENCHMARK(BM_PullBook5000PagesChecked)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::_Exit(0);  // the engine and Qt stay up to the end; nothing to tear down
}
