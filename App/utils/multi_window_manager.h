#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/window_position.h"
#include "utils/remote_window_coords.h"
#include "utils/window_arguments.h"
#include "utils/window_services.h"
#include "utils/window_type.h"

namespace app {

// The outcome of a call to a window of a kind: the reply, absent when no
// window was called (or the call failed).
struct MultiWindowCallResult {
    std::optional<nlohmann::ordered_json> reply;
};

// The main window's registry of session windows per kind, with the active
// and hidden sets, and the requests that create, reuse, hide and close them.
// Every engine has one; only the main window's holds windows, a session
// window uses its own only to call the main window.
//
// Requests that ask windows in turn work on a snapshot of the kind's list, so
// a window created meanwhile by another request neither breaks nor drops them.
class KestrovaMultiWindowManager {
public:
    using Listener = std::function<QCoro::Task<>()>;

    KestrovaMultiWindowManager(WindowServices& services, common::WindowPositions& positions);
    ~KestrovaMultiWindowManager();
    KestrovaMultiWindowManager(const KestrovaMultiWindowManager&) = delete;
    KestrovaMultiWindowManager& operator=(const KestrovaMultiWindowManager&) = delete;

    QCoro::Task<MultiWindowCallResult> call(WindowType type, std::string method, nlohmann::ordered_json argument);

    void registerActiveWindowListener(Listener listener);
    QCoro::Task<> registerActiveWindow(int windowId);
    QCoro::Task<> unregisterActiveWindow(int windowId);

    QCoro::Task<MultiWindowCallResult> newRemoteDesktop(std::string peerId, std::optional<bool> forceRelay,
                                                        std::string loginMethod, std::optional<std::string> password,
                                                        std::optional<bool> isSharedPassword = std::nullopt,
                                                        std::optional<std::string> switchUuid = std::nullopt);
    QCoro::Task<MultiWindowCallResult> newFileTransfer(std::string peerId, std::optional<bool> forceRelay,
                                                       std::string loginMethod, std::optional<std::string> password,
                                                       std::optional<bool> isSharedPassword = std::nullopt,
                                                       std::optional<std::string> connToken = std::nullopt);
    QCoro::Task<MultiWindowCallResult> newViewCamera(std::string peerId, std::optional<bool> forceRelay,
                                                     std::string loginMethod, std::optional<std::string> password,
                                                     std::optional<bool> isSharedPassword = std::nullopt,
                                                     std::optional<std::string> connToken = std::nullopt);
    QCoro::Task<MultiWindowCallResult> newPortForward(std::string peerId, bool isRDP, std::optional<bool> forceRelay,
                                                      std::string loginMethod, std::optional<std::string> password,
                                                      std::optional<bool> isSharedPassword = std::nullopt,
                                                      std::optional<std::string> connToken = std::nullopt);
    QCoro::Task<MultiWindowCallResult> newTerminal(std::string peerId, std::optional<bool> forceRelay,
                                                   std::string loginMethod, std::optional<std::string> password,
                                                   std::optional<bool> isSharedPassword = std::nullopt,
                                                   std::optional<std::string> connToken = std::nullopt);

    QCoro::Task<MultiWindowCallResult> newSession(SessionRequest request, std::string method);
    QCoro::Task<int> newSessionWindow(WindowType type, std::string peerId, nlohmann::ordered_json arguments,
                                      std::vector<int>& list, bool withScreenRect);

    QCoro::Task<> openMonitorSession(int tabWindowId, std::string peerId, int display, int displayCount,
                                     std::optional<Rect> screenRect, int typeIndex);
    QCoro::Task<> moveTabToNewWindow(int tabWindowId, std::string peerId, std::string sessionId, WindowType type);

    QCoro::Task<std::vector<std::string>> getOtherRemoteWindowCoords(int windowId);
    QCoro::Task<std::vector<RemoteWindowCoords>> getOtherRemoteWindowCoordsFromMain();

    QCoro::Task<> closeAllSubWindows();
    void clearWindowType(WindowType type);

    // The main window's listener: when no window is active any more, close
    // every session window, close the main window and ask the host to end the
    // process (at once and every 30 ms until it does).
    void installEndOfProgramListener(std::function<void()> terminate);
    QCoro::Task<> onActiveWindowChanged();

    // A window of the kind's list that is shown, else the first (a hidden one).
    std::vector<int>& windowList(WindowType type);
    std::vector<int> findWindowsByType(WindowType type) const;
    const std::vector<int>& activeWindowIds() const { return active_; }
    const std::vector<int>& inactiveWindowIds() const { return inactive_; }
    bool isActive(int windowId) const;
    bool isInactive(int windowId) const;

private:
    QCoro::Task<MultiWindowCallResult> newSessionImpl(bool openInTabs, WindowType type, std::string method,
                                                      std::string peerId, std::vector<int>& list,
                                                      nlohmann::ordered_json arguments,
                                                      std::optional<Rect> screenRect = std::nullopt);
    QCoro::Task<bool> askActive(int windowId, std::string method, nlohmann::ordered_json argument);
    QCoro::Task<> closeWindows(WindowType type);
    QCoro::Task<> notifyActiveWindow();
    std::string describeActive() const;

    WindowServices& services_;
    common::WindowPositions& positions_;
    std::vector<int> inactive_;
    std::vector<int> active_;
    std::vector<Listener> listeners_;
    std::vector<int> remoteDesktopWindowIds_;
    std::vector<int> fileTransferWindowIds_;
    std::vector<int> viewCameraWindowIds_;
    std::vector<int> portForwardWindowIds_;
    std::vector<int> terminalWindowIds_;
    std::vector<int> mainList_{0};
    std::vector<int> unknownList_;
    std::function<void()> terminate_;
    ui_engine::TimerId terminateTimer_ = 0;
    bool ending_ = false;
    std::shared_ptr<bool> alive_;
};

// Brings a window on top. Without an id, the engine's own main window is
// restored if minimized, shown, focused and registered active; with an id,
// that window is focused and shown and the main window is told "show".
QCoro::Task<> windowOnTop(WindowServices& services, KestrovaMultiWindowManager& manager,
                          std::optional<int> windowId = std::nullopt);

}  // namespace app
