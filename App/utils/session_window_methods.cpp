#include "utils/session_window_methods.h"

#include "common/window_position.h"
#include "utils/main_window_methods.h"
#include "utils/multi_window_manager.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;

std::string textMember(const json& m, const char* key) {
    auto it = m.find(key);
    return (it != m.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

std::optional<int> intMember(const json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}

}  // namespace

SessionWindowMethods::SessionWindowMethods(WindowServices& services, common::WindowPositions& positions,
                                           KestrovaMultiWindowManager& manager, DesktopTabController& tabs,
                                           WindowType type, Hooks hooks)
    : services_(services),
      positions_(positions),
      manager_(manager),
      tabs_(tabs),
      type_(type),
      hooks_(std::move(hooks)),
      alive_(std::make_shared<bool>(true)) {}

std::string SessionWindowMethods::logTag(WindowType type) {
    switch (type) {
        case WindowType::ViewCamera: return "[View Camera Page] call ";
        case WindowType::FileTransfer: return "[FileTransfer] call ";
        case WindowType::PortForward: return "[Port Forward] call ";
        case WindowType::Terminal: return "[Remote Terminal] call ";
        default: return "[Remote Page] call ";
    }
}

void SessionWindowMethods::bringOnTopLater() {
    std::weak_ptr<bool> alive = alive_;
    services_.scheduler.post([this, alive] {
        if (auto a = alive.lock(); a && *a) windowOnTop(services_, manager_, services_.ownWindowId);
    });
}

std::string SessionWindowMethods::terminalKey(const std::string& peerId, const json& argument) {
    int number = intMember(argument, "terminalId").value_or(nextTerminalNumber_);
    if (number >= nextTerminalNumber_) nextTerminalNumber_ = number + 1;
    return peerId + "_" + std::to_string(number);
}

void SessionWindowMethods::openInitialTab(const json& argument) {
    std::string peerId = textMember(argument, "id");
    if (peerId.empty() || !hooks_.makeTab) return;
    TabInfo tab = hooks_.makeTab(argument);
    // A bad argument gives no tab (the hook logged why).
    if (tab.key.empty()) return;
    if (type_ == WindowType::Terminal) tab.key = terminalKey(peerId, argument);
    tabs_.add(std::move(tab));
}

QCoro::Task<> SessionWindowMethods::addSessionTab(const json& argument, const std::string& method) {
    std::string peerId = textMember(argument, "id");
    int own = services_.ownWindowId;
    if (method == "new_file_transfer") {
        // The window comes forward for any object; without an ID the call
        // then fails, and no tab is touched.
        if (!argument.is_object()) throw MethodArgumentError("\"new_file_transfer\" needs a JSON object");
        co_await windowOnTop(services_, manager_, own);
        if (peerId.empty()) throw MethodArgumentError("\"new_file_transfer\" needs an \"id\"");
        if (hooks_.makeTab) tabs_.add(hooks_.makeTab(argument));
        co_return;
    }
    if (peerId.empty() || !hooks_.makeTab) co_return;
    if (method == "new_remote_desktop" || method == "new_view_camera") {
        int before = tabs_.length();
        TabInfo tab = hooks_.makeTab(argument);
        if (tab.key.empty()) co_return;
        tabs_.add(std::move(tab));
        if (services_.windows.isFullScreen(own)) co_await services_.windows.setFullScreen(own, false);
        co_await positions_.setNewConnectWindowFrame(own, peerId, before, type_, intMember(argument, "display"),
                                                     common::parseParamScreenRect(argument));
        bringOnTopLater();
    } else if (method == "new_port_forward") {
        co_await windowOnTop(services_, manager_, own);
        if (tabs_.indexOfKey(peerId) >= 0) {
            services_.print("port forward " + peerId + " exists");
        } else {
            tabs_.add(hooks_.makeTab(argument));
        }
    } else if (method == "new_terminal") {
        co_await windowOnTop(services_, manager_, own);
        TabInfo tab = hooks_.makeTab(argument);
        tab.key = terminalKey(peerId, argument);
        tabs_.add(std::move(tab));
    }
}

QCoro::Task<json> SessionWindowMethods::handle(std::string method, json arguments, int fromWindowId) {
    int own = services_.ownWindowId;
    // The file-transfer window names itself as the receiver too.
    services_.print(logTag(type_) + method + " with args " + describeArgumentForLog(arguments) + " from window " +
                    std::to_string(fromWindowId) + (type_ == WindowType::FileTransfer ? " to " + std::to_string(own) : ""));
    json reply = nullptr;
    // A file-transfer window answers only its own methods; the others are
    // the remote windows' and are ignored here.
    if (type_ == WindowType::FileTransfer && method != "new_file_transfer" && method != "onDestroy" && method != "rebuild") {
        if (hooks_.afterCall) hooks_.afterCall();
        co_return reply;
    }
    bool camera = type_ == WindowType::ViewCamera;
    if (method == "new_remote_desktop" || method == "new_view_camera" || method == "new_file_transfer" ||
        method == "new_port_forward" || method == "new_terminal") {
        std::string refused;
        try {
            co_await addSessionTab(argumentObject(arguments), method);
        } catch (const MethodArgumentError& e) {
            refused = e.what();
        }
        if (!refused.empty()) services_.print("refused " + method + ": " + refused);
    } else if (method == "active_session") {
        std::string peerId = argumentText(arguments);
        bool found = false;
        if (type_ == WindowType::Terminal) {
            const auto& state = tabs_.state();
            if (state.selected >= 0 && state.selected < tabs_.length()) {
                const std::string& key = state.tabs[static_cast<std::size_t>(state.selected)].key;
                auto cut = key.rfind('_');
                found = (cut == std::string::npos ? key : key.substr(0, cut)) == peerId;
            }
        } else {
            found = tabs_.jumpToByKey(peerId);
        }
        if (found) windowOnTop(services_, manager_, own);
        reply = found;
    } else if (method == "active_display_session") {
        json m = argumentObject(arguments);
        auto display = intMember(m, "display");
        bool found = display && tabs_.jumpToByKeyAndDisplay(textMember(m, "id"), *display, camera);
        if (found) windowOnTop(services_, manager_, own);
        reply = found;
    } else if (method == "get_remote_list") {
        std::string keys;
        for (const auto& tab : tabs_.state().tabs) keys += (keys.empty() ? "" : ",") + tab.key;
        reply = keys;
    } else if (method == "get_session_id_list") {
        std::string items;
        for (const auto& tab : tabs_.state().tabs) {
            items += (items.empty() ? "" : ";") + tab.key + "," + (tab.page ? tab.page->sessionId() : std::string());
        }
        reply = items;
    } else if (method == "get_cached_session_data") {
        json m = argumentObject(arguments);
        auto close = m.find("close");
        std::string peerId = textMember(m, "id");
        std::optional<std::string> data;
        if (!peerId.empty() && close != m.end() && close->is_boolean() && hooks_.cachedSessionData) {
            data = hooks_.cachedSessionData(peerId, close->get<bool>());
        }
        if (!data) {
            services_.print("Failed to get cached session data: no session of the peer in this window");
        } else {
            reply = *data;
        }
    } else if (method == "remote_window_coords") {
        if (hooks_.remoteWindowCoords) {
            if (auto coords = hooks_.remoteWindowCoords()) reply = *coords;
        }
    } else if (method == "set_fullscreen") {
        co_await services_.windows.setFullScreen(own, argumentText(arguments) == "true");
    } else if (method == "onDestroy") {
        tabs_.clear();
    } else if (method == "rebuild") {
        if (hooks_.rebuild) hooks_.rebuild();
    } else if (method == "restore_terminal_sessions") {
        if (hooks_.restoreTerminalSessions) hooks_.restoreTerminalSessions(argumentObject(arguments));
    }
    if (hooks_.afterCall) hooks_.afterCall();
    co_return reply;
}

QCoro::Task<> SessionWindowMethods::closeEmptyWindow() {
    if (tabs_.length() > 0) co_return;
    int own = services_.ownWindowId;
    co_await services_.windows.hide(own);
    json argument = json::object();
    argument["id"] = own;
    co_await services_.transport.invokeMethod(0, "hide", std::move(argument));
}

}  // namespace app
