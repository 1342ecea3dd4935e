#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "models/ffi_model.h"
#include "models/image_model.h"
#include "session_fakes.h"

namespace {

using app::testing::SessionHarness;

// One frame per iteration: the core's item, then the size, the view over the
// core's buffer, the decode into the display's image, the listeners, and the
// release that lets the core hand over the next frame.
void BM_SessionFramePath(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    SessionHarness harness;
    harness.core.answers["session_get_view_style"] = "adaptive";
    harness.start();
    harness.core.pushEvent(SessionHarness::peerInfo({{w, h}}, 0));
    harness.settle();
    harness.core.frames[0] = std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 0x5a);
    int shown = 0;
    harness.ffi->imageModel->listeners.add([&shown] { ++shown; });
    for (auto _ : state) {
        harness.core.push(app::EventToUI{app::EventToUI::Rgba{0}});
        harness.scheduler.run_ready();
        harness.core.calls.clear();
        harness.core.views.clear();
    }
    if (shown < static_cast<int>(state.iterations())) state.SkipWithError("a frame was not shown");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * w * h * 4);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The baseline: one copy of the same frame.
void BM_MemcpyFrame(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1)) * 4;
    std::vector<std::uint8_t> from(bytes, 0x5a), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MemcpyFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionFramePath)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
