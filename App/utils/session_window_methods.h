#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/desktop_tab_controller.h"
#include "utils/window_services.h"
#include "utils/window_type.h"

namespace app {
class KestrovaMultiWindowManager;
namespace common {
class WindowPositions;
}

// The inter-window methods a session window answers, over the window's tab
// controller. What a tab shows is up to the window kind's page, which the
// hooks reach; the rules of adding, finding and closing tabs are here.
class SessionWindowMethods {
public:
    struct Hooks {
        // The tab for a window argument (its page starts the session).
        std::function<TabInfo(const nlohmann::ordered_json& argument)> makeTab;
        // The cached peer data of the tab of a peer, for a window taking the session over.
        std::function<std::optional<std::string>(const std::string& peerId, bool close)> cachedSessionData;
        // The selected tab's `RemoteWindowCoords` JSON, if the session has displays.
        std::function<std::optional<std::string>()> remoteWindowCoords;
        std::function<void()> rebuild;
        std::function<void(const nlohmann::ordered_json& argument)> restoreTerminalSessions;
        // After every call (the remote-desktop window counts its sessions).
        std::function<void()> afterCall;
    };

    SessionWindowMethods(WindowServices& services, common::WindowPositions& positions,
                         KestrovaMultiWindowManager& manager, DesktopTabController& tabs, WindowType type,
                         Hooks hooks);

    QCoro::Task<nlohmann::ordered_json> handle(std::string method, nlohmann::ordered_json arguments, int fromWindowId);

    // The first tab, from the window's own launch argument.
    void openInitialTab(const nlohmann::ordered_json& argument);
    // When the last tab is gone, the window hides and tells the main window.
    QCoro::Task<> closeEmptyWindow();

    // The log tag of the window kind ("[Remote Page] call ", ...).
    static std::string logTag(WindowType type);

private:
    QCoro::Task<> addSessionTab(const nlohmann::ordered_json& argument, const std::string& method);
    void bringOnTopLater();
    std::string terminalKey(const std::string& peerId, const nlohmann::ordered_json& argument);

    WindowServices& services_;
    common::WindowPositions& positions_;
    KestrovaMultiWindowManager& manager_;
    DesktopTabController& tabs_;
    WindowType type_;
    Hooks hooks_;
    int nextTerminalNumber_ = 1;
    std::shared_ptr<bool> alive_;
};

}  // namespace app
