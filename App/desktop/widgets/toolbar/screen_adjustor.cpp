#include "desktop/widgets/toolbar/screen_adjustor.h"

#include <algorithm>

#include <QScreen>
#include <QWidget>

#include "common/engine_context.h"
#include "common/state_global.h"
#include "models/shared_state.h"
#include "desktop/widgets/toolbar/toolbar_core.h"
#include "models/canvas_model.h"
#include "models/model.h"
#include "ui_engine/task_timeout.h"

namespace app {

std::optional<QRectF> adjustedWindowFrame(const AdjustFrameInputs& in) {
    const double chromeW = in.frame.width() - in.view.width();
    const double chromeH = in.frame.height() - in.view.height();
    const bool menuFull = in.menu && in.fullscreen;
    const double marginW = menuFull ? 2 : in.canvasMargins.width();
    const double marginH = menuFull ? 30 : in.canvasMargins.height();
    const double neededW = in.displayWidth * in.scale + marginW + chromeW;
    const double neededH = in.displayHeight * in.scale + marginH + chromeH;
    double left = in.frame.left() + (in.frame.width() - neededW) / 2;
    double top = in.frame.top() + (in.frame.height() - neededH) / 2;
    if (!in.screen) return std::nullopt;
    const QRectF& screen = *in.screen;
    if (chromeW < -0.1 || chromeH < -0.1 || neededW < 300 || neededH < 300 || neededW > screen.width() ||
        neededH > screen.height()) {
        return std::nullopt;
    }
    left = std::max(left, screen.left());
    top = std::max(top, screen.top());
    if (left + neededW > screen.right()) left = screen.right() - neededW;
    if (top + neededH > screen.bottom()) top = screen.bottom() - neededH;
    return QRectF(left, top, neededW, neededH);
}

std::optional<QRectF> effectiveScreenFrame(std::optional<QRectF> visible, bool askHost,
                                           const std::optional<std::vector<double>>& workArea) {
    if (!visible || !askHost) return visible;
    if (!workArea || workArea->size() != 2) return std::nullopt;
    return QRectF(visible->left(), visible->top(), std::min((*workArea)[0], visible->width()),
                  std::min((*workArea)[1], visible->height()));
}

ScreenAdjustor::ScreenAdjustor(EngineContext& context, ToolbarCore& core, std::shared_ptr<FFI> ffi, QWidget* view,
                               std::function<void()> exitFullscreen)
    : context_(context), core_(core), ffi_(ffi), view_(view), exitFullscreen_(std::move(exitFullscreen)) {}

bool ScreenAdjustor::isFullscreen() const { return context_.stateGlobal().fullscreen.get(); }

void ScreenAdjustor::updateScreen() {
    QWidget* window = view_ ? view_->window() : context_.rootWidget;
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) {
        context_.log("Failed to get current window screen: no screen holds the window");
        screen_.reset();
        return;
    }
    screen_ = QRectF(screen->availableGeometry());
}

QCoro::Task<std::optional<bool>> ScreenAdjustor::isWindowMaximized() {
    co_return context_.windowManager().is_maximized();
}

QCoro::Task<std::optional<QRectF>> ScreenAdjustor::frameFor(bool menu) {
    auto ffi = ffi_.lock();
    QWidget* window = view_ ? view_->window() : context_.rootWidget;
    if (!screen_ || !ffi || !window) co_return std::nullopt;
    const QRect frame = context_.windowManager().frame();
    if (frame.isEmpty()) {
        context_.log("Failed to get frame of window " + std::to_string(context_.engineWindowId()) + ", it may be hidden");
        co_return std::nullopt;
    }
    AdjustFrameInputs in;
    in.frame = QRectF(frame);
    in.view = QSizeF(window->size());
    in.menu = menu;
    in.fullscreen = isFullscreen();
    const double border = CanvasModel::windowBorderWidth(in.fullscreen);
    in.canvasMargins = QSizeF(2 * border, 2 * border + CanvasModel::tabBarHeight(in.fullscreen));
    if (ffi->canvasModel) {
        in.displayWidth = ffi->canvasModel->getDisplayWidth();
        in.displayHeight = ffi->canvasModel->getDisplayHeight();
        in.scale = ffi->canvasModel->scale();
    }
    std::optional<std::vector<double>> workArea;
    const bool askHost = menu && in.fullscreen;
    if (askHost) {
        auto alive = alive_;
        auto answer = co_await ui_engine::with_timeout(context_.scheduler(), context_.host().invoke_method("getMacOSWorkAreaSize"),
                                                       std::chrono::milliseconds(5000));
        if (!*alive) co_return std::nullopt;
        if (answer && answer->is_array() && answer->size() == 2 && (*answer)[0].is_number() && (*answer)[1].is_number()) {
            workArea = std::vector<double>{(*answer)[0].get<double>(), (*answer)[1].get<double>()};
        }
    }
    in.screen = effectiveScreenFrame(screen_, askHost, workArea);
    co_return adjustedWindowFrame(in);
}

QCoro::Task<bool> ScreenAdjustor::isWindowCanBeAdjusted() {
    auto ffi = ffi_.lock();
    if (!ffi) co_return false;
    auto alive = alive_;
    auto style = co_await core_.sessionGetViewStyle(ffi->sessionId());
    if (!*alive) co_return false;
    if (!(style && *style && **style == "original") || RemoteCountState::get(context_.registry()) != 1) co_return false;
    updateScreen();
    if (!screen_) co_return false;
    auto frame = co_await frameFor(true);
    co_return *alive && frame.has_value();
}

QCoro::Task<> ScreenAdjustor::doAdjustWindow() {
    updateScreen();
    if (!screen_) co_return;
    const bool wasFullscreen = isFullscreen();
    if (exitFullscreen_) exitFullscreen_();
    auto alive = alive_;
    if (wasFullscreen) {
        co_await ui_engine::sleep_for(context_.scheduler(), std::chrono::milliseconds(700));
        if (!*alive) co_return;
        updateScreen();
    }
    auto frame = co_await frameFor(false);
    if (!*alive || !frame) co_return;
    co_await context_.windowManager().set_frame(frame->toRect());
    if (*alive) context_.stateGlobal().isMaximized.set(false);
}

}  // namespace app
