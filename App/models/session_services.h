#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "consts/window_roles.h"
#include "models/session_core.h"
#include "ui_engine/custom_cursor.h"
#include "ui_engine/instance_registry.h"
#include "ui_engine/multi_window.h"
#include "ui_engine/scheduler.h"
#include "utils/http_service.h"
#include "utils/remote_window_coords.h"
#include "utils/window_services.h"

namespace app {

// What a message box of the session model does besides its type's buttons.
struct SessionMsgBoxActions {
    // The "Reconnect" button of a box titled "Connection Error" (with reconnectTimeout).
    std::function<void(bool forceRelay)> reconnect;
    std::optional<int> reconnectTimeout;  // seconds
    // Runs on OK in place of closing the tab.
    std::function<void()> onSubmit;
};

// One button of the relay-hint box, in the order shown.
struct RelayHintButton {
    std::string label;
    bool outlined = false;
    bool green = false;
    std::function<void()> action;
};

// What the screenshot box offers; each runs its action when pressed.
struct ScreenshotChoice {
    std::function<void()> saveAs;
    std::function<void()> copy;
    std::function<void()> cancel;
};

// The session's dialog host as far as the session model uses it. This is a
// narrow seam over the session's dialog manager and the session dialogs:
// the window binds it to the real manager; LoggingSessionDialogs records
// what would be shown (tests read shown()).
class SessionDialogs {
public:
    virtual ~SessionDialogs() = default;
    virtual void dismissAll() {}
    virtual void dismissByTag(const std::string&) {}
    // The waiting box of "Connected, waiting for image..."; onCancel runs on
    // its Cancel button and when it is closed.
    virtual void showWaiting(const std::string& tag, const std::string& type, const std::string& title,
                             const std::string& text, std::function<void()> onCancel) = 0;
    virtual void msgBox(const std::string& sessionId, const std::string& type, const std::string& title,
                        const std::string& text, const std::string& link, SessionMsgBoxActions actions = {}) = 0;
    virtual void showLoading(const std::string& text, std::function<void()> onCancel) = 0;
    virtual void showToast(const std::string& text) = 0;

    // The credential prompts and boxes of the connection road.
    virtual void wrongPasswordDialog(const std::string& sessionId, const std::string& type, const std::string& title,
                                     const std::string& text) = 0;
    virtual void enter2FaDialog(const std::string& sessionId) = 0;
    virtual void enterPasswordDialog(const std::string& sessionId) = 0;
    virtual void enterUserLoginDialog(const std::string& sessionId, bool waitForAccept) = 0;
    virtual void enterUserLoginAndPasswordDialog(const std::string& sessionId) = 0;
    virtual void showWaitAcceptDialog(const std::string& type, const std::string& title, const std::string& text) = 0;
    virtual void showOnBlockDialog(const std::string& sessionId, const std::string& type, const std::string& title,
                                   const std::string& text) = 0;
    virtual void showWaitUacDialog(const std::string& sessionId, const std::string& type) = 0;
    virtual void showElevationError(const std::string& sessionId, const std::string& type, const std::string& title,
                                    const std::string& text) = 0;
    virtual void showWindowsSessionsDialog(const std::string& sessionId, const std::string& sessionsText) = 0;
    // The relay-hint box under tag; onDismiss runs when it goes by other means.
    virtual void showRelayHint(const std::string& tag, const std::string& type, const std::string& title,
                               const std::string& fullText, std::vector<RelayHintButton> buttons,
                               std::function<void()> onDismiss) = 0;

    // The end-of-connection note: whether it would be asked, and the dialog
    // (true when the close was cancelled).
    virtual bool allowAskForNoteAtEndOfConnection(bool closing) = 0;
    virtual QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(std::string type, std::string title, std::string text) = 0;

    // A text toast (red for errors) for durationMs, replacing the one shown;
    // the loading toast for durationMs.
    virtual void showTextToast(const std::string& text, bool error, int durationMs) = 0;
    virtual void showLoadingToast(int durationMs) = 0;

    // The screenshot choice, the platform's save-file dialog (the chosen
    // path, or nothing) and the incoming print job.
    virtual void showScreenshotChoice(const std::string& tag, ScreenshotChoice choice) = 0;
    virtual QCoro::Task<std::optional<std::string>> saveFile(std::string title, std::string suggestedName,
                                                             std::vector<std::string> extensions) = 0;
    virtual void showPrinterRequest(const std::string& sessionId, int jobId, const std::string& path) = 0;
};

// Records every dialog instead of showing it: shown() lists one line per
// dialog ("kind:arguments"), the log gets a line too.
class LoggingSessionDialogs final : public SessionDialogs {
public:
    explicit LoggingSessionDialogs(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
    void dismissAll() override {
        shown_.clear();
        relayButtons.clear();
    }
    void dismissByTag(const std::string& tag) override {
        std::erase_if(shown_, [&](const std::string& s) { return s == tag || s.rfind(tag + "|", 0) == 0; });
    }
    void showWaiting(const std::string& tag, const std::string&, const std::string& title, const std::string& text,
                     std::function<void()>) override {
        add(tag, tag + ": " + title + " - " + text);
    }
    void msgBox(const std::string& sessionId, const std::string& type, const std::string& title, const std::string& text,
                const std::string& link, SessionMsgBoxActions actions) override {
        lastMsgBox = actions;
        add(sessionId + "-" + type + "-" + title + "-" + text + "-" + link,
            std::string("msgbox ") + type + ": " + title + " - " + text + (actions.reconnectTimeout ? " retry " + std::to_string(*actions.reconnectTimeout) : ""));
    }
    void showLoading(const std::string& text, std::function<void()>) override { add("loading", "loading: " + text); }
    void showToast(const std::string& text) override { toasts.push_back(text); log_("[toast] " + text); }
    void wrongPasswordDialog(const std::string& sid, const std::string& type, const std::string& title, const std::string& text) override {
        add("wrongPassword|" + sid + "|" + type + "|" + title + "|" + text, "wrong password");
    }
    void enter2FaDialog(const std::string& sid) override { add("enter2Fa|" + sid, "2fa"); }
    void enterPasswordDialog(const std::string& sid) override { add("enterPassword|" + sid, "password"); }
    void enterUserLoginDialog(const std::string& sid, bool wait) override {
        add("enterUserLogin|" + sid + "|" + (wait ? "wait" : "nowait"), "os login");
    }
    void enterUserLoginAndPasswordDialog(const std::string& sid) override { add("enterUserLoginAndPassword|" + sid, "os login and password"); }
    void showWaitAcceptDialog(const std::string& type, const std::string& title, const std::string& text) override {
        add("waitAccept|" + type + "|" + title + "|" + text, "wait accept");
    }
    void showOnBlockDialog(const std::string& sid, const std::string& type, const std::string& title, const std::string& text) override {
        add("onBlock|" + sid + "|" + type + "|" + title + "|" + text, "on block");
    }
    void showWaitUacDialog(const std::string& sid, const std::string& type) override { add(sid + "-wait-uac", "wait uac " + type); }
    void showElevationError(const std::string& sid, const std::string& type, const std::string& title, const std::string& text) override {
        add("elevationError|" + sid + "|" + type + "|" + title + "|" + text, "elevation error");
    }
    void showWindowsSessionsDialog(const std::string& sid, const std::string& sessions) override {
        add("windowsSessions|" + sid + "|" + sessions, "windows sessions");
    }
    void showRelayHint(const std::string& tag, const std::string&, const std::string&, const std::string& fullText,
                       std::vector<RelayHintButton> buttons, std::function<void()> onDismiss) override {
        relayButtons = std::move(buttons);
        relayDismiss = std::move(onDismiss);
        add(tag + "|" + fullText, "relay hint");
    }
    bool allowAskForNoteAtEndOfConnection(bool) override { return askNote; }
    QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(std::string type, std::string title, std::string text) override {
        add("connEndAudit|" + type + "|" + title + "|" + text, "end-of-connection note");
        co_return noteCancels;
    }
    void showTextToast(const std::string& text, bool error, int ms) override {
        toasts.push_back((error ? "error:" : "") + text + "@" + std::to_string(ms));
        log_("[toast] " + text);
    }
    void showLoadingToast(int ms) override { toasts.push_back("loading@" + std::to_string(ms)); }
    void showScreenshotChoice(const std::string& tag, ScreenshotChoice c) override {
        screenshot = std::move(c);
        add(tag, "screenshot choice");
    }
    QCoro::Task<std::optional<std::string>> saveFile(std::string title, std::string name, std::vector<std::string> ext) override {
        saveRequests.push_back(title + "|" + name + "|" + (ext.empty() ? "" : ext.front()));
        co_return savePath;
    }
    void showPrinterRequest(const std::string& sid, int jobId, const std::string& path) override {
        add("printer|" + sid + "|" + std::to_string(jobId) + "|" + path, "print job");
    }
    const std::vector<std::string>& shown() const { return shown_; }

    // What tests steer and read.
    bool askNote = false;
    bool noteCancels = false;
    std::optional<std::string> savePath;
    std::vector<std::string> toasts;
    std::vector<std::string> saveRequests;
    SessionMsgBoxActions lastMsgBox;
    std::vector<RelayHintButton> relayButtons;
    std::function<void()> relayDismiss;
    ScreenshotChoice screenshot;

private:
    void add(std::string entry, const std::string& line) {
        shown_.push_back(std::move(entry));
        log_("[dialog] " + line);
    }
    std::function<void(const std::string&)> log_;
    std::vector<std::string> shown_;
};

// What the session models need of their window: its state, the other
// windows and the helpers of the application frame. The defaults do
// nothing, so a test overrides only what it looks at.
class SessionWindow {
public:
    virtual ~SessionWindow() = default;
    virtual std::optional<DesktopType> desktopType() const { return std::nullopt; }
    virtual bool isInputSourceUi() { return false; }
    virtual void rereadInputSource() {}
    virtual void resetLastResolutionGroupValues(const std::string&) {}
    virtual QCoro::Task<ui_engine::MethodResult> callWindow(int windowId, std::string method, nlohmann::ordered_json args);
    virtual void closeConnection(std::optional<std::string>) {}
    virtual bool handleUriLink(const std::string&) { return false; }
    virtual void windowOnTop() {}
    virtual QCoro::Task<> closeAllWindows() { co_return; }
    virtual void setClipboardText(const std::string&) {}
    // The local screens, the window moved full screen onto one of them, and a
    // display of the peer opened in another window (on a screen, if given).
    virtual QCoro::Task<std::vector<Rect>> screenRects() { co_return std::vector<Rect>{}; }
    virtual QCoro::Task<> tryMoveToScreenAndSetFullscreen(Rect) { co_return; }
    virtual void openMonitorInNewTabOrWindow(int /*display*/, const std::string& /*peerId*/, int /*displayCount*/,
                                             std::optional<Rect>) {}
    virtual std::string translate(const std::string& key) { return key; }
    // The logical size of the window's view, its device pixel ratio and whether it is full screen.
    virtual double viewWidth() { return 0; }
    virtual double viewHeight() { return 0; }
    virtual double devicePixelRatio() { return 1.0; }
    virtual bool fullscreen() { return false; }
    virtual void setFullscreen(bool) {}
    // The window state's per-peer relative-mouse-mode entry; none removes it.
    virtual void setRelativeMouseModeState(const std::string&, std::optional<bool>) {}
    // The session's other remote windows as the main window lists them
    // (relative offsets not yet set); none by default.
    virtual QCoro::Task<std::vector<RemoteWindowCoords>> otherRemoteWindowCoords() {
        co_return std::vector<RemoteWindowCoords>{};
    }
};

inline QCoro::Task<ui_engine::MethodResult> SessionWindow::callWindow(int windowId, std::string method, nlohmann::ordered_json) {
    co_return ui_engine::MethodResult{false, nullptr, "no window " + std::to_string(windowId) + " for " + method};
}

class TextureFactory;
class FFI;
struct TerminalServices;
struct InputServices;

// Everything a session object is built with. One per window engine.
struct SessionServices {
    SessionCore& core;
    ui_engine::Scheduler& scheduler;
    ui_engine::InstanceRegistry& registry;
    SessionWindow& window;
    HttpService& http;
    ui_engine::CustomCursors& cursors;
    std::function<void(const std::string&)> log;
    // The texture seam of the texture frame path; null leaves that path without textures.
    TextureFactory* textures = nullptr;
    // What the session shows on its dialog host, made at its first use (the
    // window gives the session its dialog manager there); null logs instead.
    std::function<std::unique_ptr<SessionDialogs>(FFI&)> makeDialogs;
    // The input side (key and mouse calls, local keyboard, host channel);
    // null sends no input.
    InputServices* input = nullptr;
    // The terminal and tunnel side; null where the window has no terminals.
    TerminalServices* terminal = nullptr;

    void print(const std::string& line) const {
        if (log) log(line);
    }
};

}  // namespace app
