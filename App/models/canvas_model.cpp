#include "models/canvas_model.h"

#include <cmath>

#include "common/custom_scale.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "models/shared_state.h"
#include "ui_engine/task_result.h"

namespace app {

CanvasModel::CanvasModel(std::weak_ptr<FFI> parent, std::string sid) : sessionId(std::move(sid)), parent_(std::move(parent)) {}
CanvasModel::~CanvasModel() = default;

CanvasModel::Size CanvasModel::canvasSizeOf(double w, double h, bool fullscreen) {
    const double border = windowBorderWidth(fullscreen);
    const double top = tabBarHeight(fullscreen) + border;
    return Size{std::max(0.0, w - border - border), std::max(0.0, h - top - border)};
}

CanvasModel::Size CanvasModel::getSize() const {
    auto ffi = parent();
    if (!ffi) return {};
    auto& window = ffi->services().window;
    return canvasSizeOf(window.viewWidth(), window.viewHeight(), window.fullscreen());
}

CanvasModel::Size CanvasModel::updateSize() {
    size_ = getSize();
    return size_;
}

int CanvasModel::getDisplayWidth() const {
    auto ffi = parent();
    if (!ffi) return 1080;
    auto r = ffi->ffiModel->displaysRect();
    return r ? static_cast<int>(r->width()) : 1080;
}

int CanvasModel::getDisplayHeight() const {
    auto ffi = parent();
    if (!ffi) return 720;
    auto r = ffi->ffiModel->displaysRect();
    return r ? static_cast<int>(r->height()) : 720;
}

QCoro::Task<> CanvasModel::updateViewStyle(bool refreshMousePos) {
    auto ffi = parent();
    if (!ffi) co_return;
    auto& core = ffi->services().core;
    auto answer = co_await core.sessionGetViewStyle(sessionId);
    if (!answer || !*answer) co_return;
    const std::string style = **answer;
    updateSize();
    const int dw = getDisplayWidth(), dh = getDisplayHeight();
    ViewStyle next{style, size_.w, size_.h, dw, dh};
    const double ratio = ffi->services().window.devicePixelRatio();
    if (next == viewStyle && devicePixelRatio_ == ratio && style != "custom") co_return;
    if (style != viewStyle.style) setScrollPercent(0, 0);
    viewStyle = next;
    scale_ = next.scale();
    if (style == "custom") {
        auto percent = co_await core.sessionGetCustomScalePercent(sessionId);
        if (!percent) {
            ffi->services().print("Error in getSessionCustomScale: " + percent.error());
            scale_ = 1;
        } else {
            scale_ = common::percentToScale(common::parseCustomScalePercent(*percent ? std::optional<std::string_view>(**percent)
                                                                                     : std::nullopt));
        }
    }
    devicePixelRatio_ = ffi->services().window.devicePixelRatio();
    if (style == "original") {
        scale_ = 1 / devicePixelRatio_;
    } else if (scale_ != 0 && style == "custom") {
        scale_ = scale_ / devicePixelRatio_;
    }
    x_ = (size_.w - dw * scale_) / 2;
    y_ = (size_.h - dh * scale_) / 2;
    imageOverflow.set(x_ < 0 || y_ < 0);
    listeners.notify();
    if (refreshMousePos) ffi->inputModel->refreshMousePos();
    co_await tryUpdateScrollStyle(std::chrono::milliseconds(0), style);
}

void CanvasModel::resetOffset() {
    x_ = (size_.w - getDisplayWidth() * scale_) / 2;
    y_ = (size_.h - getDisplayHeight() * scale_) / 2;
    listeners.notify();
}

void CanvasModel::update(double x, double y, double scale) {
    x_ = x;
    y_ = y;
    scale_ = scale;
    listeners.notify();
}

QCoro::Task<> CanvasModel::updateScrollStyle() {
    auto ffi = parent();
    if (!ffi) co_return;
    auto answer = co_await ffi->services().core.sessionGetScrollStyle(sessionId);
    if (!answer || !*answer) {
        scrollStyle_ = ScrollStyle::scrollauto;
    } else {
        auto parsed = scrollStyleFromString(**answer);
        if (!parsed) {
            ffi->services().print(parsed.error());
            co_return;
        }
        scrollStyle_ = *parsed;
    }
    if (scrollStyle_ != ScrollStyle::scrollauto) updateScrollPercent();
    listeners.notify();
}

QCoro::Task<> CanvasModel::tryUpdateScrollStyle(std::chrono::milliseconds delay, std::optional<std::string> style) {
    if (scrollStyle_ == ScrollStyle::scrollauto) co_return;
    auto ffi = parent();
    if (!ffi) co_return;
    if (!style) {
        auto answer = co_await ffi->services().core.sessionGetViewStyle(sessionId);
        if (answer && *answer) style = **answer;
    }
    if (style != std::optional<std::string>("original") && style != std::optional<std::string>("custom")) co_return;
    setScrollPercent(0, 0);
    std::weak_ptr<FFI> weak = parent_;
    // After the delay and the next drawn frame (a turn of the loop here).
    ffi->services().scheduler.call_after(delay, [weak] {
        auto f = weak.lock();
        if (!f) return;
        f->services().scheduler.post([weak] {
            if (auto g = weak.lock()) g->canvasModel->updateScrollPercent();
        });
    });
}

void CanvasModel::updateScrollPercent() {
    auto fraction = [](const ScrollController& c) {
        if (!c.attached) return 0.0;
        const double before = std::max(0.0, c.position - c.minExtent);
        const double after = std::max(0.0, c.maxExtent - c.position);
        return before / (before + c.viewport + after);
    };
    setScrollPercent(fraction(horizontal), fraction(vertical));
}

void CanvasModel::setScrollPercent(double x, double y) {
    scrollX_ = std::isfinite(x) ? x : 0;
    scrollY_ = std::isfinite(y) ? y : 0;
}

CanvasModel::ScrollInfo CanvasModel::getScrollInfo() const {
    ScrollInfo s;
    if (horizontal.attached) {
        s.px = horizontal.position;
        s.mx = horizontal.maxExtent;
    }
    if (vertical.attached) {
        s.py = vertical.position;
        s.my = vertical.maxExtent;
    }
    return s;
}

void CanvasModel::pushScrollPositionToUI(double x, double y) {
    if (horizontal.attached) {
        horizontal.position = x;
        if (horizontal.jumpTo) horizontal.jumpTo(x);
    }
    if (vertical.attached) {
        vertical.position = y;
        if (vertical.jumpTo) vertical.jumpTo(y);
    }
}

QCoro::Task<> CanvasModel::initializeEdgeScrollEdgeThickness() {
    auto ffi = parent();
    if (!ffi) co_return;
    auto answer = co_await ffi->services().core.sessionGetEdgeScrollEdgeThickness(sessionId);
    if (answer && *answer) edgeThickness_ = **answer;
}

void CanvasModel::initializeEdgeScrollFallback() {
    auto ffi = parent();
    if (!ffi) return;
    fallback_ = std::make_unique<EdgeScrollFallbackState>(*this, ffi->services().scheduler);
}

void CanvasModel::disableEdgeScroll() {
    edgeState_ = EdgeScrollState::inactive;
    cancelEdgeScroll();
}

void CanvasModel::cancelEdgeScroll() {
    if (fallback_) fallback_->stop();
}

std::pair<double, double> CanvasModel::edgeVector(double x, double y, double w, double h, int t) {
    auto axis = [t](double v, double extent) -> double {
        if (v < t) return static_cast<float>(v - t);
        if (v >= extent - t) return static_cast<float>(v - (extent - t));
        return 0;
    };
    return {axis(x, w), axis(y, h)};
}

int CanvasModel::bumpOf(double d) {
    const double v = -d;
    const double sign = v > 0 ? 1 : (v < 0 ? -1 : 0);
    return static_cast<int>(std::round(v + sign * 0.5));
}

QCoro::Task<> CanvasModel::edgeScrollMouse(double x, double y) {
    const double t = edgeThickness_, w = size_.w, h = size_.h;
    if (edgeState_ == EdgeScrollState::inactive || w == 0 || h == 0) co_return;
    if (!horizontal.attached && !vertical.attached) co_return;
    if (edgeState_ == EdgeScrollState::armed) {
        if (!(x >= t && y >= t && x < w - t && y < h - t)) co_return;
        edgeState_ = EdgeScrollState::active;
    }
    auto [dx, dy] = edgeVector(x, y, w, h, edgeThickness_);
    const auto info = getScrollInfo();
    dx = std::clamp(dx, -info.px, info.mx - info.px);
    dy = std::clamp(dy, -info.py, info.my - info.py);
    if (dx == 0 && dy == 0) {
        if (fallback_) fallback_->stop();
        co_return;
    }
    if (bumpMouseIsWorking_) {
        auto ffi = parent();
        if (ffi) {
            nlohmann::ordered_json arg = {{"dx", bumpOf(dx)}, {"dy", bumpOf(dy)}};
            auto answer = co_await ffi->services().window.callWindow(0, "bump_mouse", std::move(arg));
            if (answer.ok && answer.value.is_boolean() && answer.value.get<bool>()) {
                performEdgeScroll(dx, dy);
                co_return;
            }
        }
    }
    bumpMouseIsWorking_ = false;
    if (!fallback_) initializeEdgeScrollFallback();
    if (fallback_) {
        fallback_->vectorX = dx;
        fallback_->vectorY = dy;
        fallback_->start();
    }
}

void CanvasModel::performEdgeScroll(double dx, double dy) {
    const auto info = getScrollInfo();
    const double nx = std::clamp(info.px + dx, 0.0, info.mx);
    const double ny = std::clamp(info.py + dy, 0.0, info.my);
    pushScrollPositionToUI(nx, ny);
    updateScrollPercent();
    listeners.notify();
}

void CanvasModel::moveDesktopMouse(double x, double y) {
    const double w = size_.w, h = size_.h;
    if (w == 0 || h == 0) return;
    const double dw = getDisplayWidth(), dh = getDisplayHeight(), s = scale_;
    const double fx = dw * s > w ? std::trunc(x - dw * s * (x / w) - x_) : 0;
    const double fy = dh * s > h ? std::trunc(y - dh * s * (y / h) - y_) : 0;
    if (!std::isfinite(fx) || !std::isfinite(fy)) {
        if (auto ffi = parent()) {
            ffi->services().print("(x,y) (" + std::to_string(x) + "," + std::to_string(y) + "), (_x,_y) (" + std::to_string(x_) +
                                  "," + std::to_string(y_) + "), _scale " + std::to_string(scale_) + ", display size (" +
                                  std::to_string(dw) + "," + std::to_string(dh) + "), size " + std::to_string(w) + "x" +
                                  std::to_string(h) + ", , not a finite number");
        }
        return;
    }
    x_ += fx;
    y_ += fy;
    if (fx != 0 || fy != 0) listeners.notify();
}

void CanvasModel::setRemoteCursorMoved(bool value) {
    auto ffi = parent();
    if (!ffi) return;
    if (auto holder = shared_state::remoteCursorMoved(ffi->services().registry, id)) holder->set(value);
}

void CanvasModel::updateLocalCursor() {
    auto ffi = parent();
    if (!ffi || ffi->ffiModel->viewOnly || !ffi->ffiModel->keyboard()) return;
    setRemoteCursorMoved(false);
}

void CanvasModel::activateLocalCursor() { setRemoteCursorMoved(false); }

bool CanvasModel::cursorEmbedded() const {
    auto ffi = parent();
    return ffi && ffi->ffiModel->pi->cursorEmbedded();
}

void CanvasModel::clear() {
    x_ = 0;
    y_ = 0;
    scale_ = 1;
    viewStyle = ViewStyle::defaultViewStyle();
}

CanvasCoords CanvasCoords::fromCanvasModel(const CanvasModel& m) {
    return CanvasCoords{m.x(), m.y(), m.scale(), m.scrollX(), m.scrollY(), m.scrollStyle(), m.size().w, m.size().h};
}

nlohmann::ordered_json CanvasCoords::toJson() const {
    // Every real goes out as a floating-point number, 1.0 rather than 1.
    nlohmann::ordered_json j;
    j["x"] = static_cast<double>(x);
    j["y"] = static_cast<double>(y);
    j["scale"] = static_cast<double>(scale);
    j["scrollX"] = static_cast<double>(scrollX);
    j["scrollY"] = static_cast<double>(scrollY);
    j["scrollStyle"] = scrollStyleName(scrollStyle);
    j["size"] = {{"w", static_cast<double>(w)}, {"h", static_cast<double>(h)}};
    return j;
}

std::optional<CanvasCoords> CanvasCoords::fromJson(const nlohmann::ordered_json& j) {
    if (!j.is_object()) return std::nullopt;
    CanvasCoords c;
    auto real = [](const nlohmann::ordered_json& obj, const char* key, double& out) {
        auto it = obj.find(key);
        if (it == obj.end() || !it->is_number_float()) return false;
        out = it->get<double>();
        return true;
    };
    if (!real(j, "x", c.x) || !real(j, "y", c.y) || !real(j, "scale", c.scale) || !real(j, "scrollX", c.scrollX) ||
        !real(j, "scrollY", c.scrollY)) {
        return std::nullopt;
    }
    auto style = j.find("scrollStyle");
    c.scrollStyle = ScrollStyle::scrollauto;
    if (style != j.end() && style->is_string()) {
        if (auto parsed = scrollStyleFromString(style->get<std::string>())) c.scrollStyle = *parsed;
    }
    auto size = j.find("size");
    if (size == j.end() || !size->is_object() || !real(*size, "w", c.w) || !real(*size, "h", c.h)) return std::nullopt;
    return c;
}

namespace model {

std::string canvasConfigText(int currentDisplay, double xCursor, double yCursor, double xCanvas, double yCanvas, double scale) {
    nlohmann::ordered_json j;
    j["xCursor"] = xCursor;
    j["yCursor"] = yCursor;
    j["xCanvas"] = xCanvas;
    j["yCanvas"] = yCanvas;
    j["scale"] = scale;
    j["currentDisplay"] = currentDisplay;
    return j.dump();
}

QCoro::Task<> setCanvasConfig(FFI& ffi, int currentDisplay, double xCursor, double yCursor, double xCanvas, double yCanvas,
                              double scale) {
    auto answer = co_await ffi.services().core.sessionSetUiOption(
        ffi.sessionId(), "canvas", canvasConfigText(currentDisplay, xCursor, yCursor, xCanvas, yCanvas, scale));
    (void)answer;
}

QCoro::Task<> initializeCursorAndCanvas(std::shared_ptr<FFI> ffi) {
    auto r = ffi->ffiModel->displaysRect();
    ffi->cursorModel->updateDisplayOrigin(r ? r->left : 0, r ? r->top : 0, true);
    co_return;
}

}  // namespace model

}  // namespace app
