#include "models/ffi_model.h"

#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "models/shared_state.h"
#include "ui_engine/task_result.h"

namespace app {

const std::chrono::milliseconds FfiModel::kAuditDelays[5] = {std::chrono::seconds(1), std::chrono::seconds(1),
                                                             std::chrono::seconds(2), std::chrono::seconds(2),
                                                             std::chrono::seconds(3)};

FfiModel::FfiModel(std::weak_ptr<FFI> parent, SessionServices& services, std::string sessionIdText)
    : sessionId(std::move(sessionIdText)), parent_(std::move(parent)), services_(services) {
    permissions = cachedPeerData.permissions;
    clear();
}

FfiModel::~FfiModel() {
    for (auto timer : {pendingMonitorRestoreTimer, retryTimer, restartReconnectTimer, waitForImageTimer, screenshotTimer}) {
        if (timer) services_.scheduler.cancel(*timer);
    }
}

void FfiModel::log(const std::string& line) const { services_.print(line); }

namespace {

// Back to what a fresh one holds, in place: pages and bars listen to its
// observables for as long as they live and hear the change, isSet last.
void resetPeerInfo(PeerInfo& pi) {
    const PeerInfo fresh;
    pi.version = fresh.version;
    pi.username = fresh.username;
    pi.hostname = fresh.hostname;
    pi.platform = fresh.platform;
    pi.sasEnabled = fresh.sasEnabled;
    pi.isSupportMultiUiSession = fresh.isSupportMultiUiSession;
    pi.currentDisplay = fresh.currentDisplay;
    pi.primaryDisplay = fresh.primaryDisplay;
    pi.privacyModeFeature = fresh.privacyModeFeature;
    pi.resolutions = fresh.resolutions;
    pi.platformAdditions = fresh.platformAdditions;
    pi.displays.clear();
    pi.displaysCount.set(fresh.displaysCount.get());
    pi.isSet.set(fresh.isSet.get());
}

}  // namespace

void FfiModel::clear() {
    // The one of the model's life, reset rather than replaced.
    if (pi) {
        resetPeerInfo(*pi);
    } else {
        pi = std::make_unique<PeerInfo>();
    }
    selectedDisplay.reset();
    cancelPendingMonitorRestore();
    secure.reset();
    direct.reset();
    auto& scheduler = services_.scheduler;
    if (retryTimer) scheduler.cancel(*std::exchange(retryTimer, std::nullopt));
    resetRestartReconnectState();
    clearPermissions();
    if (waitForImageTimer) scheduler.cancel(*std::exchange(waitForImageTimer, std::nullopt));
    if (screenshotTimer) scheduler.cancel(*std::exchange(screenshotTimer, std::nullopt));
}

void FfiModel::cancelPendingMonitorRestore() {
    if (pendingMonitorRestoreTimer) services_.scheduler.cancel(*std::exchange(pendingMonitorRestoreTimer, std::nullopt));
    pendingMonitorRestoreDisplay.reset();
}

void FfiModel::resetRestartReconnectState() {
    if (restartReconnectTimer) services_.scheduler.cancel(*std::exchange(restartReconnectTimer, std::nullopt));
}

bool FfiModel::permission(const std::string& key) const {
    auto it = permissions->find(key);
    return it == permissions->end() || it->second;
}

void FfiModel::updatePermission(const SessionEvent& evt, const std::string& peerId) {
    const auto oldKeyboard = permissions->find("keyboard") == permissions->end()
                                 ? std::optional<bool>()
                                 : std::optional<bool>(permissions->at("keyboard"));
    for (const auto& [key, value] : evt.items()) {
        if (key == "name" || key.empty()) continue;
        (*permissions)[key] = value.is_string() && value.get<std::string>() == "true";
    }
    auto ffi = parent();
    if (ffi && ffi->connType == ConnType::defaultConn) {
        if (auto holder = shared_state::keyboardEnabled(services_.registry, peerId)) holder->set(keyboard());
    }
    if (oldKeyboard != std::optional<bool>(false) && !keyboard() && ffi && ffi->inputModel->relativeMouseMode->get()) {
        ffi->inputModel->setRelativeMouseMode(false);
        ffi->sessionDialogs().showToast(services_.window.translate("rel-mouse-permission-lost-tip"));
    }
    std::string text;
    for (const auto& [k, v] : *permissions) text += (text.empty() ? "" : ", ") + k + ": " + (v ? "true" : "false");
    log("updatePermission: {" + text + "}");
    notify();
}

void FfiModel::setPermissions(const std::map<std::string, bool>& map) {
    permissions->clear();
    for (const auto& [k, v] : map) (*permissions)[k] = v;
}

void FfiModel::setViewOnly(const std::string& peerId, bool value) {
    if (compareVersions(pi->version, "1.2.0") < 0) return;
    if (auto holder = shared_state::showRemoteCursor(services_.registry, peerId)) {
        holder->set(value ? true : services_.core.sessionGetToggleOptionSync(sessionId, "show-remote-cursor"));
    }
    if (value != viewOnly) {
        viewOnly = value;
        notify();
    }
}

void FfiModel::setShowMyCursor(bool value) {
    if (value == showMyCursor) return;
    showMyCursor = value;
    notify();
}

QCoro::Task<> FfiModel::updatePrivacyMode(std::string sid, std::string peerId) {
    notify();
    const unsigned ticket = ++privacy_generation_;
    std::string value;
    if (services_.core.sessionGetToggleOptionSync(sid, "privacy-mode")) {
        auto key = co_await services_.core.sessionGetOption(sid, "privacy-mode-impl-key");
        if (!key) co_return;  // failures are ignored
        value = key->value_or("");
        if (value.empty()) value = "privacy_mode_impl_mag";
    }
    // An answer that arrives after a newer run's must not overwrite it.
    if (ticket != privacy_generation_) co_return;
    if (auto holder = shared_state::privacyMode(services_.registry, peerId)) holder->set(value);
}

void FfiModel::updateBlockInputState(const SessionEvent& evt, const std::string& peerId) {
    notify();
    if (auto holder = shared_state::blockInput(services_.registry, peerId)) holder->set(evt::textOr(evt, "input_state") == "on");
}

QCoro::Task<> FfiModel::checkDesktopKeyboardMode() {
    auto& core = services_.core;
    if (services_.window.isInputSourceUi()) {
        for (const char* mode : {"map", "legacy"}) {
            if (core.sessionIsKeyboardModeSupported(sessionId, mode)) {
                auto answer = co_await core.sessionSetKeyboardMode(sessionId, mode);
                (void)answer;
                co_return;
            }
        }
        co_return;
    }
    auto current = co_await core.sessionGetKeyboardMode(sessionId);
    if (current && *current && core.sessionIsKeyboardModeSupported(sessionId, **current)) co_return;
    for (const char* mode : {"map", "translate", "legacy"}) {
        if (core.sessionIsKeyboardModeSupported(sessionId, mode)) {
            ui_engine::spawn(core.sessionSetKeyboardMode(sessionId, mode));
            co_return;
        }
    }
}

std::string FfiModel::cachedPeerDataText() const {
    if (!cachedPeerData.peerInfo.is_object() || !cachedPeerData.peerInfo.contains("current_display")) return cachedPeerData.toString();
    CachedPeerData now = cachedPeerData;
    now.peerInfo["current_display"] = std::to_string(pi->currentDisplay);
    return now.toString();
}

void FfiModel::setConnectionType(const std::string& peerId, bool secureValue, bool directValue, const std::string& streamType) {
    cachedPeerData.secure = secureValue;
    cachedPeerData.direct = directValue;
    cachedPeerData.streamType = streamType;
    secure = secureValue;
    direct = directValue;
    if (auto holder = connection_type_state::find(services_.registry, peerId)) {
        holder->setSecure(secureValue);
        holder->setDirect(directValue);
        holder->setStreamType(streamType);
    }
}

void FfiModel::reconnect(SessionDialogs& dialogs, const std::string& sid, bool forceRelay) {
    auto ffi = parent();
    if (ffi) ffi->inputModel->setRelativeMouseMode(false);
    cancelPendingMonitorRestore();
    ui_engine::spawn(services_.core.sessionReconnect(sid, forceRelay));
    clearPermissions();
    dialogs.dismissAll();
    SessionWindow* window = &services_.window;
    dialogs.showLoading(services_.window.translate("Connecting..."), [window] { window->closeConnection(std::nullopt); });
}

void FfiModel::showConnectedWaitingForImage(SessionDialogs& dialogs, const std::string& sid, const std::string& type,
                                            const std::string& title, const std::string& text) {
    if (!waitForFirstImage.get()) return;
    SessionWindow* window = &services_.window;
    dialogs.showWaiting(sid + "-waiting-for-image", type, title, text, [window] { window->closeConnection(std::nullopt); });
    waitForImageDialogShow.set(true);
    if (waitForImageTimer) services_.scheduler.cancel(*waitForImageTimer);
    std::weak_ptr<FFI> weak = parent_;
    waitForImageTimer = services_.scheduler.call_after(std::chrono::milliseconds(1500), [weak, sid] {
        auto ffi = weak.lock();
        if (!ffi) return;
        auto& fm = *ffi->ffiModel;
        fm.waitForImageTimer.reset();
        if (fm.waitForFirstImage.get() && !fm.textureRenderSwitchWait) {
            ui_engine::spawn(fm.services_.core.sessionInputOsPassword(sid, ""));
        }
    });
    ui_engine::spawn(services_.core.sessionOnWaitingForImageDialogShow(sid));
}

void FfiModel::handleUseTextureRender(const SessionEvent& evt, const std::string& sid) {
    auto ffi = parent();
    if (!ffi) return;
    ffi->imageModel->setUseTextureRender(evt::textOr(evt, "v") == "Y");
    waitForFirstImage.set(true);
    textureRenderSwitchWait = true;
    showConnectedWaitingForImage(ffi->sessionDialogs(), sid, "success", "Successful", "Connected, waiting for image...");
}

void FfiModel::handlePortableServiceRunning(const SessionEvent& evt) {
    if (auto ffi = parent()) ffi->elevationModel->running = evt::flag(evt, "running");
}

void FfiModel::handleNoModel(const std::string& what) { log(what + ": this session has no model for it"); }

QCoro::Task<> FfiModel::handleCachedPeerData(CachedPeerData data, std::string peerId) {
    SessionEvent box = {{"type", "success"}, {"title", "Successful"}, {"text", "Connected, waiting for image..."}, {"link", ""}};
    handleMsgBox(box, sessionId);
    ui_engine::spawn(updatePrivacyMode(sessionId, peerId));
    setConnectionType(peerId, data.secure, data.direct, data.streamType);
    co_await handlePeerInfo(data.peerInfo, peerId, /*fromCache=*/true);
    if (!data.lastCursorId.empty()) {
        updateLastCursorId(data.lastCursorId);
        handleCursorId(data.lastCursorId);
    }
}

}  // namespace app
