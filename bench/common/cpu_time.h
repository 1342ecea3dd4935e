#pragma once

// Hand-timed parts of one run: a clock's CPU time in seconds, and the
// quantiles of the times or ratios of the rounds taken with it.

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <vector>

// The calling thread's CPU time unless another clock is given.
inline double cpu_seconds(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The q-quantile of `values` (not empty), between neighbours linearly: 0.5
// is the median, the mean of the middle two for an even count.
inline double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double pos = q * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(pos);
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (pos - static_cast<double>(lo));
}
