#include "utils/window_engine_adapters.h"

#include <cstdlib>

#include <QUuid>
#include <QWidget>

#include "generated_bridge/kestrova_impl.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

QRect toQRect(const Rect& r) {
    return QRect(qRound(r.left), qRound(r.top), qRound(r.width()), qRound(r.height()));
}

}  // namespace

// ---------------------------------------------------------------- windows

namespace {

// The frame as set_frame takes it. A Qt window reports its frame with the
// decorations but is placed by its geometry; reading the geometry keeps a
// saved and restored window from creeping by its title bar every time.
QRect placedFrame(ui_engine::WindowManager& w) {
    if (auto* qt = dynamic_cast<ui_engine::QtWindowManager*>(&w); qt && qt->window()) return qt->window()->geometry();
    return w.frame();
}

}  // namespace

std::optional<Rect> EngineWindowOps::frame(int windowId) {
    auto* w = at(windowId);
    if (!w || !w->is_visible()) return std::nullopt;
    QRect f = placedFrame(*w);
    return Rect::fromLTWH(f.x(), f.y(), f.width(), f.height());
}

QCoro::Task<> EngineWindowOps::setFrame(int windowId, Rect frame) {
    if (auto* w = at(windowId)) co_await w->set_frame(toQRect(frame));
}

QCoro::Task<> EngineWindowOps::setSize(int windowId, double width, double height) {
    if (auto* w = at(windowId)) co_await w->set_size(QSize(qRound(width), qRound(height)));
}

QCoro::Task<> EngineWindowOps::moveTo(int windowId, double left, double top) {
    auto* w = at(windowId);
    if (!w) co_return;
    QRect f = placedFrame(*w);
    co_await w->set_frame(QRect(qRound(left), qRound(top), f.width(), f.height()));
}

QCoro::Task<> EngineWindowOps::center(int windowId) {
    if (auto* w = at(windowId)) co_await w->set_alignment(ui_engine::WindowAlignment::center);
}

bool EngineWindowOps::isMaximized(int windowId) {
    auto* w = at(windowId);
    return w && w->is_maximized();
}

bool EngineWindowOps::isMinimized(int windowId) {
    auto* w = at(windowId);
    return w && w->is_minimized();
}

bool EngineWindowOps::isVisible(int windowId) {
    auto* w = at(windowId);
    return w && w->is_visible();
}

bool EngineWindowOps::isFullScreen(int windowId) {
    auto* w = at(windowId);
    return w && w->is_full_screen();
}

QCoro::Task<> EngineWindowOps::maximize(int windowId) {
    if (auto* w = at(windowId)) co_await w->maximize();
}

QCoro::Task<> EngineWindowOps::restore(int windowId) {
    if (auto* w = at(windowId)) co_await w->restore();
}

QCoro::Task<> EngineWindowOps::setFullScreen(int windowId, bool on) {
    if (auto* w = at(windowId)) co_await w->set_full_screen(on);
}

QCoro::Task<> EngineWindowOps::show(int windowId) {
    if (auto* w = at(windowId)) co_await w->show();
}

QCoro::Task<> EngineWindowOps::hide(int windowId) {
    if (auto* w = at(windowId)) co_await w->hide();
}

QCoro::Task<> EngineWindowOps::focus(int windowId) {
    if (auto* w = at(windowId)) co_await w->focus();
}

QCoro::Task<> EngineWindowOps::setTitle(int windowId, std::string title) {
    if (auto* w = at(windowId)) co_await w->set_title(std::move(title));
}

QCoro::Task<> EngineWindowOps::setPreventClose(int windowId, bool on) {
    if (auto* w = at(windowId)) co_await w->set_prevent_close(on);
}

QCoro::Task<> EngineWindowOps::close(int windowId) {
    if (auto* w = at(windowId)) co_await w->close();
}

QCoro::Task<> EngineWindowOps::setResizable(int windowId, bool on) {
    if (auto* w = at(windowId)) co_await w->set_resizable(on);
}

QCoro::Task<> EngineWindowOps::setMovable(int windowId, bool on) {
    if (auto* w = at(windowId)) co_await w->set_movable_by_background(on);
}

// -------------------------------------------------------------- transport

QCoro::Task<int> EngineWindowTransport::createWindow(std::string arguments) {
    int id = engine_.create_window(std::move(arguments));
    auto waited = std::chrono::milliseconds(0);
    constexpr auto kStep = std::chrono::milliseconds(10);
    while (!engine_.window(id) && waited < kAttachLimit) {
        co_await ui_engine::sleep_for(scheduler_, kStep);
        waited += kStep;
    }
    co_return id;
}

QCoro::Task<WindowTransport::Reply> EngineWindowTransport::invokeMethod(int toWindowId, std::string method,
                                                                        nlohmann::ordered_json arguments) {
    co_return co_await engine_.invoke_method(own_, toWindowId, std::move(method), std::move(arguments));
}

// ---------------------------------------------------------------- screens

std::vector<ScreenInfo> EngineScreens::screens() {
    std::vector<ScreenInfo> out;
    for (const auto& s : screens_.screens()) {
        const QRect& f = s.frame;
        const QRect& v = s.visible_frame;
        out.push_back(ScreenInfo{Rect::fromLTWH(f.x(), f.y(), f.width(), f.height()),
                                 Rect::fromLTWH(v.x(), v.y(), v.width(), v.height()), s.scale_factor});
    }
    return out;
}

std::shared_ptr<void> EngineUriLinkSource::listen(std::function<void(std::optional<std::string>)> onLink) {
    auto alive = std::make_shared<bool>(true);
    std::weak_ptr<bool> weak = alive;
    source_.listen([weak, onLink = std::move(onLink)](const std::string& link) {
        if (auto a = weak.lock(); !a || !*a) return;
        if (link.empty()) {
            onLink(std::nullopt);
        } else {
            onLink(link);
        }
    });
    return alive;
}

// ------------------------------------------------------------------- core

BridgeWindowCore::BridgeWindowCore(bridge::KestrovaImpl* impl, DebugLog log, LocalBool localBool)
    : BridgeWindowCore([impl] { return impl; }, std::move(log), std::move(localBool)) {}

BridgeWindowCore::BridgeWindowCore(BridgeLookup impl, DebugLog log, LocalBool localBool)
    : lookup_(std::move(impl)), log_(std::move(log)), localBool_(std::move(localBool)) {}

namespace {

template <typename T>
T valueOr(const bridge::Result<T>& result, T fallback, const char* call, const DebugLog& log) {
    if (result) return *result;
    if (log) log(std::string("Failed to call ") + call + ": " + result.error().message);
    return fallback;
}

void checked(const bridge::Result<void>& result, const char* call, const DebugLog& log) {
    if (!result && log) log(std::string("Failed to call ") + call + ": " + result.error().message);
}

QCoro::Task<> sendUrlSchemeOwned(bridge::KestrovaImpl* impl, std::string url, DebugLog log) {
    auto result = co_await impl->sendUrlScheme(url);
    checked(result, "send_url_scheme", log);
}

}  // namespace

std::string BridgeWindowCore::getLocalUiOption(const std::string& key) {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (!impl) return {};
    return valueOr(impl->getLocalUiOption(key), std::string(), "get_local_ui_option", log_);
}

QCoro::Task<> BridgeWindowCore::setLocalUiOption(std::string key, std::string value) {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (!impl) co_return;
    auto result = co_await impl->setLocalUiOption(key, value);
    checked(result, "set_local_ui_option", log_);
}

std::string BridgeWindowCore::mainGetPeerUiOptionSync(const std::string& id, const std::string& key) {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (!impl) return {};
    return valueOr(impl->mainGetPeerUiOptionSync(id, key), std::string(), "main_get_peer_ui_option_sync", log_);
}

void BridgeWindowCore::mainSetPeerUiOptionSync(const std::string& id, const std::string& key, const std::string& value) {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (impl) checked(impl->mainSetPeerUiOptionSync(id, key, value), "main_set_peer_ui_option_sync", log_);
}

std::string BridgeWindowCore::mainGetPeerOptionSync(const std::string& id, const std::string& key) {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (!impl) return {};
    return valueOr(impl->mainGetPeerOptionSync(id, key), std::string(), "main_get_peer_option_sync", log_);
}

std::string BridgeWindowCore::mainGetPeerSync(const std::string& id) {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (!impl) return {};
    return valueOr(impl->mainGetPeerSync(id), std::string(), "main_get_peer_sync", log_);
}

bool BridgeWindowCore::mainGetLocalBoolOptionSync(const std::string& key) {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (localBool_) return localBool_(key);
    std::string value = impl ? valueOr(impl->mainGetLocalOption(key), std::string(), "main_get_local_option", log_)
                              : std::string();
    // Keys that begin "enable-" are on unless "N"; the others only when "Y".
    if (key.rfind("enable-", 0) == 0) return value != "N";
    return value == "Y";
}

std::string BridgeWindowCore::mainGetEnv() {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (!impl) return {};
    return valueOr(impl->mainGetEnv(), std::string(), "main_get_env", log_);
}

void BridgeWindowCore::mainSetEnv() {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (impl) checked(impl->mainSetEnv(), "main_set_env", log_);
}

void BridgeWindowCore::mainClearTerminalAdminEnv() {
    // The core reads the flag from the environment of this process, which it
    // shares with App; its setter can only set "Y", so the flag is taken away here.
    ::unsetenv("IS_TERMINAL_ADMIN");
}

bool BridgeWindowCore::isIncomingOnly() {
    auto* impl = lookup_ ? lookup_() : nullptr;
    return impl && valueOr(impl->isIncomingOnly(), false, "is_incoming_only", log_);
}

bool BridgeWindowCore::isOutgoingOnly() {
    auto* impl = lookup_ ? lookup_() : nullptr;
    return impl && valueOr(impl->isOutgoingOnly(), false, "is_outgoing_only", log_);
}

std::string BridgeWindowCore::mainGetAppNameSync() {
    auto* impl = lookup_ ? lookup_() : nullptr;
    // Asked once per window; the first non-empty answer is kept.
    if (appName_.empty() && impl) appName_ = valueOr(impl->mainGetAppNameSync(), std::string(), "main_get_app_name_sync", log_);
    return appName_;
}

std::string BridgeWindowCore::mainGetDisplays() {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (!impl) return {};
    return valueOr(impl->mainGetDisplays(), std::string(), "main_get_displays", log_);
}

bool BridgeWindowCore::mainCurrentIsWayland() {
    auto* impl = lookup_ ? lookup_() : nullptr;
    return impl && valueOr(impl->mainCurrentIsWayland(), false, "main_current_is_wayland", log_);
}

std::string BridgeWindowCore::mainUriPrefixSync() {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (!impl) return {};
    return valueOr(impl->mainUriPrefixSync(), std::string(), "main_uri_prefix_sync", log_);
}

QCoro::Task<std::expected<std::string, std::string>> BridgeWindowCore::mainHandleRelayId(std::string id) {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (!impl) co_return std::unexpected(std::string("The native core is not bound."));
    auto result = co_await impl->mainHandleRelayId(id);
    if (!result) co_return std::unexpected(result.error().message);
    co_return *result;
}

void BridgeWindowCore::sendUrlScheme(std::string url) {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (impl) sendUrlSchemeOwned(impl, std::move(url), log_);
}

QCoro::Task<std::optional<std::string>> BridgeWindowCore::sessionGetUiOption(std::string sessionId) {
    auto* impl = lookup_ ? lookup_() : nullptr;
    if (!impl) co_return std::nullopt;
    QUuid uuid = QUuid::fromString(QString::fromStdString(sessionId));
    auto result = co_await impl->sessionGetUiOption(uuid);
    if (!result) {
        if (log_) log_("Failed to call session_get_ui_option: " + result.error().message);
        co_return std::nullopt;
    }
    co_return *result;
}

}  // namespace app
