#pragma once

#include <chrono>
#include <cmath>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "ui_engine/scheduler.h"

namespace app {

// The style and sizes of one scale computation of the canvas.
struct ViewStyle {
    std::string style;
    double width = 1080.0;
    double height = 720.0;
    int displayWidth = 1080;
    int displayHeight = 720;

    static ViewStyle defaultViewStyle() { return ViewStyle{}; }
    double scale() const;
    bool operator==(const ViewStyle& o) const {
        return style == o.style && std::lround(width * 100) == std::lround(o.width * 100) &&
               std::lround(height * 100) == std::lround(o.height * 100) && displayWidth == o.displayWidth &&
               displayHeight == o.displayHeight;
    }
};

enum class ScrollStyle { scrollauto, scrollbar, scrolledge };

// Exact, case-sensitive; any other text is an error "Unknown ScrollStyle string value: '…'".
std::expected<ScrollStyle, std::string> scrollStyleFromString(const std::string& text);
const char* scrollStyleName(ScrollStyle style);
// "ScrollStyle." and the member's name.
std::string scrollStyleToString(ScrollStyle style);

class CanvasModel;

// The per-frame ticker that scrolls while the main window cannot move the
// local mouse back. Frames are ticks of the scheduler at 60 per second.
class EdgeScrollFallbackState {
public:
    static constexpr std::chrono::milliseconds kFrame{16};
    EdgeScrollFallbackState(CanvasModel& canvas, ui_engine::Scheduler& scheduler) : canvas_(canvas), scheduler_(scheduler) {}
    ~EdgeScrollFallbackState() { stop(); }

    double vectorX = 0;
    double vectorY = 0;
    void start();
    void stop();
    bool running() const { return ticker_.has_value(); }
    // One tick with the time elapsed since the ticker started.
    void emitTick(std::chrono::milliseconds elapsed);

private:
    CanvasModel& canvas_;
    ui_engine::Scheduler& scheduler_;
    std::optional<ui_engine::TimerId> ticker_;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::milliseconds lastTick_{0};
    bool firstTick_ = true;
};

}  // namespace app
