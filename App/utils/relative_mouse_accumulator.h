#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace app {

struct RelativeMouseDelta {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

// Sub-pixel remainders of relative deltas: whole pixels leave, the rest
// (and anything beyond the per-message limit) waits for later deltas.
class RelativeMouseAccumulator {
public:
    static constexpr std::int64_t kMaxDelta = 10000;

    std::optional<RelativeMouseDelta> add(double dx, double dy) {
        x_ += dx;
        y_ += dy;
        auto ix = static_cast<std::int64_t>(std::trunc(x_));
        auto iy = static_cast<std::int64_t>(std::trunc(y_));
        if (ix == 0 && iy == 0) return std::nullopt;
        ix = std::clamp(ix, -kMaxDelta, kMaxDelta);
        iy = std::clamp(iy, -kMaxDelta, kMaxDelta);
        x_ -= static_cast<double>(ix);
        y_ -= static_cast<double>(iy);
        return RelativeMouseDelta{ix, iy};
    }
    void reset() { x_ = y_ = 0; }
    double x() const { return x_; }
    double y() const { return y_; }

private:
    double x_ = 0;
    double y_ = 0;
};

}  // namespace app
