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
