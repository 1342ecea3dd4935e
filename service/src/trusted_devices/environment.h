#pragma once

// The wall clock and the random source of the trusted-device store, behind
// one seam each so that expiry and fresh generations can be tested with fixed
// values. Both default to the real ones.

#include <cstdint>
#include <span>

#include "clock/clock.h"

namespace kestrova::trusted_devices {

// Fills buffers with secure random bytes.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // False when the generator cannot be initialised; the buffer is then untouched.
    virtual bool fill(std::span<std::uint8_t> out) = 0;
};

zun_common::clock::Clock& clock();
RandomSource& random_source();

// Milliseconds since the Unix epoch by the wall clock, rounded down; 0 for a
// clock before the epoch.
std::int64_t now_ms();

// a + b, held at the largest signed 64-bit value instead of overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
// now + days whole days, saturating.
std::int64_t days_after(std::int64_t now, std::uint32_t days);

inline constexpr std::int64_t kDayMs = 86'400'000;

namespace testing {
// Null: back to the real clock / generator.
void set_clock(zun_common::clock::Clock* clock);
void set_random_source(RandomSource* source);
}  // namespace testing

}  // namespace kestrova::trusted_devices
