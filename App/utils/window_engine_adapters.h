#pragma once

#include <functional>
#include <memory>
#include <string>

#include "utils/uri_link.h"
#include "ui_engine/multi_window.h"
#include "ui_engine/platform_facilities.h"
#include "ui_engine/window_manager.h"
#include "utils/window_services.h"

namespace app::bridge {
class KestrovaImpl;
}

// The window machinery's seams over the real facilities: the multi-window
// engine and its window managers, the screen list, the URI-link source and
// the engine's bridge object.
namespace app {

class EngineWindowOps final : public WindowOps {
public:
    explicit EngineWindowOps(ui_engine::MultiWindowEngine& engine) : engine_(engine) {}

    // A window that is not (or no longer) known reads as hidden; what is done
    // to it is dropped.
    std::optional<Rect> frame(int windowId) override;
    QCoro::Task<> setFrame(int windowId, Rect frame) override;
    QCoro::Task<> setSize(int windowId, double width, double height) override;
    QCoro::Task<> moveTo(int windowId, double left, double top) override;
    QCoro::Task<> center(int windowId) override;
    bool isMaximized(int windowId) override;
    bool isMinimized(int windowId) override;
    bool isFullScreen(int windowId) override;
    bool isVisible(int windowId) override;
    QCoro::Task<> maximize(int windowId) override;
    QCoro::Task<> restore(int windowId) override;
    QCoro::Task<> setFullScreen(int windowId, bool on) override;
    QCoro::Task<> show(int windowId) override;
    QCoro::Task<> hide(int windowId) override;
    QCoro::Task<> focus(int windowId) override;
    QCoro::Task<> setTitle(int windowId, std::string title) override;
    QCoro::Task<> setPreventClose(int windowId, bool on) override;
    QCoro::Task<> close(int windowId) override;
    QCoro::Task<> setResizable(int windowId, bool on) override;
    QCoro::Task<> setMovable(int windowId, bool on) override;

private:
    ui_engine::WindowManager* at(int windowId) const { return engine_.window(windowId); }
    ui_engine::MultiWindowEngine& engine_;
};

class EngineWindowTransport final : public WindowTransport {
public:
    // How long a new window may take to attach its controller.
    static constexpr std::chrono::milliseconds kAttachLimit{10000};

    EngineWindowTransport(ui_engine::MultiWindowEngine& engine, ui_engine::Scheduler& scheduler, int ownWindowId)
        : engine_(engine), scheduler_(scheduler), own_(ownWindowId) {}

    // Answers once the new window's engine has attached its window (or the
    // time limit passed; then what is done to the window is dropped).
    QCoro::Task<int> createWindow(std::string arguments) override;
    QCoro::Task<Reply> invokeMethod(int toWindowId, std::string method, nlohmann::ordered_json arguments) override;

private:
    ui_engine::MultiWindowEngine& engine_;
    ui_engine::Scheduler& scheduler_;
    int own_;
};

class EngineScreens final : public ScreenSource {
public:
    explicit EngineScreens(ui_engine::ScreenList& screens) : screens_(screens) {}
    std::vector<ScreenInfo> screens() override;

private:
    ui_engine::ScreenList& screens_;
};

class EngineUriLinkSource final : public common::UriLinkSource {
public:
    explicit EngineUriLinkSource(ui_engine::UriLinkSource& source) : source_(source) {}
    std::optional<std::string> initialLink() override { return source_.take_initial_link(); }
    // The platform source cannot unsubscribe; a dropped handle silences the listener.
    std::shared_ptr<void> listen(std::function<void(std::optional<std::string>)> onLink) override;

private:
    ui_engine::UriLinkSource& source_;
};

// The core calls over one engine's bridge object. A failed call is logged
// with its call name (never with its arguments) and reads as "unset".
class BridgeWindowCore final : public WindowCore {
public:
    // The local option read as a boolean by its key family (the option helpers).
    using LocalBool = std::function<bool(const std::string& key)>;

    // The engine binds its bridge after the machinery may exist, so it is looked up at each call.
    using BridgeLookup = std::function<bridge::KestrovaImpl*()>;

    BridgeWindowCore(bridge::KestrovaImpl* impl, DebugLog log, LocalBool localBool = {});
    BridgeWindowCore(BridgeLookup impl, DebugLog log, LocalBool localBool = {});

    std::string getLocalUiOption(const std::string& key) override;
    QCoro::Task<> setLocalUiOption(std::string key, std::string value) override;
    std::string mainGetPeerUiOptionSync(const std::string& id, const std::string& key) override;
    void mainSetPeerUiOptionSync(const std::string& id, const std::string& key, const std::string& value) override;
    std::string mainGetPeerOptionSync(const std::string& id, const std::string& key) override;
    std::string mainGetPeerSync(const std::string& id) override;
    bool mainGetLocalBoolOptionSync(const std::string& key) override;
    std::string mainGetEnv() override;
    void mainSetEnv() override;
    void mainClearTerminalAdminEnv() override;
    bool isIncomingOnly() override;
    bool isOutgoingOnly() override;
    std::string mainGetAppNameSync() override;
    std::string mainGetDisplays() override;
    bool mainCurrentIsWayland() override;
    std::string mainUriPrefixSync() override;
    QCoro::Task<std::expected<std::string, std::string>> mainHandleRelayId(std::string id) override;
    void sendUrlScheme(std::string url) override;
    QCoro::Task<std::optional<std::string>> sessionGetUiOption(std::string sessionId) override;

private:
    BridgeLookup lookup_;
    DebugLog log_;
    LocalBool localBool_;
    std::string appName_;
};

}  // namespace app
