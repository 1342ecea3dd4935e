#include "desktop/pages/remote_touch_gestures.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/input_services.h"
#include "models/session_services.h"

namespace app {

bool RawTouchGestureDetectorRegion::touch() const {
    return lastDeviceKind_ == TouchDeviceKind::touch || lastDeviceKind_ == TouchDeviceKind::stylus ||
           lastDeviceKind_ == TouchDeviceKind::invertedStylus;
}

void RawTouchGestureDetectorRegion::onTapDown(TouchDeviceKind kind, Point local, Point global) {
    lastDeviceKind_ = kind;
    lastTapDownGlobal_ = global;
    if (!touch()) return;
    lastPosition_ = local;
    lastTapDown_ = local;
}

QCoro::Task<> RawTouchGestureDetectorRegion::onTapUp(Point local) {
    auto details = lastTapDown_;
    lastTapDown_.reset();
    if (!touch()) co_return;
    if (!co_await host_.moveCursor(local.x, local.y)) co_return;
    if (details && !touchModePanStarted_) {
        co_await host_.tapDown(TouchGestureHost::Button::left);
        co_await host_.tapUp(TouchGestureHost::Button::left);
    }
}

QCoro::Task<> RawTouchGestureDetectorRegion::onDoubleTapDown(TouchDeviceKind kind, Point local) {
    lastDeviceKind_ = kind;
    if (!touch()) co_return;
    lastPosition_ = local;
    (void)co_await host_.moveCursor(local.x, local.y);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onDoubleTap() {
    if (!touch()) co_return;
    if (host_.touchMode() && host_.lastMoveBlocked()) co_return;
    if (!host_.inside(lastPosition_.x, lastPosition_.y)) co_return;
    co_await host_.tap(TouchGestureHost::Button::left);
    co_await host_.tap(TouchGestureHost::Button::left);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onLongPressDown(TouchDeviceKind kind, Point local) {
    lastDeviceKind_ = kind;
    if (!touch()) co_return;
    lastPosition_ = local;
    cachedLongPressPosition_ = local;
    if (!host_.inside(local.x, local.y)) co_return;
    lastLongPressDownTime_ = host_.nowMillis();
    if (host_.peerPlatform() == "Android") {
        (void)co_await host_.moveCursor(local.x, local.y);
        co_await host_.tapDown(TouchGestureHost::Button::left);
    }
}

QCoro::Task<> RawTouchGestureDetectorRegion::onLongPress() {
    if (!touch() || host_.peerPlatform() == "Android") co_return;
    if (co_await host_.moveCursor(cachedLongPressPosition_.x, cachedLongPressPosition_.y))
        co_await host_.tap(TouchGestureHost::Button::right);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onLongPressMoveUpdate(Point local) {
    if (host_.peerPlatform() != "Android" || !touch()) co_return;
    if (host_.inside(local.x, local.y)) (void)co_await host_.moveCursor(local.x, local.y);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onLongPressUp() {
    if (touch()) co_await host_.tapUp(TouchGestureHost::Button::left);
}

void RawTouchGestureDetectorRegion::onDoubleFingerTapDown(TouchDeviceKind kind, Point local) {
    lastDeviceKind_ = kind;
    if (touch()) doubleFingerTapPosition_ = local;
}

QCoro::Task<> RawTouchGestureDetectorRegion::onDoubleFingerTap(TouchDeviceKind kind) {
    lastDeviceKind_ = kind;
    if (touch() && host_.inside(doubleFingerTapPosition_.x, doubleFingerTapPosition_.y))
        co_await host_.tap(TouchGestureHost::Button::right);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onOneFingerPanStart(std::optional<TouchDeviceKind> kind, Point local) {
    auto details = lastTapDown_;
    lastTapDown_.reset();
    if (kind) lastDeviceKind_ = *kind;
    if (!touch()) co_return;
    if (details) (void)co_await host_.moveCursor(details->x, details->y);
    if (host_.shouldBlock(local.x, local.y) || !host_.inside(local.x, local.y)) co_return;
    touchModePanStarted_ = true;
    host_.captureRemoteWindowCoords();
    if (host_.nowMillis() - lastLongPressDownTime_ < 500)
        (void)co_await host_.moveCursor(cachedLongPressPosition_.x, cachedLongPressPosition_.y);
    if (!host_.relativeMouseMode()) co_await host_.sendMouse("down", TouchGestureHost::Button::left);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onOneFingerPanUpdate(Point local, Point delta) {
    if (!touch() || host_.shouldBlock(local.x, local.y) || !touchModePanStarted_) co_return;
    if (host_.relativeMouseMode()) {
        host_.sendRelativeMove(delta.x, delta.y);
        co_return;
    }
    co_await host_.updatePan(delta.x, delta.y, local.x, local.y);
}

QCoro::Task<> RawTouchGestureDetectorRegion::onOneFingerPanEnd() {
    touchModePanStarted_ = false;
    if (!touch()) co_return;
    host_.clearRemoteWindowCoords();
    if (!host_.relativeMouseMode()) co_await host_.sendMouse("up", TouchGestureHost::Button::left);
}

void RawTouchGestureDetectorRegion::onTwoFingerScaleStart(Point focal) {
    lastTapDown_.reset();
    // A new pinch is measured from its own start; carrying the last pinch's
    // end scale over would open it with a jump.
    lastScale_ = 1;
    if (touch() && specialHoldDrag) lastHoldDragFocal_ = focal;
}

QCoro::Task<> RawTouchGestureDetectorRegion::onTwoFingerScaleUpdate(Point focal, double scale) {
    if (!touch()) co_return;
    if (specialHoldDrag) {
        const Point delta{focal.x - lastHoldDragFocal_.x, focal.y - lastHoldDragFocal_.y};
        lastHoldDragFocal_ = focal;
        co_await host_.updatePan(delta.x * 2, delta.y * 2, focal.x, focal.y);
        co_return;
    }
    const int v = static_cast<int>((scale - lastScale_) * 1000);
    lastScale_ = scale;
    if (v != 0 && !isCamera_) host_.sendPointer(nlohmann::json{{"k", "touch"}, {"v", {{"t", "scale"}, {"v", v}}}}.dump());
}

QCoro::Task<> RawTouchGestureDetectorRegion::onTwoFingerScaleEnd() {
    if (!touch() || isCamera_) co_return;
    host_.sendPointer(nlohmann::json{{"k", "touch"}, {"v", {{"t", "scale"}, {"v", 0}}}}.dump());
    if (!specialHoldDrag) co_await host_.sendMouse("up", TouchGestureHost::Button::left);
}

void RawTouchGestureDetectorRegion::onThreeFingerVerticalDrag(double dy) {
    mouseScrollIntegral_ += dy / 4;
    if (mouseScrollIntegral_ > 1) {
        host_.scroll(1);
        mouseScrollIntegral_ = 0;
    } else if (mouseScrollIntegral_ < -1) {
        host_.scroll(-1);
        mouseScrollIntegral_ = 0;
    }
}

namespace {

class FfiTouchHost final : public TouchGestureHost {
public:
    explicit FfiTouchHost(std::shared_ptr<FFI> ffi) : ffi_(std::move(ffi)) {}
    QCoro::Task<bool> moveCursor(double x, double y) override { co_return co_await ffi_->cursorModel->move(x, y); }
    bool shouldBlock(double x, double y) const override { return ffi_->cursorModel->shouldBlock(x, y); }
    bool inside(double x, double y) const override { return ffi_->cursorModel->isInRemoteRect(x, y); }
    // The cursor model keeps no "last move blocked" flag of its own: its
    // moves are never blocked here (`shouldBlock` is false).
    bool lastMoveBlocked() const override { return false; }
    QCoro::Task<> updatePan(double dx, double dy, double x, double y) override {
        co_await ffi_->cursorModel->updatePan(dx, dy, x, y);
    }
    void captureRemoteWindowCoords() override {}
    void clearRemoteWindowCoords() override {}
    QCoro::Task<> tapDown(Button b) override { co_await ffi_->inputModel->tapDown(button(b)); }
    QCoro::Task<> tapUp(Button b) override { co_await ffi_->inputModel->tapUp(button(b)); }
    QCoro::Task<> tap(Button b) override { co_await ffi_->inputModel->tap(button(b)); }
    QCoro::Task<> sendMouse(const std::string& type, Button b) override { co_await ffi_->inputModel->sendMouse(type, button(b)); }
    void scroll(int steps) override { ffi_->inputModel->scroll(steps); }
    void sendRelativeMove(double dx, double dy) override { ffi_->inputModel->sendMobileRelativeMouseMove(dx, dy); }
    void sendPointer(const std::string& json) override {
        if (auto* input = ffi_->services().input) input->core.sessionSendPointer(ffi_->sessionId(), json);
    }
    bool relativeMouseMode() const override { return ffi_->inputModel->relativeMouseMode->get(); }
    bool touchMode() const override { return ffi_->ffiModel->touchMode; }
    std::string peerPlatform() const override { return ffi_->ffiModel->pi->platform; }
    std::int64_t nowMillis() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

private:
    static MouseButtons button(Button b) { return b == Button::left ? MouseButtons::left : MouseButtons::right; }
    std::shared_ptr<FFI> ffi_;
};

}  // namespace

std::unique_ptr<TouchGestureHost> makeTouchGestureHost(std::shared_ptr<FFI> ffi) { return std::make_unique<FfiTouchHost>(std::move(ffi)); }

}  // namespace app
