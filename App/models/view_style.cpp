#include "models/view_style.h"

#include <algorithm>

#include "models/canvas_model.h"

namespace app {

double ViewStyle::scale() const {
    if (style != "adaptive") return 1.0;
    if (width == 0 || height == 0 || displayWidth == 0 || displayHeight == 0) return 1.0;
    return std::min(width / displayWidth, height / displayHeight);
}

std::expected<ScrollStyle, std::string> scrollStyleFromString(const std::string& text) {
    if (text == "scrollbar") return ScrollStyle::scrollbar;
    if (text == "scrollauto") return ScrollStyle::scrollauto;
    if (text == "scrolledge") return ScrollStyle::scrolledge;
    return std::unexpected("Unknown ScrollStyle string value: '" + text + "'");
}

const char* scrollStyleName(ScrollStyle style) {
    switch (style) {
        case ScrollStyle::scrollbar: return "scrollbar";
        case ScrollStyle::scrolledge: return "scrolledge";
        case ScrollStyle::scrollauto: break;
    }
    return "scrollauto";
}

std::string scrollStyleToString(ScrollStyle style) { return std::string("ScrollStyle.") + scrollStyleName(style); }

void EdgeScrollFallbackState::start() {
    if (ticker_) return;
    firstTick_ = true;
    started_ = scheduler_.now();
    ticker_ = scheduler_.call_every(kFrame, [this] {
        emitTick(std::chrono::duration_cast<std::chrono::milliseconds>(scheduler_.now() - started_));
    });
}

void EdgeScrollFallbackState::stop() {
    if (ticker_) scheduler_.cancel(*std::exchange(ticker_, std::nullopt));
}

void EdgeScrollFallbackState::emitTick(std::chrono::milliseconds elapsed) {
    if (firstTick_) {
        lastTick_ = elapsed;
        firstTick_ = false;
        return;
    }
    const double factor = static_cast<double>((elapsed - lastTick_).count()) * 0.1 / 16.666666666666668;
    lastTick_ = elapsed;
    canvas_.performEdgeScroll(vectorX * factor, vectorY * factor);
}

}  // namespace app
