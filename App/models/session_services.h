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
#include "utils/window_services.h"

namespace app {

// The session's dialog host as far as the session model uses it. This is a
// narrow seam over the session's dialog manager: the default body logs what
// it would show; the window binds it to the real manager.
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
                        const std::string& text, const std::string& link) = 0;
    virtual void showLoading(const std::string& text, std::function<void()> onCancel) = 0;
    virtual void showToast(const std::string& text) = 0;
};

// Logs every dialog instead of showing it.
class LoggingSessionDialogs final : public SessionDialogs {
public:
    explicit LoggingSessionDialogs(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
    void dismissAll() override { shown_.clear(); }
    void dismissByTag(const std::string& tag) override { std::erase(shown_, tag); }
    void showWaiting(const std::string& tag, const std::string&, const std::string& title, const std::string& text,
                     std::function<void()>) override {
        shown_.push_back(tag);
        log_("[dialog] " + tag + ": " + title + " - " + text);
    }
    void msgBox(const std::string& sessionId, const std::string& type, const std::string& title, const std::string& text,
                const std::string& link) override {
        shown_.push_back(sessionId + "-" + type + "-" + title + "-" + text + "-" + link);
        log_("[dialog] msgbox " + type + ": " + title + " - " + text);
    }
    void showLoading(const std::string& text, std::function<void()>) override {
        shown_.push_back("loading");
        log_("[dialog] loading: " + text);
    }
    void showToast(const std::string& text) override { log_("[toast] " + text); }
    const std::vector<std::string>& shown() const { return shown_; }

private:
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
    // The session's other remote windows as the main window lists them, each
    // {"windowRect", "canvas", "cursor", "remoteRect"}; none by default.
    virtual QCoro::Task<std::vector<nlohmann::json>> otherRemoteWindowCoords(std::string /*sessionId*/) {
        co_return std::vector<nlohmann::json>{};
    }
};

inline QCoro::Task<ui_engine::MethodResult> SessionWindow::callWindow(int windowId, std::string method, nlohmann::ordered_json) {
    co_return ui_engine::MethodResult{false, nullptr, "no window " + std::to_string(windowId) + " for " + method};
}

class TextureFactory;
class FFI;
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

    void print(const std::string& line) const {
        if (log) log(line);
    }
};

}  // namespace app
