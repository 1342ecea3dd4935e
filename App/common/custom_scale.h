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

#include <functional>

#include "ui_engine/scheduler.h"

namespace app::common {

// The custom-scale slider's non-linear mapping: its first third covers
// 5..100 %, the rest 100..1000 %, with a snap to 100 %.
double mapPercentToPos(long long percent);
int mapPosToPercent(double position);
double snapNormalizedPos(double position);

// The value, the mapping, the nudging and the debounced hand-over of the
// custom scale controls. Changes show at once; apply runs with the latest
// percent 300 ms after the last change.
class CustomScaleControls {
public:
    static constexpr std::chrono::milliseconds kApplyDelay{300};
    using Apply = std::function<void(int percent)>;

    CustomScaleControls(ui_engine::Scheduler& scheduler, Apply apply, std::function<void(int)> onScaleChanged = {});
    ~CustomScaleControls();
    CustomScaleControls(const CustomScaleControls&) = delete;
    CustomScaleControls& operator=(const CustomScaleControls&) = delete;

    int scaleValue() const { return scale_; }
    double sliderPosition() const { return position_; }
    // The stored percent arrived: shown, and taken as the debouncer's value,
    // so a later change back to 100 % is still applied.
    void setStoredPercent(int percent);
    void onSliderChanged(double value);
    void nudgeScale(int delta);
    // Called after the apply with the percent applied.
    void applied(int percent);

private:
    void debounce(int percent);

    ui_engine::Scheduler& scheduler_;
    Apply apply_;
    std::function<void(int)> onScaleChanged_;
    int scale_ = kDefaultCustomScalePercent;
    double position_ = 0;
    int debounced_ = kDefaultCustomScalePercent;
    std::optional<ui_engine::TimerId> timer_;
};

// The slider thumb that carries its value: a rounded box (52 x 24, radius 4)
// with the value and its unit in it.
struct RectValueThumbShape {
    double min = 0;
    double max = 1;
    double width = 52;
    double height = 24;
    double radius = 4;
    std::string unit;
    // Shows a slider position (0 to 1) in place of the rounded value.
    std::function<std::string(double)> valueDisplay;
    std::string text(double position) const;
};

}  // namespace app::common
