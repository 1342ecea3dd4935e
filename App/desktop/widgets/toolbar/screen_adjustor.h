#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QRectF>
#include <QSizeF>
#include <qcoro/qcorotask.h>

class QWidget;

namespace app {

class EngineContext;
class FFI;
class ToolbarCore;

// What the window frame for a remote display is computed from.
struct AdjustFrameInputs {
    QRectF frame;     // the window's frame
    QSizeF view;      // the view's logical size
    bool menu = false;        // computed for the menu (before full screen ends)
    bool fullscreen = false;
    QSizeF canvasMargins;     // left+right and top+bottom margins of the canvas
    int displayWidth = 1080;
    int displayHeight = 720;
    double scale = 1.0;
    std::optional<QRectF> screen;  // the effective screen frame
};

// The frame that shows the remote display at its scale, centred on the old
// frame and kept on the screen; none when it cannot fit.
std::optional<QRectF> adjustedWindowFrame(const AdjustFrameInputs& in);
// The visible frame limited by the host's work-area answer (exactly two numbers), when asked.
std::optional<QRectF> effectiveScreenFrame(std::optional<QRectF> visible, bool askHost,
                                           const std::optional<std::vector<double>>& workArea);

// Resizes and recentres the session window so that the remote screen fits.
class ScreenAdjustor {
public:
    ScreenAdjustor(EngineContext& context, ToolbarCore& core, std::shared_ptr<FFI> ffi, QWidget* view,
                   std::function<void()> exitFullscreen);

    QCoro::Task<bool> isWindowCanBeAdjusted();
    QCoro::Task<> doAdjustWindow();
    QCoro::Task<std::optional<bool>> isWindowMaximized();
    bool isFullscreen() const;
    void updateScreen();

private:
    QCoro::Task<std::optional<QRectF>> frameFor(bool menu);

    EngineContext& context_;
    ToolbarCore& core_;
    std::weak_ptr<FFI> ffi_;
    QWidget* view_;
    std::function<void()> exitFullscreen_;
    std::optional<QRectF> screen_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~ScreenAdjustor() { *alive_ = false; }
};

}  // namespace app
