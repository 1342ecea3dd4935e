#include "log/rate_limiter.h"

namespace zun_common {

std::optional<std::uint64_t> LogRateLimiter::check() {
    std::lock_guard guard(lock_);
    ++count_;
    auto now = clock_source_().steady_now();
    if (last_.has_value()) {
        auto elapsed = now - *last_;
        if (elapsed < std::chrono::nanoseconds::zero()) {
            elapsed = std::chrono::nanoseconds::zero();
        }
        if (elapsed < interval_) {
            return std::nullopt;
        }
    }
    last_ = now;
    auto n = count_;
    count_ = 0;
    return n;
}

std::string LogRateLimiter::with_count(std::string_view message, std::uint64_t count) {
    std::string out(message);
    if (count >= 2) {
        out += " (x" + std::to_string(count) + ")";
    }
    return out;
}

void LogRateLimiter::reset() {
    std::lock_guard guard(lock_);
    count_ = 0;
    last_.reset();
}

}  // namespace zun_common
