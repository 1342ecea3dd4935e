#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "utils/window_services.h"

namespace app::common {

// The custom zoom of a session, in whole percent, kept within 5..1000.
inline constexpr int kMinCustomScalePercent = 5;
inline constexpr int kMaxCustomScalePercent = 1000;
inline constexpr int kDefaultCustomScalePercent = 100;

int clampCustomScalePercent(long long percent);
// Unset, empty or non-numeric text gives 100; the result is clamped.
int parseCustomScalePercent(std::optional<std::string_view> text);
double percentToScale(long long percent);

QCoro::Task<int> getSessionCustomScalePercent(WindowCore& core, std::string sessionId);
QCoro::Task<double> getSessionCustomScale(WindowCore& core, std::string sessionId);

}  // namespace app::common
