// The peer's description and displays: "peer_info", "sync_peer_info",
// "switch_display", "follow_current_display", platform additions, the
// current display and the sizes the core is told.

#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "models/terminal_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "models/shared_state.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {
void setCurrentDisplayHolder(SessionServices& services, const std::string& peerId, int display) {
    if (auto holder = shared_state::currentDisplay(services.registry, peerId)) holder->set(display);
}
nlohmann::json decodeJsonText(const SessionEvent& evt, const std::string& key) {
    auto text = evt::text(evt, key);
    if (!text) return nlohmann::json();
    return nlohmann::json::parse(*text, nullptr, false);
}
}  // namespace

bool FfiModel::isPeerAndroid() const { return pi->platform == "Android"; }
bool FfiModel::isPeerWindows() const { return pi->platform == "Windows"; }
bool FfiModel::isPeerLinux() const { return pi->platform == "Linux"; }

bool FfiModel::isOriginalResolution() const {
    auto d = pi->tryGetDisplayIfNotAllDisplay();
    return d && d->isOriginalResolution();
}
bool FfiModel::isOriginalResolutionSet() const {
    auto d = pi->tryGetDisplayIfNotAllDisplay();
    return d && d->originalWidth != -1 && d->originalHeight != -1;
}
bool FfiModel::isVirtualDisplayResolution() const {
    auto d = pi->tryGetDisplayIfNotAllDisplay();
    return d && d->originalWidth == 0 && d->originalHeight == 0;
}

std::optional<Rect> FfiModel::displaysRect() const { return getDisplaysRect(pi->getCurDisplays(), isPeerLinux()); }
std::optional<Rect> FfiModel::globalDisplaysRect() const { return getDisplaysRect(pi->displays.items(), true); }

bool FfiModel::restoreTargetValid(int target) const {
    if (target == -1) return !pi->displays.empty();
    return pi->validIndex(target);
}

QCoro::Task<> FfiModel::handlePeerInfo(SessionEvent evt, std::string peerId, bool fromCache) {
    auto ffi = parent();
    auto& core = services_.core;
    const std::uint64_t imagesBefore = imagesArrived;
    // A call of the earlier connection does not outlive it.
    if (ffi && ffi->chatModel) ffi->chatModel->voiceCallStatus.set(VoiceCallStatus::notStarted);
    ui_engine::spawn(queryAuditGuid(peerId));
    nlohmann::json cached = evt;
    cached.erase("resolutions");
    cachedPeerData.peerInfo = std::move(cached);
    ui_engine::spawn(core.mainLoadRecentPeers());
    if (ffi) ffi->sessionDialogs().dismissAll();

    pi->version = evt::textOr(evt, "version");
    pi->isSupportMultiUiSession = core.isSupportMultiUiSession(pi->version);
    pi->username = evt::textOr(evt, "username");
    pi->hostname = evt::textOr(evt, "hostname");
    pi->platform = evt::textOr(evt, "platform");
    pi->sasEnabled = evt::flag(evt, "sas_enabled");

    const int reported = static_cast<int>(evt::integer(evt, "current_display").value_or(0));
    if (pi->primaryDisplay == -1) pi->primaryDisplay = reported;
    const ConnType kind = ffi ? ffi->connType : ConnType::defaultConn;
    if (core.peerGetSessionsCount(peerId, static_cast<int>(kind)) <= 1) pi->currentDisplay = reported;
    setCurrentDisplayHolder(services_, peerId, pi->currentDisplay);

    if (isPeerAndroid()) {
        touchMode = true;
    } else {
        std::string local = core.mainGetLocalOption("touch-mode");
        if (!local.empty()) {
            touchMode = local == "Y";
        } else {
            auto option = co_await core.sessionGetOption(sessionId, "touch-mode");
            // The session closed (its engine ending) while the core answered.
            if (ffi && ffi->closed) co_return;
            touchMode = option && *option && !(*option)->empty();
        }
    }

    if (kind == ConnType::fileTransfer) {
        // Not awaited: the sides open their folders while the page is shown.
        if (ffi && ffi->fileModel) {
            ui_engine::spawn(ffi->fileModel->onReady());
        } else {
            handleNoModel("file transfer on peer_info");
        }
    } else if (kind == ConnType::terminal) {
        // Every terminal of the session (re)opens now that the peer is up.
        if (ffi) {
            auto terminals = ffi->terminalModels;
            for (auto& [tid, terminal] : terminals) terminal->onReady();
        }
    } else if (kind == ConnType::defaultConn || kind == ConnType::viewCamera) {
        std::vector<Display> list;
        auto displays = decodeJsonText(evt, "displays");
        if (displays.is_array()) {
            for (const auto& d : displays) list.push_back(evtToDisplay(d, [this](const std::string& l) { log(l); }));
        }
        pi->displays.assign(list);
        pi->displaysCount.set(static_cast<int>(list.size()));
        if (pi->currentDisplay < static_cast<int>(list.size())) co_await updateCurDisplay(sessionId);
        if (!fromCache && ffi) ffi->schedulePendingMonitorRestore(reported);
        if (!list.empty()) {
            reconnectDelaySeconds = 1;
            offlineRetryStartTime.reset();
            resetRestartReconnectState();
            // Unless the first frame came while this handler waited for the core.
            waitForFirstImage.set(imagesArrived == imagesBefore);
            textureRenderSwitchWait = false;
        }
        auto features = decodeJsonText(evt, "features");
        pi->privacyModeFeature = features.is_object() && features.value("privacy_mode", false) == true;
        if (!fromCache) handleResolutions(evt::textOr(evt, "resolutions"));
        if (ffi) ffi->elevationModel->onPeerInfo(*pi);
    }
    if (kind == ConnType::defaultConn) {
        setViewOnly(peerId, core.sessionGetToggleOptionSync(sessionId, "view-only"));
        setShowMyCursor(core.sessionGetToggleOptionSync(sessionId, "show-my-cursor"));
    }
    if (kind == ConnType::defaultConn || kind == ConnType::viewCamera) {
        auto additions = evt::text(evt, "platform_additions");
        if (additions && !additions->empty()) {
            auto decoded = nlohmann::json::parse(*additions, nullptr, false);
            if (decoded.is_object()) {
                pi->platformAdditions = std::move(decoded);
            } else {
                log("Failed to decode platformAdditions the text is not a JSON object");
            }
        }
    }
    pi->isSet.set(true);
    services_.window.resetLastResolutionGroupValues(peerId);
    co_await checkDesktopKeyboardMode();
    if (ffi) co_await ffi->inputModel->updateKeyboardMode();
    notify();
    if (!fromCache) ui_engine::spawn(tryUseAllMyDisplaysForTheRemoteSession(peerId));
}

void FfiModel::handleResolutions(const std::string& text) {
    auto parsed = parseResolutions(text);
    if (!parsed) {
        log("Failed to parse resolutions:" + parsed.error());
        return;
    }
    pi->resolutions = std::move(*parsed);
}

QCoro::Task<> FfiModel::updateCurDisplay(std::string sid, bool updateCursorPos) {
    auto r = displaysRect();
    if (!r || (rect && *rect == *r)) co_return;
    auto ffi = parent();
    if (ffi && (!rect || rect->left != r->left || rect->top != r->top)) {
        ffi->cursorModel->updateDisplayOrigin(r->left, r->top, updateCursorPos);
    }
    rect = r;
    if (ffi) co_await ffi->canvasModel->updateViewStyle(updateCursorPos);
    // The sizes the core is told.
    if (r->width() <= 0 || r->height() <= 0) {
        log("invalid display size (" + std::to_string(r->width()) + "," + std::to_string(r->height()) + ")");
    } else {
        auto current = pi->getCurDisplays();
        if (current.size() == 1) {
            ui_engine::spawn(services_.core.sessionSetSize(sid, pi->currentDisplay == -1 ? 0 : pi->currentDisplay,
                                                           current[0].width, current[0].height));
        } else {
            for (std::size_t i = 0; i < current.size(); ++i) {
                ui_engine::spawn(services_.core.sessionSetSize(sid, static_cast<int>(i), current[i].width, current[i].height));
            }
        }
    }
    if (ffi && ffi->inputModel->relativeMouseMode->get()) ffi->inputModel->updatePointerLockCenter();
}

QCoro::Task<> FfiModel::switchToNewDisplay(int display, std::string sid, std::string peerId, bool updateCursorPos) {
    pi->currentDisplay = display;
    co_await updateCurDisplay(sid, updateCursorPos);
    setCurrentDisplayHolder(services_, peerId, display);
}

void FfiModel::handleSwitchDisplay(const SessionEvent& evt, const std::string& sid, const std::string& peerId) {
    auto dText = evt::integer(evt, "display");
    if (!dText) {
        log("switch_display without a display index");
        return;
    }
    const int d = static_cast<int>(*dText);
    // An index beyond the displays would write outside the list.
    if (!pi->validIndex(d)) {
        log("switch_display for display " + std::to_string(d) + " of " + std::to_string(pi->displays.size()) + " ignored");
        return;
    }
    auto ffi = parent();
    const ConnType kind = ffi ? ffi->connType : ConnType::defaultConn;
    if (pi->currentDisplay != -1) {
        if (services_.core.peerGetSessionsCount(peerId, static_cast<int>(kind)) > 1 && d != pi->currentDisplay) return;
        if (!pi->isSupportMultiUiSession) pi->currentDisplay = d;
    }
    Display display;
    auto real = [&](const char* k, double& out) {
        if (auto v = evt::text(evt, k)) out = evt::parseReal(*v).value_or(out);
    };
    auto whole = [&](const char* k, int& out) {
        if (auto v = evt::text(evt, k)) out = static_cast<int>(evt::parseInt(*v).value_or(out));
    };
    real("x", display.x);
    real("y", display.y);
    whole("width", display.width);
    whole("height", display.height);
    display.cursorEmbedded = evt::integer(evt, "cursor_embedded") == std::optional<long long>(1);
    whole("original_width", display.originalWidth);
    whole("original_height", display.originalHeight);
    display.scale = pi->scaleOfDisplay(d);
    std::vector<Display> list = pi->displays.items();
    list[static_cast<std::size_t>(d)] = display;
    pi->displays.assign(std::move(list));
    const bool follows = !pi->isSupportMultiUiSession || d == pi->currentDisplay;
    if (follows) ui_engine::spawn(updateCurDisplay(sid));
    if (!pi->isSupportMultiUiSession) setCurrentDisplayHolder(services_, peerId, d);
    if (follows) handleResolutions(evt::textOr(evt, "resolutions"));
    notify();
}

void FfiModel::handleSyncPeerInfo(const SessionEvent& evt, const std::string& sid, const std::string& peerId) {
    auto ffi = parent();
    if (auto text = evt::text(evt, "displays")) {
        if (cachedPeerData.peerInfo.is_object()) cachedPeerData.peerInfo["displays"] = *text;
        std::vector<Display> list;
        auto decoded = nlohmann::json::parse(*text, nullptr, false);
        if (decoded.is_array()) {
            for (const auto& d : decoded) list.push_back(evtToDisplay(d, [this](const std::string& l) { log(l); }));
        }
        pi->displays.assign(list);
        pi->displaysCount.set(static_cast<int>(list.size()));
        if (pi->currentDisplay == -1 || pi->validIndex(pi->currentDisplay)) {
            ui_engine::spawn(updateCurDisplay(sid));
        } else if (!list.empty()) {
            if (ffi) ffi->sessionDialogs().msgBox(sid, "custom-nook-nocancel-hasclose-info", "Prompt", "display_is_plugged_out_msg", "");
            int next = pi->primaryDisplay;
            if (next == -1 || next >= static_cast<int>(list.size())) next = 0;
            ui_engine::spawn(services_.core.sessionSwitchDisplay(sid, {next}));
            if (pi->isSupportMultiUiSession) ui_engine::spawn(switchToNewDisplay(next, sid, peerId));
        } else if (ffi) {
            ffi->sessionDialogs().msgBox(sid, "nocancel-error", "Prompt", "No Displays", "");
        }
    }
    if (ffi) ui_engine::spawn(ffi->canvasModel->tryUpdateScrollStyle(std::chrono::milliseconds(300), std::nullopt));
    notify();
}

void FfiModel::handlePlatformAdditions(const SessionEvent& evt) {
    auto text = evt::text(evt, "platform_additions");
    if (!text) return;
    if (!pi->platformAdditions.is_object()) pi->platformAdditions = nlohmann::json::object();
    if (text->empty()) {
        pi->platformAdditions.erase("kestrova_virtual_displays");
        pi->platformAdditions.erase("amyuni_virtual_displays");
    } else {
        auto decoded = nlohmann::json::parse(*text, nullptr, false);
        if (!decoded.is_object()) {
            log("Failed to decode platformAdditions the text is not a JSON object");
        } else {
            for (const auto& [k, v] : decoded.items()) pi->platformAdditions[k] = v;
            for (const char* k : {"kestrova_virtual_displays", "amyuni_virtual_displays"}) {
                if (!decoded.contains(k)) pi->platformAdditions.erase(k);
            }
        }
    }
    if (cachedPeerData.peerInfo.is_object()) cachedPeerData.peerInfo["platform_additions"] = pi->platformAdditions.dump();
}

void FfiModel::handleFollowCurrentDisplay(const SessionEvent& evt, const std::string& sid, const std::string& peerId) {
    auto index = evt::integer(evt, "display_idx");
    if (!index) {
        notify();
        return;
    }
    if (pi->currentDisplay == -1) return;
    // Any index from the peer is checked before the view follows it.
    if (!pi->validIndex(static_cast<int>(*index))) {
        log("follow_current_display for display " + std::to_string(*index) + " of " + std::to_string(pi->displays.size()) +
            " ignored");
        return;
    }
    pi->currentDisplay = static_cast<int>(*index);
    setCurrentDisplayHolder(services_, peerId, pi->currentDisplay);
    ui_engine::spawn(services_.core.sessionSwitchDisplay(sid, {pi->currentDisplay}));
    notify();
}

QCoro::Task<> FfiModel::tryUseAllMyDisplaysForTheRemoteSession(std::string peerId) {
    auto& core = services_.core;
    // The session object stays alive across the waits.
    auto ffi = parent();
    // A session spreads once, from the window that started it: a window that
    // took a session over (a display opened here) would open the displays
    // again, window after window.
    if (ffi && ffi->takenOver) co_return;
    if (core.sessionGetUseAllMyDisplaysForTheRemoteSession(sessionId) != std::optional<std::string>("Y")) co_return;
    if (!pi->isSupportMultiUiSession || pi->displays.size() <= 1) co_return;
    // A session closed while the screens were read spreads over nothing.
    auto screens = co_await services_.window.screenRects();
    if (ffi && ffi->closed) co_return;
    if (screens.size() <= 1) co_return;
    ui_engine::spawn(core.sessionSwitchDisplay(sessionId, {0}));
    pi->currentDisplay = 0;
    setCurrentDisplayHolder(services_, peerId, 0);
    co_await services_.window.tryMoveToScreenAndSetFullscreen(screens[0]);
    const std::size_t n = std::min(pi->displays.size(), screens.size());
    const int count = static_cast<int>(pi->displays.size());
    for (std::size_t i = 1; i < n; ++i) {
        services_.window.openMonitorInNewTabOrWindow(static_cast<int>(i), peerId, count, screens[i]);
    }
}

}  // namespace app
