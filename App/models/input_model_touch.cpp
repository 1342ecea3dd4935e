// The touch side and the mobile actions of the input model.

#include <cmath>

#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {
long long trunc64(double v) { return static_cast<long long>(std::trunc(v)); }
}  // namespace

void InputModel::handlePointerEvent(const std::string& type, Point p) {
    if (checkPeerControlProtected(p.x, p.y)) return;
    long long x = 0, y = 0;
    if (type == "pan_update") {
        x = trunc64(p.x);
        y = trunc64(p.y);
    } else {
        auto point = handlePointerDevicePos("touch", type == "pan_start" || type == "pan_end", type, p.x, p.y);
        if (!point) return;
        x = trunc64(point->x);
        y = trunc64(point->y);
    }
    nlohmann::ordered_json msg = {{"k", "touch"}, {"v", {{"t", type}, {"v", {{"x", x}, {"y", y}}}}}};
    msg = modify(std::move(msg));
    if (!isViewCamera()) sendPointerText(msg.dump());
}

QCoro::Task<> InputModel::sendMouse(std::string type, MouseButtons button) {
    if (!keyboardPerm() || isViewCamera()) co_return;
    nlohmann::ordered_json msg = {{"type", type}, {"buttons", mouseButtonName(button)}};
    co_await services().core.sessionSendMouse(sessionId_, modify(std::move(msg)).dump());
}

QCoro::Task<> InputModel::tap(MouseButtons button) {
    auto alive = alive_;
    co_await sendMouse("down", button);
    if (!*alive) co_return;
    co_await sendMouse("up", button);
}

QCoro::Task<> InputModel::moveMouse(double x, double y) {
    if (!keyboardPerm() || isViewCamera()) co_return;
    nlohmann::ordered_json msg = {{"x", std::to_string(trunc64(x))}, {"y", std::to_string(trunc64(y))}};
    co_await services().core.sessionSendMouse(sessionId_, modify(std::move(msg)).dump());
}

void InputModel::scroll(int steps) {
    // The wheel leaves neither a view-camera nor a view-only session.
    if (isViewCamera() || isViewOnly()) return;
    auto p = ffi();
    nlohmann::ordered_json msg = {{"id", p ? p->id : std::string()}, {"type", "wheel"}, {"y", std::to_string(steps)}};
    sendMouseText(modify(std::move(msg)).dump());
}

void InputModel::sendMobileRelativeMouseMove(double dx, double dy) {
    if (!keyboardPerm() || isViewCamera() || !isRelativeMouseModeSupported() || !relativeMouseMode->get()) return;
    relativeMoveRemainder_.x += dx;
    relativeMoveRemainder_.y += dy;
    const auto sx = trunc64(relativeMoveRemainder_.x), sy = trunc64(relativeMoveRemainder_.y);
    relativeMoveRemainder_.x -= static_cast<double>(sx);
    relativeMoveRemainder_.y -= static_cast<double>(sy);
    if (sx == 0 && sy == 0) return;
    nlohmann::ordered_json msg = {{"type", "move_relative"}, {"x", std::to_string(sx)}, {"y", std::to_string(sy)}};
    sendMouseText(modify(std::move(msg)).dump());
}

QCoro::Task<> InputModel::onMobileHome() { co_await tap(MouseButtons::wheel); }

QCoro::Task<> InputModel::onMobileBack() {
    auto p = ffi();
    const std::string version = p && p->ffiModel ? p->ffiModel->pi->version : std::string("1.3.8");
    co_await tap(compareVersions(version, "1.3.8") < 0 ? MouseButtons::right : MouseButtons::back);
}

void InputModel::onMobileApps() {
    ui_engine::spawn(sendMouse("down", MouseButtons::wheel));
    auto p = ffi();
    if (!p || !p->hasServices()) return;
    p->services().scheduler.call_after(std::chrono::milliseconds(500), [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) ui_engine::spawn(sendMouse("up", MouseButtons::wheel));
    });
}

void InputModel::tapHidKey(int usage) {
    // The hardware keys go out as they are: the mobile-actions menu that sends
    // them already decides whether they are offered.
    newKeyboardMode("ui_key", usage, true);
    auto p = ffi();
    if (!p || !p->hasServices()) return;
    p->services().scheduler.call_after(std::chrono::milliseconds(100), [this, usage, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) newKeyboardMode("ui_key", usage, false);
    });
}

}  // namespace app
