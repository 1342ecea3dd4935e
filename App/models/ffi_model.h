#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/platform_ffi.h"
#include "consts/window_roles.h"
#include "models/cached_peer_data.h"
#include "models/peer_info.h"
#include "models/session_state.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

namespace ui_engine {
class InstanceRegistry;
}

namespace app {

class FFI;
struct SessionServices;
class SessionDialogs;

// The change-notifying state of one session and the dispatcher of its
// named events.
class FfiModel {
public:
    FfiModel(std::weak_ptr<FFI> parent, SessionServices& services, std::string sessionId);
    ~FfiModel();

    CachedPeerData cachedPeerData;
    // The summary's text as a window taking the session over replays it:
    // its peer information names the display shown now (-1 for all), not
    // the one the peer reported when the session began.
    std::string cachedPeerDataText() const;
    std::unique_ptr<PeerInfo> pi;
    std::optional<int> selectedDisplay;
    std::optional<int> pendingMonitorRestoreDisplay;
    std::optional<ui_engine::TimerId> pendingMonitorRestoreTimer;
    std::optional<Rect> rect;
    // The same map object as cachedPeerData.permissions.
    std::shared_ptr<std::map<std::string, bool>> permissions;
    std::optional<bool> secure;
    std::optional<bool> direct;
    bool touchMode = false;
    VirtualMouseMode virtualMouseMode;
    std::optional<ui_engine::TimerId> retryTimer;
    std::optional<ui_engine::TimerId> restartReconnectTimer;
    int reconnectDelaySeconds = 1;
    std::optional<std::chrono::steady_clock::time_point> offlineRetryStartTime;
    bool viewOnly = false;
    bool showMyCursor = false;
    const std::string sessionId;
    ui_engine::Observable<bool> waitForImageDialogShow{true};
    std::optional<ui_engine::TimerId> waitForImageTimer;
    ui_engine::Observable<bool> waitForFirstImage{true};
    // Frames handed to the UI so far: a frame that comes while a "peer_info"
    // is handled already ends the wait that the handler starts.
    std::uint64_t imagesArrived = 0;
    bool textureRenderSwitchWait = false;
    std::optional<ui_engine::TimerId> screenshotTimer;
    ui_engine::Listeners listeners;
    void notify() { listeners.notify(); }

    // ---- dispatch (the table is in event_dispatch.cpp)
    EventHandler startEventListener(std::string sessionId, std::string peerId);
    void updateEventListener(PlatformFFI& platform, std::string sessionId, std::string peerId);
    QCoro::Task<> dispatch(SessionEvent evt, std::string sessionId, std::string peerId);
    void updateLastCursorId(const SessionEvent& evt);
    void handleCursorId(const SessionEvent& evt);
    QCoro::Task<> handleCursorData(std::string id, int hotx, int hoty, int width, int height, std::vector<std::uint8_t> colors);
    void handleMultipleWindowsSession(const SessionEvent& evt, const std::string& sessionId);
    void handleSyncPeerOption(const SessionEvent& evt, const std::string& peerId);
    QCoro::Task<> onUrlSchemeReceived(SessionEvent evt);

    // ---- peer and displays (ffi_model_peer.cpp)
    QCoro::Task<> handlePeerInfo(SessionEvent evt, std::string peerId, bool fromCache);
    void handleSyncPeerInfo(const SessionEvent& evt, const std::string& sessionId, const std::string& peerId);
    void handlePlatformAdditions(const SessionEvent& evt);
    void handleSwitchDisplay(const SessionEvent& evt, const std::string& sessionId, const std::string& peerId);
    void handleResolutions(const std::string& text);
    void handleFollowCurrentDisplay(const SessionEvent& evt, const std::string& sessionId, const std::string& peerId);
    QCoro::Task<> updateCurDisplay(std::string sessionId, bool updateCursorPos = false);
    QCoro::Task<> switchToNewDisplay(int display, std::string sessionId, std::string peerId, bool updateCursorPos = false);
    std::optional<Rect> displaysRect() const;
    std::optional<Rect> globalDisplaysRect() const;
    QCoro::Task<> tryUseAllMyDisplaysForTheRemoteSession(std::string peerId);
    bool isPeerAndroid() const;
    bool isPeerWindows() const;
    bool isPeerLinux() const;
    bool isOriginalResolution() const;
    bool isOriginalResolutionSet() const;
    bool isVirtualDisplayResolution() const;
    // The pending restore's target is still one of the known displays.
    bool restoreTargetValid(int target) const;

    // ---- state (ffi_model.cpp)
    void clear();
    void updatePermission(const SessionEvent& evt, const std::string& peerId);
    void setPermissions(const std::map<std::string, bool>& map);
    void clearPermissions() { permissions->clear(); }
    bool keyboard() const { return permission("keyboard"); }
    bool permission(const std::string& key) const;
    void setViewOnly(const std::string& peerId, bool value);
    void setShowMyCursor(bool value);
    QCoro::Task<> updatePrivacyMode(std::string sessionId, std::string peerId);
    void updateBlockInputState(const SessionEvent& evt, const std::string& peerId);
    QCoro::Task<> checkDesktopKeyboardMode();
    void setConnectionType(const std::string& peerId, bool secure, bool direct, const std::string& streamType);
    void reconnect(SessionDialogs& dialogs, const std::string& sessionId, bool forceRelay);
    void resetRestartReconnectState();
    void cancelPendingMonitorRestore();
    void showConnectedWaitingForImage(SessionDialogs& dialogs, const std::string& sessionId, const std::string& type,
                                      const std::string& title, const std::string& text);
    void handleUseTextureRender(const SessionEvent& evt, const std::string& sessionId);
    void handlePortableServiceRunning(const SessionEvent& evt);
    void handleNoModel(const std::string& what);

    // ---- message boxes and notices (ffi_model_msgbox.cpp)
    void handleMsgBox(const SessionEvent& evt, const std::string& sessionId);
    QCoro::Task<> showMsgBox(std::string sessionId, std::string type, std::string title, std::string text,
                             std::string link, bool hasRetry);
    bool shouldAutoRetryOnOffline(const std::string& type, const std::string& title, const std::string& text);
    QCoro::Task<> showRelayHintDialog(std::string sessionId, std::string type, std::string title, std::string text);
    void showPrivacyFailedDialog(const std::string& sessionId, const std::string& type, const std::string& title,
                                 const std::string& text, const std::string& link, bool hasRetry);
    void handleToast(const SessionEvent& evt);
    void cancelMsgBox(const SessionEvent& evt, const std::string& sessionId);
    QCoro::Task<> handleScreenshot(SessionEvent evt, std::string sessionId);
    void handlePrinterRequest(const SessionEvent& evt, const std::string& sessionId);
    // The retry delay stops doubling here, so a long outage never retries at once.
    static constexpr std::chrono::seconds kRestartReconnectDelay{5};
    static constexpr std::chrono::seconds kOfflineRetryWindow{30};
    static constexpr std::chrono::seconds kPrivacyFailedDelay{3};

    // ---- hand-over (cached_peer_data replay)
    QCoro::Task<> handleCachedPeerData(CachedPeerData data, std::string peerId);

    // ---- audit (audit_guid.cpp)
    QCoro::Task<> queryAuditGuid(std::string peerId);
    static constexpr int kAuditAttempts = 6;
    static const std::chrono::milliseconds kAuditDelays[5];
    static constexpr std::chrono::milliseconds kAuditRequestLimit{10000};

    std::shared_ptr<FFI> parent() const { return parent_.lock(); }
    SessionServices& services() { return services_; }
    void log(const std::string& line) const;

private:
    std::weak_ptr<FFI> parent_;
    SessionServices& services_;
    void restartReconnect(const std::string& sessionId);
    // A later privacy-mode answer wins: each run takes a ticket.
    unsigned privacy_generation_ = 0;
};

// One row of the dispatcher: the event name and whether its work is awaited.
struct DispatchRow {
    const char* name;
    bool awaited;
    QCoro::Task<> (*run)(FfiModel& model, const SessionEvent& evt, const std::string& sessionId, const std::string& peerId);
};
const std::vector<DispatchRow>& dispatchTable();

// The rule of "on_url_scheme_received" over a window's session services: a
// link of the program's scheme that the window takes, "close" (every session
// window, then this window), or anything else (the main window comes up).
// A session's model runs it, and so does the main window, which has none.
QCoro::Task<> handleUrlSchemeReceived(SessionServices& services, SessionEvent evt);

// The rule of "sync_peer_hash_password_to_personal_ab": the hash the core
// learnt of a peer goes to the personal book of the window's process-wide
// session object, only in the main window and only when the event has both
// "id" and "hash". A session's model runs it, and so does the main window's
// fallback, which is the controlled side's. Answers false when the event
// was for the book but the window has none.
QCoro::Task<bool> syncPeerHashToPersonalAb(ui_engine::InstanceRegistry& registry, std::optional<DesktopType> type,
                                           SessionEvent evt);

}  // namespace app
