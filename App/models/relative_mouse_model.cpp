#include "models/relative_mouse_model.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "models/peer_info.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {
constexpr const char* kMinVersion = "1.4.5";

std::optional<std::string> buttonName(std::int64_t bits) {
    switch (bits) {
    case 1: return "left";
    case 2: return "right";
    case 4: return "wheel";
    case 8: return "back";
    case 16: return "forward";
    default: return std::nullopt;
    }
}
QCoro::Task<> discard(QCoro::Task<bool> task) { co_await std::move(task); }
}  // namespace

RelativeMouseModel::RelativeMouseModel(std::string sessionId, std::shared_ptr<ui_engine::Observable<bool>> enabled,
                                       Callbacks callbacks, InputServices& services, ui_engine::Scheduler& scheduler,
                                       std::shared_ptr<RelativeMouseStatics> statics,
                                       std::function<std::string(const std::string&)> translate,
                                       std::function<void(const std::string&)> log)
    : sessionId_(std::move(sessionId)),
      enabled_(std::move(enabled)),
      cb_(std::move(callbacks)),
      services_(services),
      scheduler_(scheduler),
      statics_(std::move(statics)),
      translate_(std::move(translate)),
      log_(std::move(log)) {}

RelativeMouseModel::~RelativeMouseModel() {
    *alive_ = false;
    if (flushTimer_) scheduler_.cancel(*flushTimer_);
    if (statics_->nativeOwner == this) statics_->nativeOwner = nullptr;
}

void RelativeMouseModel::fire(QCoro::Task<> task) { ui_engine::spawn(std::move(task)); }

bool RelativeMouseModel::isSupported() const {
    auto platform = cb_.peerPlatform ? cb_.peerPlatform() : std::nullopt;
    if (platform && *platform == "Linux") return false;
    const std::string version = cb_.peerVersion ? cb_.peerVersion() : std::string();
    return !version.empty() && compareVersions(version, kMinVersion) >= 0;
}

bool RelativeMouseModel::setRelativeMouseMode(bool on) {
    if (!on) {
        fire(discard(sendMouseMessageToSession(nlohmann::ordered_json{{"relative_mouse_mode", "0"}}, true, false)));
        fire(disableNativeRelativeMouseMode());
        enabled_->set(false);
        resetState();
        if (onDisabled) onDisabled();
        return true;
    }
    if (!(cb_.keyboardPerm && cb_.keyboardPerm())) return false;
    if (cb_.isViewCamera && cb_.isViewCamera()) return false;
    if (!imageSize_) {
        if (services_.toast) services_.toast(translate_("rel-mouse-not-ready-tip"), false);
        return false;
    }
    if (!isSupported()) {
        if (services_.toast) services_.toast(translate_("rel-mouse-not-supported-peer-tip"), false);
        return false;
    }
    const auto sequence = ++enableSequence_;
    try {
        fire(enableSequence(sequence));
    } catch (const std::exception&) {
        disableWithCleanup();
        return false;
    }
    return true;
}

QCoro::Task<> RelativeMouseModel::enableSequence(std::int64_t sequence) {
    auto alive = alive_;
    const bool ok = co_await enableNativeRelativeMouseMode();
    if (!*alive) co_return;
    if (ok && enableSequence_ == sequence) completeEnableRelativeMouseMode();
}

void RelativeMouseModel::initHostChannel() {
    if (statics_->hostChannelInitialized) return;
    statics_->hostChannelInitialized = true;
    statics_->hostChannel = services_.host;
    installHostHandler();
}

void RelativeMouseModel::installHostHandler() {
    if (!statics_->hostChannel) return;
    // One handler per engine: the deltas go to whichever model holds the lock.
    std::weak_ptr<RelativeMouseStatics> weak = statics_;
    statics_->hostChannel->set_method_call_handler([weak](const std::string& method, const nlohmann::json& args) {
        if (method != "onMouseDelta") return;
        auto statics = weak.lock();
        if (!statics || !statics->nativeOwner) return;
        auto read = [&](const char* key) {
            return args.is_object() && args.contains(key) && args[key].is_number_integer() ? args[key].get<int>() : 0;
        };
        statics->nativeOwner->onNativeMouseDelta(read("dx"), read("dy"));
    });
}

QCoro::Task<bool> RelativeMouseModel::enableNativeRelativeMouseMode() {
    auto alive = alive_;
    if (!statics_->hostChannel) initHostChannel();
    if (statics_->nativeOwner && statics_->nativeOwner != this) {
        logLine("[RelMouse] Another model already has native relative mouse mode active");
        co_return false;
    }
    if (!statics_->hostChannel) co_return false;
    try {
        auto answer = co_await statics_->hostChannel->invoke_method("enableNativeRelativeMouseMode", nullptr);
        if (!*alive) co_return false;
        if (answer.is_boolean() && answer.get<bool>()) {
            statics_->nativeOwner = this;
            // The host's channel may serve several engines: the one that holds
            // the capture takes its deltas.
            installHostHandler();
            co_return true;
        }
    } catch (const std::exception& e) {
        if (*alive) logLine(std::string("[RelMouse] Failed to enable native relative mouse mode: ") + e.what());
    }
    co_return false;
}

void RelativeMouseModel::completeEnableRelativeMouseMode() {
    enabled_->set(true);
    if (services_.toast) services_.toast(translate_("rel-mouse-exit-{Cmd+G}-tip"), true);
    fire([](RelativeMouseModel* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        nlohmann::ordered_json marker = {{"relative_mouse_mode", "1"}, {"type", "move_relative"}, {"x", "0"}, {"y", "0"}};
        const bool sent = co_await self->sendMouseMessageToSession(marker, false, false);
        if (!sent && *alive) self->logLine("[RelMouse] Failed to send enable marker: the send failed");
    }(this, alive_));
}

QCoro::Task<> RelativeMouseModel::disableNativeRelativeMouseMode() {
    auto alive = alive_;
    if (!statics_->hostChannel || statics_->nativeOwner != this) co_return;
    auto statics = statics_;
    try {
        co_await statics->hostChannel->invoke_method("disableNativeRelativeMouseMode", nullptr);
    } catch (const std::exception& e) {
        if (*alive) logLine(std::string("[RelMouse] Failed to disable native relative mouse mode: ") + e.what());
    }
    if (statics->nativeOwner == this) statics->nativeOwner = nullptr;
}

void RelativeMouseModel::performCleanupCore() {
    fire(discard(sendMouseMessageToSession(nlohmann::ordered_json{{"relative_mouse_mode", "0"}}, true, false)));
    fire(disableNativeRelativeMouseMode());
    resetState();
}

void RelativeMouseModel::disableWithCleanup() {
    performCleanupCore();
    enabled_->set(false);
    if (onDisabled) onDisabled();
}

void RelativeMouseModel::resetState() {
    if (flushTimer_ || pendingDx_ != 0 || pendingDy_ != 0) {
        if (flushTimer_) scheduler_.cancel(*flushTimer_);
        flushTimer_.reset();
        if (pendingDx_ != 0 || pendingDy_ != 0) {
            nlohmann::ordered_json move = {{"type", "move_relative"}, {"x", std::to_string(pendingDx_)}, {"y", std::to_string(pendingDy_)}};
            pendingDx_ = pendingDy_ = 0;
            fire(discard(sendMouseMessageToSession(std::move(move), false, false)));
        }
    }
    accumulator_.reset();
    lockCenterLocal_.reset();
    lockCenterGlobal_.reset();
    regionTopLeftGlobal_.reset();
    lastPointerPosition_.reset();
    skipNextDelta_ = false;
    if (cb_.setPointerInsideImage) cb_.setPointerInsideImage(false);
}

void RelativeMouseModel::toggleRelativeMouseMode() {
    const auto now = scheduler_.now();
    if (lastToggleTime_ &&
        std::chrono::duration_cast<std::chrono::milliseconds>(now - *lastToggleTime_) < kToggleDebounce) {
        return;
    }
    lastToggleTime_ = now;
    setRelativeMouseMode(!enabled_->get());
}

QCoro::Task<bool> RelativeMouseModel::sendMouseMessageToSession(nlohmann::ordered_json msg, bool bypassKeyboardPerm,
                                                                bool disableRelativeOnError) {
    auto alive = alive_;
    if (!bypassKeyboardPerm && !(cb_.keyboardPerm && cb_.keyboardPerm())) co_return false;
    if (cb_.isViewCamera && cb_.isViewCamera()) co_return false;
    if (cb_.decorateMessage) msg = cb_.decorateMessage(std::move(msg));
    auto r = co_await services_.core.sessionSendMouse(sessionId_, msg.dump());
    if (r) co_return true;
    if (!*alive) co_return false;
    logLine("[RelMouse] Error sending mouse message: " + r.error());
    if (disableRelativeOnError && enabled_->get()) disableWithCleanup();
    co_return false;
}

void RelativeMouseModel::onNativeMouseDelta(int dx, int dy) {
    if (!enabled_->get()) return;
    fire(discard(sendMouseMessageToSession(nlohmann::ordered_json{{"type", "move_relative"}, {"x", std::to_string(dx)}, {"y", std::to_string(dy)}})));
}

bool RelativeMouseModel::handleRelativeMouseMove(Point position) {
    if (!enabled_->get()) return false;
    if (statics_->nativeOwner == this) return true;
    fire(ensurePointerLockEngaged());
    if (skipNextDelta_) {
        skipNextDelta_ = false;
        lastPointerPosition_ = position;
    } else {
        auto previous = lastPointerPosition_;
        lastPointerPosition_ = position;
        if (previous && (position.x != previous->x || position.y != previous->y)) {
            sendRelativeMouseMove(position.x - previous->x, position.y - previous->y);
        }
    }
    return true;
}

QCoro::Task<> RelativeMouseModel::ensurePointerLockEngaged() {
    auto alive = alive_;
    if (!enabled_->get()) co_return;
    if (cb_.setPointerInsideImage) cb_.setPointerInsideImage(true);
    if (lockCenterLocal_ && lockCenterGlobal_) co_return;
    try {
        co_await updatePointerLockCenter();
        if (!*alive) co_return;
        co_await recenterMouse();
    } catch (const std::exception& e) {
        if (!*alive) co_return;
        logLine(std::string("[RelMouse] updatePointerLockCenter failed: ") + e.what() + "\n");
        disableWithCleanup();
    }
}

void RelativeMouseModel::sendRelativeMouseMove(double dx, double dy) {
    auto delta = accumulator_.add(dx, dy);
    if (!delta) return;
    pendingDx_ += delta->x;
    pendingDy_ += delta->y;
    if (!flushTimer_) {
        auto alive = alive_;
        flushTimer_ = scheduler_.call_after(kFlushInterval, [this, alive] {
            if (!*alive) return;
            flushTimer_.reset();
            fire(flushPendingDelta());
        });
    }
}

QCoro::Task<> RelativeMouseModel::flushPendingDelta() {
    auto alive = alive_;
    if (pendingDx_ == 0 && pendingDy_ == 0) co_return;
    nlohmann::ordered_json move = {{"type", "move_relative"}, {"x", std::to_string(pendingDx_)}, {"y", std::to_string(pendingDy_)}};
    pendingDx_ = pendingDy_ = 0;
    const bool sent = co_await sendMouseMessageToSession(std::move(move));
    if (sent && *alive) co_await recenterIfNearEdge();
}

double RelativeMouseModel::calculateEdgeThreshold() const {
    if (!imageSize_) return 20;
    return std::clamp(std::min(imageSize_->first, imageSize_->second) * 0.1, 20.0, 100.0);
}

QCoro::Task<> RelativeMouseModel::recenterIfNearEdge() {
    if (!lastPointerPosition_ || !imageSize_) co_return;
    const double band = calculateEdgeThreshold();
    const auto p = *lastPointerPosition_;
    const auto [w, h] = *imageSize_;
    if (p.x < band || p.x > w - band || p.y < band || p.y > h - band) co_await recenterMouse();
}

QCoro::Task<> RelativeMouseModel::recenterMouse() {
    if (isRecentering_) co_return;
    auto alive = alive_;
    isRecentering_ = true;
    auto insideAndOn = [this] { return enabled_->get() && cb_.getPointerInsideImage && cb_.getPointerInsideImage(); };
    try {
        if (!insideAndOn() || !lockCenterGlobal_) {
            isRecentering_ = false;
            co_return;
        }
        for (int attempt = 0; attempt < kRecenterAttempts; ++attempt) {
            if (!insideAndOn()) {
                isRecentering_ = false;
                co_return;
            }
            const auto c = lockCenterGlobal_.value_or(Point{});
            if (services_.core.mainSetCursorPosition(static_cast<int>(std::trunc(c.x)), static_cast<int>(std::trunc(c.y)))) {
                skipNextDelta_ = true;
                isRecentering_ = false;
                co_return;
            }
            if (attempt + 1 < kRecenterAttempts) {
                co_await ui_engine::sleep_for(scheduler_, kRecenterPause);
                if (!*alive) co_return;
            }
        }
        disableWithCleanup();
        if (services_.toast) services_.toast(translate_("rel-mouse-lock-failed-tip"), false);
    } catch (const std::exception& e) {
        if (*alive) logLine(std::string("[RelMouse] Unexpected error in _recenterMouse: ") + e.what() + "\n");
    }
    if (*alive) isRecentering_ = false;
}

QCoro::Task<> RelativeMouseModel::updatePointerLockCenter() {
    auto turnOff = [this] {
        if (enabled_->get()) disableWithCleanup();
    };
    auto frame = services_.windowFrame ? services_.windowFrame() : std::nullopt;
    if (!frame) {
        turnOff();
        co_return;
    }
    if (frame->width() <= 0 || frame->height() <= 0 || !imageSize_) {
        turnOff();
        co_return;
    }
    lockCenterLocal_ = Point{imageSize_->first / 2, imageSize_->second / 2};
    auto view = services_.viewPhysicalHeight ? services_.viewPhysicalHeight() : std::nullopt;
    if (!view) {
        logLine("[RelMouse] No view available for coordinate calculation");
        turnOff();
        co_return;
    }
    const auto [physicalHeight, ratio] = *view;
    if (regionTopLeftGlobal_ && ratio > 0) {
        lockCenterGlobal_ = Point{frame->left + regionTopLeftGlobal_->x + lockCenterLocal_->x,
                                  frame->top + (frame->height() - physicalHeight / ratio) + regionTopLeftGlobal_->y +
                                      lockCenterLocal_->y};
    } else {
        lockCenterGlobal_ = Point{frame->left + frame->width() / 2, frame->top + frame->height() / 2};
    }
}

namespace {
// The button message of a pointer event map, or none for other types and
// for no or several buttons. Kept out of the coroutine on purpose.
std::optional<nlohmann::ordered_json> buttonMessage(const nlohmann::ordered_json& event) {
    auto type = event.find("type");
    auto buttons = event.find("buttons");
    if (type == event.end() || !type->is_string() || buttons == event.end() || !buttons->is_number_integer()) return std::nullopt;
    const std::string given = type->get<std::string>();
    std::string t;
    if (given == "mousedown") {
        t = "down";
    } else if (given == "mouseup") {
        t = "up";
    } else {
        return std::nullopt;
    }
    auto name = buttonName(buttons->get<std::int64_t>());
    if (!name) return std::nullopt;
    nlohmann::ordered_json msg;
    msg["type"] = t;
    msg["buttons"] = *name;
    return msg;
}
}  // namespace

QCoro::Task<> RelativeMouseModel::sendRelativeMouseButton(nlohmann::ordered_json event) {
    auto alive = alive_;
    if (!enabled_->get()) co_return;
    auto msg = buttonMessage(event);
    co_await ensurePointerLockEngaged();
    if (!*alive || !msg) co_return;
    co_await sendMouseMessageToSession(std::move(*msg));
}

void RelativeMouseModel::updatePointerRegionTopLeftGlobal(Point windowPosition, Point localPosition) {
    regionTopLeftGlobal_ = Point{windowPosition.x - localPosition.x, windowPosition.y - localPosition.y};
}

void RelativeMouseModel::updateImageWidgetSize(double width, double height) {
    imageSize_ = std::make_pair(width, height);
    if (enabled_->get()) lockCenterLocal_ = Point{width / 2, height / 2};
}

void RelativeMouseModel::onEnterOrLeaveImage(bool entered) {
    if (!enabled_->get()) return;
    if (cb_.setPointerInsideImage) cb_.setPointerInsideImage(entered);
    if (statics_->nativeOwner != this && entered) {
        fire([](RelativeMouseModel* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
            co_await self->updatePointerLockCenter();
            if (*alive) co_await self->recenterMouse();
        }(this, alive_));
    }
}

void RelativeMouseModel::onWindowBlur() {
    if (enabled_->get() && cb_.setPointerInsideImage) cb_.setPointerInsideImage(false);
}

void RelativeMouseModel::onWindowFocus() {
    if (!enabled_->get()) return;
    if (statics_->nativeOwner == this) {
        if (cb_.setPointerInsideImage) cb_.setPointerInsideImage(false);
        return;
    }
    if (!imageSize_) {
        disableWithCleanup();
        return;
    }
    if (cb_.setPointerInsideImage) cb_.setPointerInsideImage(false);
    fire(updatePointerLockCenter());
}

bool RelativeMouseModel::handleExitShortcut(std::uint64_t logicalKey, bool keyDown, bool meta) {
    if (!(cb_.keyboardPerm && cb_.keyboardPerm())) return false;
    if (cb_.isViewCamera && cb_.isViewCamera()) return false;
    if (!enabled_->get()) return false;
    if (!keyDown || logicalKey != 0x67 || !meta) return false;
    setRelativeMouseMode(false);
    return true;
}

bool RelativeMouseModel::handleKeyEvent(std::uint64_t logicalKey, bool keyDown, bool, bool command, bool) {
    return handleExitShortcut(logicalKey, keyDown, command);
}

bool RelativeMouseModel::handleRawKeyEvent(std::uint64_t logicalKey, bool keyDown, bool meta) {
    return handleExitShortcut(logicalKey, keyDown, meta);
}

void RelativeMouseModel::dispose() {
    if (disposed_) return;
    disposed_ = true;
    performCleanupCore();
    imageSize_.reset();
    lastToggleTime_.reset();
    enabled_->set(false);
    if (onDisabled) onDisabled();
    onDisabled = nullptr;
}

}  // namespace app
