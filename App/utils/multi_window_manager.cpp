#include "utils/multi_window_manager.h"

#include <algorithm>
#include <chrono>

#include "common/window_titles.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;

bool contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

void eraseId(std::vector<int>& ids, int id) { ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end()); }

}  // namespace

KestrovaMultiWindowManager::KestrovaMultiWindowManager(WindowServices& services, common::WindowPositions& positions)
    : services_(services), positions_(positions), alive_(std::make_shared<bool>(true)) {}

KestrovaMultiWindowManager::~KestrovaMultiWindowManager() {
    *alive_ = false;
    if (terminateTimer_) services_.scheduler.cancel(terminateTimer_);
}

std::vector<int>& KestrovaMultiWindowManager::windowList(WindowType type) {
    switch (type) {
        case WindowType::RemoteDesktop: return remoteDesktopWindowIds_;
        case WindowType::FileTransfer: return fileTransferWindowIds_;
        case WindowType::ViewCamera: return viewCameraWindowIds_;
        case WindowType::PortForward: return portForwardWindowIds_;
        case WindowType::Terminal: return terminalWindowIds_;
        case WindowType::Main:
            mainList_ = {0};
            return mainList_;
        case WindowType::Unknown:
            break;
    }
    unknownList_.clear();
    return unknownList_;
}

std::vector<int> KestrovaMultiWindowManager::findWindowsByType(WindowType type) const {
    return const_cast<KestrovaMultiWindowManager*>(this)->windowList(type);
}

bool KestrovaMultiWindowManager::isActive(int windowId) const { return contains(active_, windowId); }
bool KestrovaMultiWindowManager::isInactive(int windowId) const { return contains(inactive_, windowId); }

QCoro::Task<MultiWindowCallResult> KestrovaMultiWindowManager::call(WindowType type, std::string method, json argument) {
    std::vector<int> list = findWindowsByType(type);
    if (list.empty()) co_return MultiWindowCallResult{};
    int target = list.front();
    for (int id : list) {
        if (isActive(id)) {
            target = id;
            break;
        }
    }
    auto reply = co_await services_.transport.invokeMethod(target, method, std::move(argument));
    if (!reply.ok) {
        services_.print("Failed to call \"" + method + "\" on window " + std::to_string(target) + ": " + reply.error);
        co_return MultiWindowCallResult{};
    }
    co_return MultiWindowCallResult{std::move(reply.value)};
}

void KestrovaMultiWindowManager::registerActiveWindowListener(Listener listener) {
    listeners_.push_back(std::move(listener));
}

QCoro::Task<> KestrovaMultiWindowManager::registerActiveWindow(int windowId) {
    if (!isActive(windowId)) active_.push_back(windowId);
    eraseId(inactive_, windowId);
    co_await notifyActiveWindow();
}

QCoro::Task<> KestrovaMultiWindowManager::unregisterActiveWindow(int windowId) {
    eraseId(active_, windowId);
    // The main window is never reused, so it never counts as hidden.
    if (windowId != 0 && !isInactive(windowId)) inactive_.push_back(windowId);
    co_await notifyActiveWindow();
}

QCoro::Task<> KestrovaMultiWindowManager::notifyActiveWindow() {
    auto listeners = listeners_;  // a listener may register another
    for (auto& listener : listeners) co_await listener();
}

QCoro::Task<bool> KestrovaMultiWindowManager::askActive(int windowId, std::string method, json argument) {
    auto reply = co_await services_.transport.invokeMethod(windowId, method, std::move(argument));
    if (!reply.ok) {
        services_.print("Failed to call \"" + method + "\" on window " + std::to_string(windowId) + ": " + reply.error);
        co_return false;
    }
    co_return reply.value.is_boolean() && reply.value.get<bool>();
}

QCoro::Task<MultiWindowCallResult> KestrovaMultiWindowManager::newRemoteDesktop(
    std::string peerId, std::optional<bool> forceRelay, std::string loginMethod, std::optional<std::string> password,
    std::optional<bool> isSharedPassword, std::optional<std::string> switchUuid) {
    SessionRequest r{WindowType::RemoteDesktop, std::move(peerId), std::move(password), forceRelay, std::move(switchUuid),
                     std::nullopt, isSharedPassword, std::nullopt, std::move(loginMethod)};
    co_return co_await newSession(std::move(r), "new_remote_desktop");
}

QCoro::Task<MultiWindowCallResult> KestrovaMultiWindowManager::newFileTransfer(
    std::string peerId, std::optional<bool> forceRelay, std::string loginMethod, std::optional<std::string> password,
    std::optional<bool> isSharedPassword, std::optional<std::string> connToken) {
    SessionRequest r{WindowType::FileTransfer, std::move(peerId), std::move(password), forceRelay, std::nullopt,
                     std::nullopt, isSharedPassword, std::move(connToken), std::move(loginMethod)};
    co_return co_await newSession(std::move(r), "new_file_transfer");
}

QCoro::Task<MultiWindowCallResult> KestrovaMultiWindowManager::newViewCamera(
    std::string peerId, std::optional<bool> forceRelay, std::string loginMethod, std::optional<std::string> password,
    std::optional<bool> isSharedPassword, std::optional<std::string> connToken) {
    SessionRequest r{WindowType::ViewCamera, std::move(peerId), std::move(password), forceRelay, std::nullopt,
                     std::nullopt, isSharedPassword, std::move(connToken), std::move(loginMethod)};
    co_return co_await newSession(std::move(r), "new_view_camera");
}

QCoro::Task<MultiWindowCallResult> KestrovaMultiWindowManager::newPortForward(
    std::string peerId, bool isRDP, std::optional<bool> forceRelay, std::string loginMethod,
    std::optional<std::string> password, std::optional<bool> isSharedPassword, std::optional<std::string> connToken) {
    SessionRequest r{WindowType::PortForward, std::move(peerId), std::move(password), forceRelay, std::nullopt,
                     isRDP, isSharedPassword, std::move(connToken), std::move(loginMethod)};
    co_return co_await newSession(std::move(r), "new_port_forward");
}

QCoro::Task<MultiWindowCallResult> KestrovaMultiWindowManager::newSession(SessionRequest request, std::string method) {
    json arguments = sessionWindowArguments(request);
    bool openInTabs = request.type == WindowType::RemoteDesktop
                          ? services_.core.mainGetLocalBoolOptionSync("enable-open-new-connections-in-tabs")
                          : true;
    std::vector<int>& list = windowList(request.type);
    if (list.size() > 1 || !openInTabs) {
        const std::vector<int> snapshot = list;
        for (int id : snapshot) {
            const auto active = co_await askActive(id, "active_session", request.peerId);
            if (active) co_return MultiWindowCallResult{};
        }
    }
    co_return co_await newSessionImpl(openInTabs, request.type, std::move(method), request.peerId, list,
                                      std::move(arguments));
}

QCoro::Task<MultiWindowCallResult> KestrovaMultiWindowManager::newSessionImpl(bool openInTabs, WindowType type,
                                                                             std::string method, std::string peerId,
                                                                             std::vector<int>& list, json arguments,
                                                                             std::optional<Rect> screenRect) {
    if (openInTabs) {
        if (!list.empty()) co_return co_await call(type, method, arguments.dump());
        co_await newSessionWindow(type, peerId, std::move(arguments), list, false);
        co_return MultiWindowCallResult{};
    }
    if (!inactive_.empty()) {
        const std::vector<int> snapshot = list;
        for (int id : snapshot) {
            if (!isInactive(id)) continue;
            if (!screenRect) co_await positions_.restoreWindowPosition(type, id, peerId);
            auto reply = co_await services_.transport.invokeMethod(id, method, arguments.dump());
            if (!reply.ok) services_.print("Failed to call \"" + method + "\" on window " + std::to_string(id) + ": " + reply.error);
            // A remote-desktop window shows itself once the new tab is placed.
            if (method != "new_remote_desktop") services_.windows.show(id);
            registerActiveWindow(id);
            co_return MultiWindowCallResult{};
        }
    }
    co_await newSessionWindow(type, peerId, std::move(arguments), list, screenRect.has_value());
    co_return MultiWindowCallResult{};
}

QCoro::Task<int> KestrovaMultiWindowManager::newSessionWindow(WindowType type, std::string peerId, json arguments,
                                                              std::vector<int>& list, bool withScreenRect) {
    int id = co_await services_.transport.createWindow(arguments.dump());
    if (!withScreenRect) {
        co_await services_.windows.setFrame(id, Rect::fromLTWH(0, 0, 1280 + 20.0 * id, 720 + 20.0 * id));
        co_await services_.windows.center(id);
    }
    co_await services_.windows.setTitle(id, common::getWindowNameWithId(services_.core, peerId, type, services_.log));
    std::weak_ptr<bool> alive = alive_;
    services_.scheduler.post([this, alive, id] {
        if (auto a = alive.lock(); a && *a) services_.windows.show(id);
    });
    registerActiveWindow(id);
    list.push_back(id);
    co_return id;
}

QCoro::Task<MultiWindowCallResult> KestrovaMultiWindowManager::newTerminal(
    std::string peerId, std::optional<bool> forceRelay, std::string loginMethod, std::optional<std::string> password,
    std::optional<bool> isSharedPassword, std::optional<std::string> connToken) {
    const std::vector<int> snapshot = terminalWindowIds_;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        const auto active = co_await askActive(*it, "active_session", peerId);
        if (active) co_return MultiWindowCallResult{};
    }
    json arguments = terminalWindowArguments(peerId, password, forceRelay, isSharedPassword, connToken, loginMethod);
    co_await newSessionWindow(WindowType::Terminal, peerId, std::move(arguments), terminalWindowIds_, false);
    co_return MultiWindowCallResult{};
}

QCoro::Task<> KestrovaMultiWindowManager::openMonitorSession(int tabWindowId, std::string peerId, int display,
                                                            int displayCount, std::optional<Rect> screenRect,
                                                            int typeIndex) {
    bool camera = typeIndex == windowTypeIndex(WindowType::ViewCamera);
    std::vector<int>& list = camera ? viewCameraWindowIds_ : remoteDesktopWindowIds_;
    if (list.size() > 1) {
        const std::vector<int> snapshot = list;
        std::string ask = json{{"id", peerId}, {"display", display}}.dump();
        for (int id : snapshot) {
            const auto active = co_await askActive(id, "active_display_session", ask);
            if (active) co_return;
        }
    }
    json arguments = monitorWindowArguments(typeIndex, peerId, tabWindowId, display,
                                            monitorDisplays(display, displayCount), screenRect);
    co_await newSessionImpl(false, windowTypeFromIndex(typeIndex), camera ? "new_view_camera" : "new_remote_desktop",
                            peerId, list, std::move(arguments), screenRect);
}

QCoro::Task<> KestrovaMultiWindowManager::moveTabToNewWindow(int tabWindowId, std::string peerId, std::string sessionId,
                                                            WindowType type) {
    json arguments = tabMoveWindowArguments(windowTypeIndex(type), peerId, tabWindowId, sessionId);
    if (type == WindowType::RemoteDesktop) {
        co_await newSessionImpl(false, type, "new_remote_desktop", peerId, remoteDesktopWindowIds_, std::move(arguments));
    } else if (type == WindowType::ViewCamera) {
        co_await newSessionImpl(false, type, "new_view_camera", peerId, viewCameraWindowIds_, std::move(arguments));
    }
}

QCoro::Task<std::vector<std::string>> KestrovaMultiWindowManager::getOtherRemoteWindowCoords(int windowId) {
    std::vector<std::string> out;
    const std::vector<int> snapshot = remoteDesktopWindowIds_;
    for (int id : snapshot) {
        if (id == windowId || !isActive(id)) continue;
        auto reply = co_await services_.transport.invokeMethod(id, "remote_window_coords", "");
        if (!reply.ok) {
            services_.print("Failed to call \"remote_window_coords\" on window " + std::to_string(id) + ": " + reply.error);
            continue;
        }
        if (reply.value.is_string()) out.push_back(reply.value.get<std::string>());
    }
    co_return out;
}

QCoro::Task<std::vector<RemoteWindowCoords>> KestrovaMultiWindowManager::getOtherRemoteWindowCoordsFromMain() {
    std::vector<RemoteWindowCoords> out;
    auto reply = co_await services_.transport.invokeMethod(0, "remote_window_coords", std::to_string(services_.ownWindowId));
    if (!reply.ok || !reply.value.is_string()) co_return out;
    json list = json::parse(reply.value.get<std::string>(), nullptr, false);
    if (!list.is_array()) co_return out;
    for (const auto& item : list) {
        if (!item.is_string()) continue;
        auto coords = RemoteWindowCoords::fromJson(json::parse(item.get<std::string>(), nullptr, false));
        if (coords) out.push_back(std::move(*coords));
    }
    co_return out;
}

QCoro::Task<> KestrovaMultiWindowManager::closeWindows(WindowType type) {
    if (type == WindowType::Main) co_return;
    const std::vector<int> list = findWindowsByType(type);
    if (list.empty()) co_return;
    for (std::size_t i = 0; i < list.size(); ++i) {
        int id = list[i];
        if (type != WindowType::Terminal || i + 1 == list.size()) {
            services_.print("closing multi window, type: " + windowTypeLogName(type) + " id: " + std::to_string(id));
            // Flushed: the program is ending, a debounced save would never run.
            co_await positions_.saveWindowPosition(type, id, /*flush=*/true);
        }
        co_await services_.windows.setPreventClose(id, false);
        co_await services_.windows.close(id);
        eraseId(active_, id);
    }
    clearWindowType(type);
}

QCoro::Task<> KestrovaMultiWindowManager::closeAllSubWindows() {
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i <= windowTypeIndex(WindowType::Unknown); ++i) tasks.push_back(closeWindows(static_cast<WindowType>(i)));
    for (auto& task : tasks) co_await task;
}

void KestrovaMultiWindowManager::clearWindowType(WindowType type) {
    if (isSessionWindowType(type)) windowList(type).clear();
}

std::string KestrovaMultiWindowManager::describeActive() const {
    std::string out = "{";
    for (std::size_t i = 0; i < active_.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(active_[i]);
    }
    return out + "}";
}

void KestrovaMultiWindowManager::installEndOfProgramListener(std::function<void()> terminate) {
    terminate_ = std::move(terminate);
    registerActiveWindowListener([this] { return onActiveWindowChanged(); });
}

QCoro::Task<> KestrovaMultiWindowManager::onActiveWindowChanged() {
    services_.print("[MultiWindowHandler] active window changed: " + describeActive());
    if (!active_.empty() || ending_) co_return;
    ending_ = true;
    co_await closeAllSubWindows();
    services_.print("Start closing Kestrova...");
    // Close on a turn of its own: the change may come from inside the main
    // window's own close request, where a nested close would be ignored.
    co_await ui_engine::sleep_for(services_.scheduler, std::chrono::milliseconds(0));
    co_await services_.windows.setPreventClose(0, false);
    co_await services_.windows.close(0);
    if (terminate_) {
        terminate_();
        std::weak_ptr<bool> alive = alive_;
        terminateTimer_ = services_.scheduler.call_every(std::chrono::milliseconds(30), [this, alive] {
            if (auto a = alive.lock(); a && *a && terminate_) terminate_();
        });
    }
}

QCoro::Task<> windowOnTop(WindowServices& services, KestrovaMultiWindowManager& manager, std::optional<int> windowId) {
    services.print("Bring window '" + (windowId ? std::to_string(*windowId) : std::string("null")) + "' on top");
    if (!windowId) {
        int own = services.ownWindowId;
        if (services.windows.isMinimized(own)) co_await services.windows.restore(own);
        co_await services.windows.show(own);
        co_await services.windows.focus(own);
        co_await manager.registerActiveWindow(0);
        co_return;
    }
    int id = *windowId;
    services.windows.focus(id);
    services.windows.show(id);
    services.transport.invokeMethod(0, "show", json{{"id", id}});
}

}  // namespace app
