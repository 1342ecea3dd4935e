#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "ui_engine/multi_window.h"
#include "ui_engine/scheduler.h"
#include "utils/window_type.h"

// The narrow seams through which the window machinery (session windows,
// tabs, positions, links) reaches the native core, the multi-window engine
// and the screens. Each window engine hands its own set in; tests hand fakes.
namespace app {

// A rectangle in logical pixels, by its edges.
struct Rect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    static Rect fromLTWH(double l, double t, double w, double h) { return Rect{l, t, l + w, t + h}; }
    bool operator==(const Rect&) const = default;
};

// One local screen as the platform's window-size channel lists it.
struct ScreenInfo {
    Rect frame;
    Rect visibleFrame;
    double scaleFactor = 1.0;
};

// The native core calls the window machinery makes. Sync calls answer at
// once; a failed call reads as the empty text (the caller cannot do better
// than "unset"), except where the result type says otherwise.
class WindowCore {
public:
    virtual ~WindowCore() = default;

    virtual std::string getLocalUiOption(const std::string& key) = 0;
    virtual QCoro::Task<> setLocalUiOption(std::string key, std::string value) = 0;
    virtual std::string mainGetPeerUiOptionSync(const std::string& id, const std::string& key) = 0;
    virtual void mainSetPeerUiOptionSync(const std::string& id, const std::string& key, const std::string& value) = 0;
    virtual std::string mainGetPeerOptionSync(const std::string& id, const std::string& key) = 0;
    virtual std::string mainGetPeerSync(const std::string& id) = 0;
    // The local option read as a boolean by its key family.
    virtual bool mainGetLocalBoolOptionSync(const std::string& key) = 0;

    // "DISABLE_KESTROVA_RESTORE_WINDOW_POSITION" of the core's environment.
    virtual std::string mainGetEnv() = 0;
    // Sets "IS_TERMINAL_ADMIN" to "Y" in the core's environment.
    virtual void mainSetEnv() = 0;
    // Clears "IS_TERMINAL_ADMIN" again (empty value), so one administrator
    // terminal does not make later terminals administrator ones too.
    virtual void mainClearTerminalAdminEnv() = 0;

    virtual bool isIncomingOnly() = 0;
    virtual bool isOutgoingOnly() = 0;
    virtual std::string mainGetAppNameSync() = 0;
    virtual std::string mainGetDisplays() = 0;
    virtual bool mainCurrentIsWayland() = 0;
    virtual std::string mainUriPrefixSync() = 0;

    virtual QCoro::Task<std::expected<std::string, std::string>> mainHandleRelayId(std::string id) = 0;
    virtual void sendUrlScheme(std::string url) = 0;
    virtual QCoro::Task<std::optional<std::string>> sessionGetUiOption(std::string sessionId) = 0;
};

// The windows of the process as the window machinery drives them, by window
// id (0 is the main window). A frame that cannot be read is nothing.
class WindowOps {
public:
    virtual ~WindowOps() = default;

    virtual std::optional<Rect> frame(int windowId) = 0;
    virtual QCoro::Task<> setFrame(int windowId, Rect frame) = 0;
    virtual QCoro::Task<> setSize(int windowId, double width, double height) = 0;
    virtual QCoro::Task<> moveTo(int windowId, double left, double top) = 0;
    virtual QCoro::Task<> center(int windowId) = 0;
    virtual bool isMaximized(int windowId) = 0;
    virtual bool isMinimized(int windowId) = 0;
    virtual bool isFullScreen(int windowId) = 0;
    // Shown on screen (false for a window that does not exist).
    virtual bool isVisible(int windowId) = 0;
    virtual QCoro::Task<> maximize(int windowId) = 0;
    virtual QCoro::Task<> restore(int windowId) = 0;
    virtual QCoro::Task<> setFullScreen(int windowId, bool on) = 0;
    virtual QCoro::Task<> show(int windowId) = 0;
    virtual QCoro::Task<> hide(int windowId) = 0;
    virtual QCoro::Task<> focus(int windowId) = 0;
    virtual QCoro::Task<> setTitle(int windowId, std::string title) = 0;
    // With prevent-close off, a close request (or close()) really closes.
    virtual QCoro::Task<> setPreventClose(int windowId, bool on) = 0;
    virtual QCoro::Task<> close(int windowId) = 0;
    virtual QCoro::Task<> setResizable(int windowId, bool on) = 0;
    virtual QCoro::Task<> setMovable(int windowId, bool on) = 0;
};

// Method delivery between windows and window creation.
class WindowTransport {
public:
    using Reply = ui_engine::MethodResult;
    virtual ~WindowTransport() = default;

    // Creates a window whose engine starts with the argument text; answers its id.
    virtual QCoro::Task<int> createWindow(std::string arguments) = 0;
    virtual QCoro::Task<Reply> invokeMethod(int toWindowId, std::string method,
                                            nlohmann::ordered_json arguments = nullptr) = 0;
};

// The local screens (platform window-size channel).
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    virtual std::vector<ScreenInfo> screens() = 0;
};

using DebugLog = std::function<void(const std::string&)>;

// What one window engine knows of itself, and its seams.
struct WindowServices {
    WindowCore& core;
    WindowOps& windows;
    WindowTransport& transport;
    ScreenSource& screens;
    ui_engine::Scheduler& scheduler;
    DebugLog log;
    // 0 in the main window; the engine's id in a session window.
    int ownWindowId = 0;
    // The kind of this engine's window (Main for the main window).
    WindowType ownWindowType = WindowType::Main;
    // True in the main window's engine (the hub of the session windows).
    bool isMainWindow = true;
    // True in the main and connection-manager windows, which read the screens themselves.
    bool readsScreensDirectly = true;

    void print(const std::string& line) const {
        if (log) log(line);
    }
};

}  // namespace app
