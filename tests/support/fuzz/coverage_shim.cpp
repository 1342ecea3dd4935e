// Edge coverage for the fuzzing engine from GCC's `-fsanitize-coverage=trace-pc`
// callbacks: each call hashes the edge (previous and current call site) into a
// table of 8-bit counters that the engine watches. Every program of the fuzz
// build links this; without the engine the counters are only counted (the
// sanitizer runtime's registration hook does nothing). The callbacks carry no
// coverage of their own, or they would call themselves.

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

constexpr std::size_t kCounters = 1 << 16;
alignas(64) std::uint8_t counters[kCounters];
thread_local std::uintptr_t previous = 0;

struct Register {
    Register() { __sanitizer_cov_8bit_counters_init(counters, counters + kCounters); }
} register_counters;

}  // namespace

extern "C" __attribute__((no_sanitize_coverage, no_sanitize_address)) void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uintptr_t mixed = (pc ^ (pc >> 16)) * 0x9E3779B1u;
    const std::size_t index = (mixed ^ previous) & (kCounters - 1);
    ++counters[index];
    previous = mixed >> 1;
}

// GCC also traces float comparisons; the engine has no use for them.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
