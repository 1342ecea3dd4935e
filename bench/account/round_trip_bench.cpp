// One request to the loopback API fixture on each route of http_service —
// the core route (the stand-in native core makes it, App polls every
// 100 ms) and the UI route (App's own client) — beside a raw curl request to
// the same server in the same run. The engine is the main window's, started
// as the shell starts it, over the stand-in core this program carries.

#include <chrono>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "app_engine/main_engine.h"
#include "common/engine_context.h"
#include "config/options.h"
#include "fixtures/http_fixture.h"
#include "main/start_up.h"
#include "native_core/native_core.h"
#include "testkit/sandbox.h"
#include "ui_engine/task_result.h"
#include "utils/http_service.h"

namespace {

using kestrova::testkit::HttpFixture;

const char* kBody = R"({"name":"ann","display_name":"Ann","email":"ann@example.org","note":"","status":1,"is_admin":false})";

struct Engine {
    testkit::MainEngineProcess process{false};
    std::unique_ptr<app::EngineContext> context;
    std::shared_ptr<bool> started;
    HttpFixture server;

    Engine() {
        native_core::NativeCore::instance().reset();
        native_core::NativeCore::instance().set_call_log(false);
        context = std::make_unique<app::EngineContext>(process.shared);
        started = ui_engine::spawn(app::appMain(*context, {}));
        spin([&] { return context->rootWidget != nullptr; });
        server.script("/api/currentUser", {HttpFixture::Response{200, kBody}});
    }
    ~Engine() {
        context.reset();
        native_core::NativeCore::instance().reset();
    }
    // Sleeps until the next event, as the window's own loop does. (Given a
    // time, processEvents drops the wait and spins, taking a core from the
    // network thread and the fixture's server.)
    template <typename Done>
    static void spin(Done done) {
        while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    bool get() {
        auto r = ui_engine::spawn(app::http_service::get(*context, QUrl(QString::fromStdString(server.url("/api/currentUser")))));
        spin([&] { return r->has_value(); });
        return r->value().has_value() && r->value()->statusCode == 200;
    }
};

Engine& engine() {
    static testkit::TempDir home("kestrova-bench");
    static testkit::ScopedEnv homeEnv("HOME", home.path().string());
    static testkit::ScopedEnv rootEnv("KESTROVA_ROOT", home.path().string());
    static int argc = 1;
    static char name[] = "bench_account_round_trip";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
    static Engine* e = new Engine();  // kept to the end: widgets and timers refer to it
    return *e;
}

void BM_RawCurlRoundTrip(benchmark::State& state) {
    auto& e = engine();
    const std::string url = e.server.url("/api/currentUser");
    for (auto _ : state) {
        // A new handle each time, as both routes make a new request.
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
        std::string body;
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, "{}");
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(d, s * n);
            return s * n;
        });
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(curl.get()) != CURLE_OK) state.SkipWithError("curl failed");
        benchmark::DoNotOptimize(body);
    }
}
// Wall time: each side waits for the server, its CPU time is not the round trip.
BENCHMARK(BM_RawCurlRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UiRouteRoundTrip(benchmark::State& state) {
    auto& e = engine();
    zun_common::config::set_local_option("enable-ui-http-on-core", "N");
    for (auto _ : state) {
        if (!e.get()) state.SkipWithError("request failed");
    }
}
BENCHMARK(BM_UiRouteRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoreRouteRoundTrip(benchmark::State& state) {
    auto& e = engine();
    zun_common::config::set_local_option("enable-ui-http-on-core", "");
    for (auto _ : state) {
        if (!e.get()) state.SkipWithError("request failed");
    }
}
BENCHMARK(BM_CoreRouteRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::_Exit(0);  // the engine and Qt stay up to the end; nothing to tear down
}
