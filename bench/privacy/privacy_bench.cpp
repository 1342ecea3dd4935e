// The privacy tap runs for every local key, click, move and scroll while
// privacy mode is on, so its cost per event is set beside the cheapest thing
// a tap can be: an indirect call of an empty function with the same shape.
// Allocations are counted by the global allocator below.

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include <benchmark/benchmark.h>

#include "injected_input/marker.h"
#include "privacy/blackout_internal.h"

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

// Out of line, so the compiler pairs them as the allocator and not as malloc and free.
__attribute__((noinline)) void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace cg = macos_standin::core_graphics;

__attribute__((noinline)) cg::CGEventRef empty_callback(cg::CGEventTapProxy, cg::CGEventType, cg::CGEventRef event,
                                                        void*) {
    return event;
}

void run(benchmark::State& state, cg::CGEventTapCallBack target, cg::CGEvent event) {
    // Through a pointer the compiler cannot see through, as the tap calls it.
    cg::CGEventTapCallBack volatile callback = target;
    {
        const std::size_t probe = allocations.load();
        auto counted = std::make_unique<int>(1);
        benchmark::DoNotOptimize(counted.get());
        if (allocations.load() == probe) {
            state.SkipWithError("the allocation counter is not in use");
            return;
        }
    }
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        cg::CGEventRef out = callback(nullptr, event.type, &event, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
}

cg::CGEvent event_of(cg::CGEventType type, std::int64_t user_data, std::int64_t state_id) {
    cg::CGEvent e;
    e.type = type;
    cg::CGEventSetIntegerValueField(&e, cg::kCGEventSourceUserData, user_data);
    cg::CGEventSetIntegerValueField(&e, cg::kCGEventSourceStateID, state_id);
    return e;
}

void BM_EmptyIndirectCall(benchmark::State& state) {
    run(state, empty_callback, event_of(cg::kCGEventKeyDown, 0, cg::kCGEventSourceStateHIDSystemState));
}
void BM_TapCallbackDropsHardwareKey(benchmark::State& state) {
    run(state, privacy::PrivacyEventTapCallback, event_of(cg::kCGEventKeyDown, 0, cg::kCGEventSourceStateHIDSystemState));
}
void BM_TapCallbackPassesInjectedKey(benchmark::State& state) {
    run(state, privacy::PrivacyEventTapCallback,
        event_of(cg::kCGEventKeyDown, injected_input::kMarker, cg::kCGEventSourceStateHIDSystemState));
}
void BM_TapCallbackDropsMouseMove(benchmark::State& state) {
    run(state, privacy::PrivacyEventTapCallback,
        event_of(cg::kCGEventMouseMoved, 0, cg::kCGEventSourceStateHIDSystemState));
}

BENCHMARK(BM_EmptyIndirectCall);
BENCHMARK(BM_TapCallbackDropsHardwareKey);
BENCHMARK(BM_TapCallbackPassesInjectedKey);
BENCHMARK(BM_TapCallbackDropsMouseMove);

}  // namespace

BENCHMARK_MAIN();
