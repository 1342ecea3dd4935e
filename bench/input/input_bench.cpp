#include <memory>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QUuid>

#include "generated_bridge/kestrova_impl.h"
#include "models/bridge_input_core.h"
#include "models/canvas_model.h"
#include "models/input_model.h"
#include "native_core/native_core.h"
#include "session_fakes.h"
#include "ui_engine/task_result.h"

namespace {

using app::testing::SessionHarness;
constexpr int kOps = 10000;
const char* kSession = "8f3a3d4e-5b6c-4d7e-8f90-a1b2c3d4e5f6";

// The stand-in core behind the real bridge, its call log off, with the
// harness's session registered there too.
struct Setup {
    Setup() {
        harness = std::make_unique<SessionHarness>();
        native_core::NativeCore::instance().reset();
        native_core::NativeCore::instance().set_call_log(false);
        host = std::make_unique<app::bridge::BridgeHost>();
        impl = std::move(*app::bridge::KestrovaImpl::create(*host));
        uuid = QUuid::fromString(QString(kSession));
        (void)impl->sessionAddSync(uuid, "123456789", false, false, false, false, false, "", false, "", false, std::nullopt, "");
        input = app::makeBridgeInputCore(*impl, {});
        services = std::make_unique<app::InputServices>(app::InputServices{*input, harness->keyboard, nullptr, 1, {}, {}, {}});
        harness->services->input = services.get();
        harness->window.inputSourceUi = true;
        harness->core.answers["session_get_view_style"] = "original";
        harness->start();
        harness->core.pushEvent(SessionHarness::peerInfo({{1920, 1080}}, 0));
        harness->settle();
        harness->ffi->canvasModel->update(0, 0, 1);
    }
    ~Setup() {
        drain();
        harness.reset();
        impl.reset();
        host.reset();
        native_core::NativeCore::instance().reset();
    }
    static void drain() {
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    }
    std::unique_ptr<SessionHarness> harness;
    std::unique_ptr<app::bridge::BridgeHost> host;
    std::unique_ptr<app::bridge::KestrovaImpl> impl;
    std::unique_ptr<app::InputCore> input;
    std::unique_ptr<app::InputServices> services;
    QUuid uuid;
};

void BM_BareSendMouse(benchmark::State& state) {
    Setup s;
    const std::string text = R"({"buttons":"","type":"","x":"500","y":"300"})";
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            ui_engine::spawn(s.impl->sessionSendMouse(s.uuid, text));
            if ((i & 1023) == 0) QCoreApplication::processEvents();
        }
        Setup::drain();
    }
    state.counters["moves/s"] = benchmark::Counter(double(state.iterations()) * kOps, benchmark::Counter::kIsRate);
}

void BM_InputModelPointerMoves(benchmark::State& state) {
    Setup s;
    auto& in = *s.harness->ffi->inputModel;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            const double x = 100 + (i % 700), y = 100 + (i % 500);
            in.onPointHoverImage(app::PointerEvent{app::PointerKind::mouse, app::Point{x + 1, y + 29}, app::Point{x, y}, 0});
            if ((i & 1023) == 0) QCoreApplication::processEvents();
        }
        Setup::drain();
    }
    state.counters["moves/s"] = benchmark::Counter(double(state.iterations()) * kOps, benchmark::Counter::kIsRate);
}

void BM_BareUiKeyEvent(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            ui_engine::spawn(s.impl->sessionHandleUiKeyEvent(s.uuid, "a", 4, 0, true));
            ui_engine::spawn(s.impl->sessionHandleUiKeyEvent(s.uuid, "", 4, 0, false));
            if ((i & 511) == 0) QCoreApplication::processEvents();
        }
        Setup::drain();
    }
    state.counters["presses/s"] = benchmark::Counter(double(state.iterations()) * kOps, benchmark::Counter::kIsRate);
}

void BM_InputModelKeyPresses(benchmark::State& state) {
    Setup s;
    auto& in = *s.harness->ffi->inputModel;
    const app::KeyEvent down{app::KeyEvent::Kind::down, 0x70004, 0x61, "a", {}, ""};
    const app::KeyEvent up{app::KeyEvent::Kind::up, 0x70004, 0x61, std::nullopt, {}, ""};
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            in.handleKeyEvent(down);
            in.handleKeyEvent(up);
            if ((i & 511) == 0) QCoreApplication::processEvents();
        }
        Setup::drain();
    }
    state.counters["presses/s"] = benchmark::Counter(double(state.iterations()) * kOps, benchmark::Counter::kIsRate);
}

// Each iteration is 10,000 operations, and each figure the median of five
// runs of at least a second: a few slow drains on a busy machine do not set it.
BENCHMARK(BM_BareSendMouse)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_InputModelPointerMoves)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareUiKeyEvent)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_InputModelKeyPresses)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
