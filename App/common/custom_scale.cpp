#include "common/custom_scale.h"

#include <charconv>
#include <cstdint>

namespace app::common {

int clampCustomScalePercent(long long percent) {
    if (percent < kMinCustomScalePercent) return kMinCustomScalePercent;
    if (percent > kMaxCustomScalePercent) return kMaxCustomScalePercent;
    return static_cast<int>(percent);
}

int parseCustomScalePercent(std::optional<std::string_view> text) {
    std::string_view t = text.value_or(std::string_view{});
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    long long value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || end != t.data() + t.size()) return kDefaultCustomScalePercent;
    // Out of range for 64 bits is still a number: clamp it to the nearer end.
    if (ec == std::errc::result_out_of_range) {
        return t.front() == '-' ? kMinCustomScalePercent : kMaxCustomScalePercent;
    }
    if (ec != std::errc()) return kDefaultCustomScalePercent;
    return clampCustomScalePercent(value);
}

double percentToScale(long long percent) { return clampCustomScalePercent(percent) / 100.0; }

QCoro::Task<int> getSessionCustomScalePercent(WindowCore& core, std::string sessionId) {
    auto text = co_await core.sessionGetUiOption(std::move(sessionId));
    if (!text) co_return kDefaultCustomScalePercent;
    co_return parseCustomScalePercent(std::string_view(*text));
}

QCoro::Task<double> getSessionCustomScale(WindowCore& core, std::string sessionId) {
    int percent = co_await getSessionCustomScalePercent(core, std::move(sessionId));
    co_return percentToScale(percent);
}

}  // namespace app::common

#include <algorithm>
#include <cmath>

namespace app::common {

double mapPercentToPos(long long percent) {
    const int p = clampCustomScalePercent(percent);
    if (p <= 100) return (p - 5) / 95.0 * (1.0 / 3.0);
    return 1.0 / 3.0 + (p - 100) / 900.0 * (2.0 / 3.0);
}

int mapPosToPercent(double x) {
    if (x <= 0) return kMinCustomScalePercent;
    if (x >= 1) return kMaxCustomScalePercent;
    const double percent = x <= 1.0 / 3.0 ? x / (1.0 / 3.0) * 95 + 5 : (x - 1.0 / 3.0) / (2.0 / 3.0) * 900 + 100;
    return clampCustomScalePercent(static_cast<long long>(std::round(percent)));
}

double snapNormalizedPos(double x) {
    // Inclusive: 1/3 ± 0.006 itself snaps, whatever the rounding of the sum.
    if (std::abs(x - 1.0 / 3.0) <= 0.006 + 1e-9) return 1.0 / 3.0;
    return std::clamp(x, 0.0, 1.0);
}

CustomScaleControls::CustomScaleControls(ui_engine::Scheduler& scheduler, Apply apply, std::function<void(int)> onScaleChanged)
    : scheduler_(scheduler), apply_(std::move(apply)), onScaleChanged_(std::move(onScaleChanged)) {}

// A change made just before the controls went is dropped with them.
CustomScaleControls::~CustomScaleControls() {
    if (timer_) scheduler_.cancel(*timer_);
}

void CustomScaleControls::setStoredPercent(int percent) {
    scale_ = clampCustomScalePercent(percent);
    position_ = mapPercentToPos(scale_);
    if (!timer_) debounced_ = scale_;
}

void CustomScaleControls::debounce(int percent) {
    if (percent == debounced_) return;
    debounced_ = percent;
    if (timer_) scheduler_.cancel(*timer_);
    timer_ = scheduler_.call_after(kApplyDelay, [this] {
        timer_.reset();
        if (apply_) apply_(clampCustomScalePercent(debounced_));
    });
}

void CustomScaleControls::onSliderChanged(double value) {
    const double position = snapNormalizedPos(value);
    const int percent = mapPosToPercent(position);
    if (percent == scale_ && position == position_) return;
    scale_ = percent;
    position_ = position;
    if (onScaleChanged_) onScaleChanged_(percent);
    debounce(percent);
}

void CustomScaleControls::nudgeScale(int delta) {
    const int percent = clampCustomScalePercent(static_cast<long long>(scale_) + delta);
    scale_ = percent;
    position_ = mapPercentToPos(percent);
    if (onScaleChanged_) onScaleChanged_(percent);
    debounce(percent);
}

void CustomScaleControls::applied(int percent) {
    if (onScaleChanged_) onScaleChanged_(percent);
}

std::string RectValueThumbShape::text(double position) const {
    if (valueDisplay) return valueDisplay(position);
    return std::to_string(static_cast<long long>(std::llround(min + position * (max - min)))) + unit;
}

}  // namespace app::common
