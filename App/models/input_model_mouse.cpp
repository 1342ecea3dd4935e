// The mouse, wheel and trackpad side of the input model.

#include <cmath>

#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {

std::string buttonsName(int b) {
    switch (b) {
    case 1: return "left";
    case 2: return "right";
    case 4: return "wheel";
    case 8: return "back";
    case 16: return "forward";
    default: return "";
    }
}

int intOf(const nlohmann::ordered_json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<int>() : 0;
}
std::string textOf(const nlohmann::ordered_json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

long long trunc64(double v) { return static_cast<long long>(std::trunc(v)); }

// The wheel and trackpad texts are written with a blank after each colon
// and comma, unlike the other mouse messages.
std::string spacedText(const char* type, long long x, long long y) {
    return std::string("{\"type\": \"") + type + "\", \"x\": \"" + std::to_string(x) + "\", \"y\": \"" + std::to_string(y) + "\"}";
}

}  // namespace

nlohmann::ordered_json InputModel::modify(nlohmann::ordered_json msg) const {
    if (ctrl) msg["ctrl"] = "true";
    if (shift) msg["shift"] = "true";
    if (alt) msg["alt"] = "true";
    if (command) msg["command"] = "true";
    return msg;
}

void InputModel::sendMouseText(std::string text) { services().core.sendMouseUnawaited(sessionId_, std::move(text)); }

void InputModel::sendPointerText(const std::string& text) { services().core.sessionSendPointer(sessionId_, text); }

bool InputModel::edgeScrollOn() const {
    auto p = ffi();
    return p && p->canvasModel && p->canvasModel->scrollStyle() == ScrollStyle::scrolledge;
}

nlohmann::ordered_json InputModel::getMouseEvent(const PointerEvent& e, const std::string& type) {
    auto f = getMouseEventFields(e, type);
    nlohmann::ordered_json out;
    out["buttons"] = f.buttons;
    out["type"] = f.type;
    return out;
}

InputModel::MouseEvt InputModel::getMouseEventFields(const PointerEvent& e, const std::string& type) {
    std::string t = type;
    int b = 0;
    if (type == "mousemove") {
        if (e.buttons != lastButtons_) {
            const int d = e.buttons - lastButtons_;
            if (d < 1) {
                t = "mouseup";
                b = -d;
            } else {
                t = "mousedown";
                b = d;
            }
        } else {
            b = lastButtons_;
        }
    } else {
        b = e.buttons != 0 ? e.buttons : lastButtons_;
    }
    lastButtons_ = (t == "mouseup" && e.buttons == lastButtons_) ? 0 : e.buttons;
    if (relativeMouseMode->get() && t == "mouseup") pressedButtons_ &= ~b;
    return MouseEvt{b, std::move(t)};
}

bool InputModel::checkPeerControlProtected(double x, double y) {
    auto p = ffi();
    bool blocked = false;
    if (p && p->ffiModel && p->cursorModel) {
        auto& cursor = *p->cursorModel;
        if (p->ffiModel->viewOnly && p->ffiModel->showMyCursor) {
            blocked = false;
        } else if (cursor.isPeerControlProtected()) {
            blocked = true;
        } else if (!cursor.gotMouseControl) {
            if (std::abs(x - lastMousePos.x) <= 12 && std::abs(y - lastMousePos.y) <= 12) {
                blocked = true;
            } else {
                cursor.gotMouseControl = true;
            }
        }
    }
    lastMousePos = Point{x, y};
    return blocked;
}

std::optional<nlohmann::ordered_json> InputModel::processEventToPeer(const nlohmann::ordered_json& evt, Point position,
                                                                     bool edgeScroll, bool moveCanvas, bool onExit) {
    auto m = processEvent(MouseEvt{intOf(evt, "buttons"), textOf(evt, "type")}, position, edgeScroll, moveCanvas, onExit);
    if (!m) return std::nullopt;
    nlohmann::ordered_json msg;
    msg["buttons"] = m->buttons;
    msg["type"] = m->type;
    msg["x"] = m->x;
    msg["y"] = m->y;
    return msg;
}

std::optional<InputModel::MouseMessage> InputModel::processEvent(const MouseEvt& evt, Point position, bool edgeScroll,
                                                                 bool moveCanvas, bool onExit) {
    if (isViewCamera()) return std::nullopt;
    const int b = evt.buttons;
    const std::string& evType = evt.type;
    const bool releasePressed = evType == "mouseup" && !buttonsName(b).empty() && (b & pressedButtons_) != 0;
    const double x = position.x;
    const double y = std::max(0.0, position.y);
    if (checkPeerControlProtected(x, y) && !releasePressed) return std::nullopt;
    std::string type;
    if (evType == "mousedown") {
        type = "down";
    } else if (evType == "mouseup") {
        type = "up";
    } else if (evType == "mousemove") {
        type = "";
        pointerMovedAfterEnter_ = true;
    } else {
        return std::nullopt;
    }
    if (type == "down" && !pointerMovedAfterEnter_) {
        lastMousePos = Point{x, y};
        refreshMousePos();
    }
    auto point = handlePointerDevicePos("mouse", type.empty(), type, x, y, b, edgeScroll, moveCanvas, onExit);
    if (!point) return std::nullopt;
    if (releasePressed) pressedButtons_ &= ~b;
    MouseMessage msg;
    msg.buttons = buttonsName(b);
    msg.type = type;
    if (type.empty()) {
        msg.x = std::to_string(trunc64(point->x));
        msg.y = std::to_string(trunc64(point->y));
    } else {
        msg.x = "0";
        msg.y = "0";
    }
    if (type == "down" && !msg.buttons.empty()) pressedButtons_ |= b;
    return msg;
}

// The message's JSON text, written directly: its values never need escaping.
std::string InputModel::messageText(const MouseMessage& m) const {
    std::string t;
    t.reserve(96);
    t += R"({"buttons":")";
    t += m.buttons;
    t += R"(","type":")";
    t += m.type;
    t += R"(","x":")";
    t += m.x;
    t += R"(","y":")";
    t += m.y;
    t += '"';
    if (ctrl) t += R"(,"ctrl":"true")";
    if (shift) t += R"(,"shift":"true")";
    if (alt) t += R"(,"alt":"true")";
    if (command) t += R"(,"command":"true")";
    t += '}';
    return t;
}

bool InputModel::sendMouseEvent(const MouseEvt& evt, Point position, bool edgeScroll, bool moveCanvas, bool onExit) {
    auto msg = processEvent(evt, position, edgeScroll, moveCanvas, onExit);
    if (!msg) return false;
    sendMouseText(messageText(*msg));
    return true;
}

std::optional<nlohmann::ordered_json> InputModel::handleMouse(const nlohmann::ordered_json& evt, Point position, bool edgeScroll,
                                                              bool moveCanvas, bool onExit) {
    auto msg = processEvent(MouseEvt{intOf(evt, "buttons"), textOf(evt, "type")}, position, edgeScroll, moveCanvas, onExit);
    if (!msg) return std::nullopt;
    sendMouseText(messageText(*msg));
    nlohmann::ordered_json sent;
    sent["buttons"] = msg->buttons;
    sent["type"] = msg->type;
    sent["x"] = msg->x;
    sent["y"] = msg->y;
    return modify(std::move(sent));
}

std::optional<Point> InputModel::handlePointerDevicePos(const std::string& kind, bool isMove, const std::string& type, double x,
                                                        double y, int buttons, bool edgeScroll, bool moveCanvas, bool onExit) {
    auto p = ffi();
    if (!p || !p->canvasModel || !p->ffiModel) return std::nullopt;
    auto& canvasModel = *p->canvasModel;
    CanvasCoords canvas = CanvasCoords::fromCanvasModel(canvasModel);
    std::optional<Rect> rect = p->ffiModel->rect;
    if (isMove && !remoteWindowCoords_.empty() && windowRect_ &&
        (x < 0 || y < 0 || x > windowRect_->width() || y > windowRect_->height())) {
        if (const auto* entry = findRemoteCoords(x, y, remoteWindowCoords_)) {
            if (auto c = CanvasCoords::fromJson(entry->canvas)) canvas = *c;
            rect = entry->remoteRect;
            isMove = false;
            x -= entry->relativeOffsetX;
            y -= entry->relativeOffsetY;
        }
    }
    const bool full = p->services().window.fullscreen();
    x -= CanvasModel::windowBorderWidth(full);
    y -= CanvasModel::tabBarHeight(full) + CanvasModel::windowBorderWidth(full);
    if (isMove) {
        if (edgeScroll) {
            ui_engine::spawn(canvasModel.edgeScrollMouse(x, y));
        } else if (moveCanvas) {
            canvasModel.moveDesktopMouse(x, y);
        }
        canvasModel.updateLocalCursor();
    }
    if (!rect) return std::nullopt;
    const double s = canvas.scale, W = canvas.w, H = canvas.h;
    const double L = rect->left, T = rect->top, R = rect->right, B = rect->bottom;
    double px = 0, py = 0;
    if (canvas.scrollStyle == ScrollStyle::scrollauto) {
        px = x - canvas.x;
        py = y - canvas.y;
    } else {
        const double iw = (R - L) * s, ih = (B - T) * s;
        px = x + iw * canvas.scrollX;
        if (W > iw) px -= (W - iw) / 2;
        py = y + ih * canvas.scrollY;
        if (H > ih) py -= (H - ih) / 2;
    }
    if (s == 0) return std::nullopt;
    px /= s;
    py /= s;
    if (s > 0 && s < 1) {
        if (W - x < 3) px += 1 / s - 1;
        if (H - y < 3) py += 1 / s - 1;
    }
    px += L;
    py += T;
    if (onExit) {
        auto edge = setNearestEdge(*rect, px, py);
        px = edge.x;
        py = edge.y;
    }
    return getPointInRemoteRect(true, p->ffiModel->pi->platform, kind, type, *rect, buttons, px, py);
}

std::optional<Point> InputModel::getPointInRemoteRect(bool localDesktop, const std::string& peerPlatform, const std::string& kind,
                                                      const std::string& type, const Rect& rect, int buttons, double x, double y) {
    const bool windows = peerPlatform == "Windows";
    const double L = rect.left, T = rect.top;
    const double R = windows ? rect.right : rect.right - 1;
    const double B = windows ? rect.bottom : rect.bottom - 1;
    if (x >= L - 5 && x < L) x = L;
    if (x > R && x <= R + 5) x = R;
    if (y >= T - 5 && y < T) y = T;
    if (y > B && y <= B + 5) y = B;
    const bool xIn = x >= L && x <= R, yIn = y >= T && y <= B;
    if (localDesktop) {
        if (kind == "mouse" && (!xIn || !yIn) && !(type == "up" && buttons == 1)) return std::nullopt;
        return Point{x, y};
    }
    if (!xIn && !yIn) return std::nullopt;
    return Point{std::clamp(x, L, R), std::clamp(y, T, B)};
}

Point InputModel::setNearestEdge(const Rect& rect, double x, double y) {
    const double l = rect.left, t = rect.top, r = rect.right - 1, b = rect.bottom - 1;
    const double dl = x - l, dr = r - x, dt = y - t, db = b - y;
    if (dr > dl && dl < dt && dl < db) x = l;
    if (dr < dl && dr < dt && dr < db) x = r;
    if (dl > dt && dr > dt && db > dt) y = t;
    if (dl > db && dr > db && db < dt) y = b;
    return Point{x, y};
}

const RemoteWindowCoords* InputModel::findRemoteCoords(double x, double y, const std::vector<RemoteWindowCoords>& list) {
    for (const auto& c : list) {
        if (x >= c.relativeOffsetX && y >= c.relativeOffsetY && x <= c.relativeOffsetX + c.windowRect.width() &&
            y <= c.relativeOffsetY + c.windowRect.height()) {
            return &c;
        }
    }
    return nullptr;
}

QCoro::Task<std::optional<Rect>> InputModel::fillRemoteCoordsAndGetCurFrame(std::vector<RemoteWindowCoords>& list) {
    auto alive = alive_;
    auto p = ffi();
    if (!p || !p->hasServices()) co_return std::nullopt;
    auto others = co_await p->services().window.otherRemoteWindowCoords();
    if (!*alive) co_return std::nullopt;
    auto frame = services().windowFrame ? services().windowFrame() : std::nullopt;
    if (!frame) {
        log("Failed to get frame of window " + std::to_string(services().windowId) + ", it may be hidden");
        co_return std::nullopt;
    }
    for (auto& c : others) {
        c.relativeOffsetX = c.windowRect.left - frame->left;
        c.relativeOffsetY = c.windowRect.top - frame->top;
        list.push_back(std::move(c));
    }
    co_return frame;
}

void InputModel::queryOtherWindowCoords() {
    ui_engine::spawn([](InputModel* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        std::vector<RemoteWindowCoords> list;
        auto frame = co_await self->fillRemoteCoordsAndGetCurFrame(list);
        if (!*alive) co_return;
        self->remoteWindowCoords_ = std::move(list);
        self->windowRect_ = frame;
    }(this, alive_));
}

void InputModel::refreshMousePos() { sendMouseEvent(MouseEvt{0, "mousemove"}, lastMousePos, edgeScrollOn()); }

void InputModel::tryMoveEdgeOnExit(Point position) { sendMouseEvent(MouseEvt{0, "mousemove"}, position, false, true, true); }

// ---- pointer handlers

void InputModel::onPointHoverImage(const PointerEvent& e) {
    stopFling_ = true;
    auto p = ffi();
    if (p && p->ffiModel && p->ffiModel->viewOnly && !p->ffiModel->showMyCursor) return;
    if (e.kind != PointerKind::mouse) return;
    if (relativeMouseMode->get()) relativeMouse_->updatePointerRegionTopLeftGlobal(e.position, e.localPosition);
    isPhysicalMouse.set(true);
    if (relativeMouse_->handleRelativeMouseMove(e.localPosition)) return;
    sendMouseEvent(getMouseEventFields(e, "mousemove"), e.position, edgeScrollOn());
}

void InputModel::onPointDownImage(const PointerEvent& e) {
    static const char* kinds[] = {"mouse", "touch", "stylus", "trackpad"};
    log(std::string("onPointDownImage ") + kinds[static_cast<int>(e.kind)]);
    stopFling_ = true;
    queryOtherWindowCoords_ = true;
    remoteWindowCoords_.clear();
    windowRect_.reset();
    auto p = ffi();
    if (p && p->ffiModel && p->ffiModel->viewOnly && !p->ffiModel->showMyCursor) return;
    if (isViewCamera()) return;
    if (e.kind == PointerKind::mouse) isPhysicalMouse.set(true);
    if (relativeMouseMode->get()) relativeMouse_->updatePointerRegionTopLeftGlobal(e.position, e.localPosition);
    if (e.kind != PointerKind::mouse) {
        isPhysicalMouse.set(false);
        return;
    }
    if (relativeMouseMode->get()) {
        ui_engine::spawn(relativeMouse_->sendRelativeMouseButton(getMouseEvent(e, "mousedown")));
    } else {
        sendMouseEvent(getMouseEventFields(e, "mousedown"), e.position);
    }
}

void InputModel::onPointUpImage(const PointerEvent& e) {
    queryOtherWindowCoords_ = false;
    auto p = ffi();
    if (p && p->ffiModel && p->ffiModel->viewOnly && !p->ffiModel->showMyCursor) return;
    if (isViewCamera()) return;
    if (relativeMouseMode->get()) relativeMouse_->updatePointerRegionTopLeftGlobal(e.position, e.localPosition);
    if (e.kind != PointerKind::mouse || !isPhysicalMouse.get()) return;
    if (relativeMouseMode->get()) {
        ui_engine::spawn(relativeMouse_->sendRelativeMouseButton(getMouseEvent(e, "mouseup")));
    } else {
        sendMouseEvent(getMouseEventFields(e, "mouseup"), e.position);
    }
}

void InputModel::onPointMoveImage(const PointerEvent& e) {
    auto p = ffi();
    if (p && p->ffiModel && p->ffiModel->viewOnly && !p->ffiModel->showMyCursor) return;
    if (isViewCamera() || e.kind != PointerKind::mouse) return;
    if (relativeMouseMode->get()) relativeMouse_->updatePointerRegionTopLeftGlobal(e.position, e.localPosition);
    if (queryOtherWindowCoords_) {
        queryOtherWindowCoords_ = false;
        p->services().scheduler.post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.expired()) queryOtherWindowCoords();
        });
    }
    if (!isPhysicalMouse.get()) return;
    if (relativeMouse_->handleRelativeMouseMove(e.localPosition)) return;
    sendMouseEvent(getMouseEventFields(e, "mousemove"), e.position, edgeScrollOn());
}

void InputModel::onPointerSignalImage(double dx, double dy) {
    if (isViewOnly() || isViewCamera()) return;
    int sx = 0, sy = 0;
    auto step = [](double d) {
        const auto t = trunc64(d);
        return t > 0 ? -1 : (t < 0 ? 1 : 0);
    };
    if (std::abs(dy) >= std::abs(dx)) {
        sy = step(dy);
    } else {
        sx = step(dx);
    }
    sendMouseText(spacedText("wheel", sx, sy));
}

// ---- trackpad

void InputModel::onPointerPanZoomStart(const PanZoomEvent& e) {
    lastScale_ = 1.0;
    stopFling_ = true;
    if (isViewOnly() || isViewCamera()) return;
    auto p = ffi();
    if (p && p->ffiModel && p->ffiModel->isPeerAndroid()) handlePointerEvent("pan_start", e.position);
}

void InputModel::sendTrackpad(int sx, int sy) { sendMouseText(spacedText("trackpad", sx, sy)); }

void InputModel::onPointerPanZoomUpdate(const PanZoomEvent& e) {
    if (isViewOnly() || isViewCamera()) return;
    auto p = ffi();
    const bool android = p && p->ffiModel && p->ffiModel->isPeerAndroid();
    const std::string platform = peerPlatform();
    if (!android) {
        const auto change = trunc64((e.scale - lastScale_) * 1000);
        lastScale_ = e.scale;
        if (change != 0) {
            sendPointerText(nlohmann::ordered_json{{"k", "touch"}, {"v", {{"t", "scale"}, {"v", change}}}}.dump());
            return;
        }
    }
    double dx = e.panDelta.x * trackpadSpeedInner_, dy = e.panDelta.y * trackpadSpeedInner_;
    if (platform == "Windows") {
        dx *= 2.5;
        dy *= 2.5;
    }
    const double ax = std::abs(dx), ay = std::abs(dy);
    if (!(ax < 0.2 && ay < 0.2)) {
        if (ay >= 1.6 * ax) {
            dx = 0;
        } else if (ax >= 1.6 * ay) {
            dy = 0;
        }
    }
    trackpadLastDelta_ = Point{dx, dy};
    long long sx = 0, sy = 0;
    if (platform == "Linux") {
        trackpadScrollRemainder_.x += dx * 0.06;
        trackpadScrollRemainder_.y += dy * 0.06;
        sx = trunc64(trackpadScrollRemainder_.x);
        sy = trunc64(trackpadScrollRemainder_.y);
        trackpadScrollRemainder_.x -= static_cast<double>(sx);
        trackpadScrollRemainder_.y -= static_cast<double>(sy);
    } else {
        sx = trunc64(dx);
        sy = trunc64(dy);
        if (sx == 0 && sy == 0) {
            auto unit = [](double d) { return d > 0.1 ? 1 : (d < -0.1 ? -1 : 0); };
            if (std::abs(dx) > std::abs(dy)) {
                sx = unit(dx);
            } else {
                sy = unit(dy);
            }
        }
    }
    if (sx == 0 && sy == 0) return;
    if (android) {
        handlePointerEvent("pan_update", Point{static_cast<double>(sx), static_cast<double>(sy)});
    } else if (!isViewCamera()) {
        sendTrackpad(static_cast<int>(sx), static_cast<int>(sy));
    }
}

QCoro::Task<> InputModel::onPointerPanZoomEnd(PanZoomEvent e) {
    auto alive = alive_;
    if (isViewCamera()) co_return;
    auto p = ffi();
    if (p && p->ffiModel && p->ffiModel->isPeerAndroid()) {
        handlePointerEvent("pan_end", e.position);
        co_return;
    }
    sendPointerText(nlohmann::ordered_json{{"k", "touch"}, {"v", {{"t", "scale"}, {"v", 0}}}}.dump());
    co_await waitLastFlingDone();
    if (!*alive) co_return;
    stopFling_ = false;
    double threshold = trackpadSpeedInner_ * 2;
    if (peerPlatform() == "Windows") threshold *= 2.5;
    if (std::abs(trackpadLastDelta_.x) > threshold || std::abs(trackpadLastDelta_.y) > threshold) {
        fling_ = true;
        scheduleFling(trackpadLastDelta_.x, trackpadLastDelta_.y);
    }
    trackpadLastDelta_ = Point{};
}

QCoro::Task<> InputModel::waitLastFlingDone() {
    auto alive = alive_;
    auto p = ffi();
    if (fling_) stopFling_ = true;
    for (int i = 0; i < 5 && fling_ && p && p->hasServices(); ++i) {
        // An awaited pause: the loop runs on, so the fling's own step can end it.
        co_await ui_engine::sleep_for(p->services().scheduler, std::chrono::milliseconds(10));
        if (!*alive) co_return;
    }
    if (flingTimer_ && p && p->hasServices()) p->services().scheduler.cancel(*flingTimer_);
    flingTimer_.reset();
}

void InputModel::scheduleFling(double vx, double vy) {
    if (isViewCamera()) return;
    if ((vx == 0 && vy == 0) || stopFling_) {
        fling_ = false;
        return;
    }
    auto p = ffi();
    if (!p || !p->hasServices()) return;
    flingTimer_ = p->services().scheduler.call_after(std::chrono::milliseconds(30), [this, vx, vy, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        flingTimer_.reset();
        auto session = ffi();
        if (stopFling_ || !session || session->closed) {
            fling_ = false;
            return;
        }
        const double nx = vx * 0.97, ny = vy * 0.97;
        long long sx = trunc64(nx), sy = trunc64(ny);
        if (peerPlatform() == "Linux") {
            sx = trunc64(nx * 0.06);
            sy = trunc64(ny * 0.06);
        }
        if (sx != 0 || sy != 0) {
            sendTrackpad(static_cast<int>(sx), static_cast<int>(sy));
            scheduleFling(nx, ny);
        } else {
            fling_ = false;
        }
    });
}

void InputModel::stopFling() {
    stopFling_ = true;
    if (flingTimer_) {
        if (auto p = ffi(); p && p->hasServices()) p->services().scheduler.cancel(*flingTimer_);
    }
    flingTimer_.reset();
    fling_ = false;
}

QCoro::Task<> InputModel::updateTrackpadSpeed() {
    auto alive = alive_;
    auto speed = co_await services().core.sessionGetTrackpadSpeed(sessionId_);
    if (!*alive) co_return;
    int v = speed && *speed ? **speed : 100;
    if (v < 10 || v > 1000) v = 100;
    trackpadSpeed = v;
    trackpadSpeedInner_ = v / 100.0;
}

// ---- relative mouse mode

bool InputModel::setRelativeMouseMode(bool on) { return relativeMouse_->setRelativeMouseMode(on); }
void InputModel::toggleRelativeMouseMode() { relativeMouse_->toggleRelativeMouseMode(); }
bool InputModel::isRelativeMouseModeSupported() const { return relativeMouse_->isSupported(); }
void InputModel::updatePointerLockCenter() { ui_engine::spawn(relativeMouse_->updatePointerLockCenter()); }
void InputModel::updateImageWidgetSize(double width, double height) { relativeMouse_->updateImageWidgetSize(width, height); }
void InputModel::onWindowBlur() { relativeMouse_->onWindowBlur(); }
void InputModel::onWindowFocus() { relativeMouse_->onWindowFocus(); }

void InputModel::disposeRelativeMouseMode() {
    relativeMouse_->dispose();
    cancelPointerLockCenterDebounce = nullptr;
    relativeMouseMode->unlisten(relativeWatcher_);
    relativeWatcher_ = 0;
    auto p = ffi();
    if (p && p->hasServices() && !p->id.empty()) p->services().window.setRelativeMouseModeState(p->id, std::nullopt);
}

// No operation of this system holds a side button down, so there is none to release.
void InputModel::disposeSideButtonTracking() {}

}  // namespace app
