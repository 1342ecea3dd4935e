#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "models/view_style.h"
#include "ui_engine/observable.h"

namespace app {

class FFI;
class StateGlobal;

// What the image view's scroll view on one axis reports, and how the model moves it.
struct ScrollController {
    bool attached = false;
    double position = 0;
    double minExtent = 0;
    double maxExtent = 0;
    double viewport = 0;
    std::function<void(double)> jumpTo;
};

enum class EdgeScrollState { inactive, armed, active };

// The view transform of one session.
class CanvasModel {
public:
    CanvasModel(std::weak_ptr<FFI> parent, std::string sessionId);
    ~CanvasModel();

    std::string id;
    const std::string sessionId;
    ViewStyle viewStyle = ViewStyle::defaultViewStyle();
    ScrollController horizontal;
    ScrollController vertical;
    ui_engine::Observable<bool> imageOverflow{false};
    ui_engine::Listeners listeners;

    double x() const { return x_; }
    double y() const { return y_; }
    double scale() const { return scale_; }
    double devicePixelRatio() const { return devicePixelRatio_; }
    double scrollX() const { return scrollX_; }
    double scrollY() const { return scrollY_; }
    ScrollStyle scrollStyle() const { return scrollStyle_; }
    int edgeScrollEdgeThickness() const { return edgeThickness_; }
    EdgeScrollState edgeScrollState() const { return edgeState_; }
    bool bumpMouseIsWorking() const { return bumpMouseIsWorking_; }
    EdgeScrollFallbackState* fallback() { return fallback_.get(); }

    // Insets of the canvas within the window.
    static double windowBorderWidth(bool fullscreen) { return fullscreen ? 0 : 1; }
    static double tabBarHeight(bool fullscreen) { return fullscreen ? 0 : 28; }
    struct Size {
        double w = 0;
        double h = 0;
    };
    // The canvas size of a window of this logical size.
    static Size canvasSizeOf(double windowWidth, double windowHeight, bool fullscreen);
    Size getSize() const;
    Size updateSize();
    Size size() const { return size_; }
    int getDisplayWidth() const;
    int getDisplayHeight() const;

    QCoro::Task<> updateViewStyle(bool refreshMousePos = true);
    void resetOffset();
    void update(double x, double y, double scale);
    QCoro::Task<> updateScrollStyle();
    QCoro::Task<> tryUpdateScrollStyle(std::chrono::milliseconds delay, std::optional<std::string> style);
    void updateScrollPercent();
    void setScrollPercent(double x, double y);
    struct ScrollInfo {
        double px = 0, py = 0, mx = 0, my = 0;
    };
    ScrollInfo getScrollInfo() const;
    void pushScrollPositionToUI(double x, double y);

    QCoro::Task<> initializeEdgeScrollEdgeThickness();
    void updateEdgeScrollEdgeThickness(int t) {
        edgeThickness_ = t;
        listeners.notify();
    }
    void initializeEdgeScrollFallback();
    void rearmEdgeScroll() { edgeState_ = EdgeScrollState::armed; }
    void disableEdgeScroll();
    void cancelEdgeScroll();
    QCoro::Task<> edgeScrollMouse(double x, double y);
    void performEdgeScroll(double dx, double dy);
    // The edge vector of a canvas point (before clamping) and the bump sent for a vector.
    static std::pair<double, double> edgeVector(double x, double y, double w, double h, int thickness);
    static int bumpOf(double d);

    void moveDesktopMouse(double x, double y);
    void updateLocalCursor();
    void activateLocalCursor();
    bool cursorEmbedded() const;
    double getAdjustY() const { return 0; }
    void clear();

private:
    std::shared_ptr<FFI> parent() const { return parent_.lock(); }
    void setRemoteCursorMoved(bool value);

    std::weak_ptr<FFI> parent_;
    double x_ = 0, y_ = 0, scale_ = 1, devicePixelRatio_ = 1;
    Size size_;
    double scrollX_ = 0, scrollY_ = 0;
    ScrollStyle scrollStyle_ = ScrollStyle::scrollauto;
    int edgeThickness_ = 100;
    EdgeScrollState edgeState_ = EdgeScrollState::inactive;
    std::unique_ptr<EdgeScrollFallbackState> fallback_;
    bool bumpMouseIsWorking_ = true;
};

// The canvas of a session as other windows see it.
struct CanvasCoords {
    double x = 0, y = 0, scale = 1, scrollX = 0, scrollY = 0;
    ScrollStyle scrollStyle = ScrollStyle::scrollauto;
    double w = 0, h = 0;

    static CanvasCoords fromCanvasModel(const CanvasModel& model);
    nlohmann::ordered_json toJson() const;
    static std::optional<CanvasCoords> fromJson(const nlohmann::ordered_json& json);
};

namespace model {
// The "canvas" session UI option written when a session closes.
std::string canvasConfigText(int currentDisplay, double xCursor, double yCursor, double xCanvas, double yCanvas, double scale);
QCoro::Task<> setCanvasConfig(FFI& ffi, int currentDisplay, double xCursor, double yCursor, double xCanvas, double yCanvas,
                              double scale);
QCoro::Task<> initializeCursorAndCanvas(std::shared_ptr<FFI> ffi);
}  // namespace model

}  // namespace app
