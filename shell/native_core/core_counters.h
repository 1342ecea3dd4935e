#pragma once

#include <atomic>
#include <cstdint>

namespace native_core {

// Counters tests read through the control interface.
struct Counters {
    std::atomic<uint64_t> external_handed{0};
    std::atomic<uint64_t> external_released{0};
    std::atomic<uint64_t> sync_results{0};
    std::atomic<uint64_t> sync_results_freed{0};
    std::atomic<uint64_t> lists_allocated{0};
    std::atomic<uint64_t> foreign_pointers{0};  // arguments that were no list of the core
};

Counters& counters();

}  // namespace native_core
