#include "trusted_devices/environment.h"

#include <sodium.h>

#include <atomic>
#include <chrono>
#include <limits>

namespace kestrova::trusted_devices {
namespace {

class SodiumRandom final : public RandomSource {
public:
    bool fill(std::span<std::uint8_t> out) override {
        if (sodium_init() < 0) {
            return false;
        }
        randombytes_buf(out.data(), out.size());
        return true;
    }
};

std::atomic<zun_common::clock::Clock*> g_clock{nullptr};
std::atomic<RandomSource*> g_random{nullptr};

}  // namespace

zun_common::clock::Clock& clock() {
    auto* c = g_clock.load();
    return c != nullptr ? *c : zun_common::clock::system_clock();
}

RandomSource& random_source() {
    static SodiumRandom sodium;
    auto* r = g_random.load();
    return r != nullptr ? *r : sodium;
}

std::int64_t now_ms() {
    auto since = clock().system_now().time_since_epoch();
    if (since <= std::chrono::system_clock::duration::zero()) {
        return 0;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

std::int64_t days_after(std::int64_t now, std::uint32_t days) {
    // days < 2^32 and a day < 2^27 ms, so the product fits in 63 bits.
    return saturating_add(now, static_cast<std::int64_t>(days) * kDayMs);
}

namespace testing {
void set_clock(zun_common::clock::Clock* c) { g_clock.store(c); }
void set_random_source(RandomSource* source) { g_random.store(source); }
}  // namespace testing

}  // namespace kestrova::trusted_devices
