#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "utils/connect.h"
#include "utils/uri_link.h"
#include "common/window_position.h"
#include "common/desktop_tab_controller.h"
#include "utils/main_window_methods.h"
#include "utils/multi_window_manager.h"
#include "utils/session_window_methods.h"
#include "utils/window_engine_adapters.h"

namespace app {

class EngineContext;

// The window machinery of one engine: the registry of session windows (which
// holds windows only in the main window), saved frames, link handling and the
// inter-window methods, over the engine's facilities and bridge. Made at first
// use and kept in the engine's instance registry, so every part of the window
// reaches the same one; nothing is shared with other engines.
class WindowMachinery {
public:
    static WindowMachinery& of(EngineContext& context);

    explicit WindowMachinery(EngineContext& context);
    WindowMachinery(const WindowMachinery&) = delete;
    WindowMachinery& operator=(const WindowMachinery&) = delete;

    WindowServices& services() { return services_; }
    KestrovaMultiWindowManager& manager() { return manager_; }
    common::WindowPositions& positions() { return positions_; }
    common::TerminalAdminFlag& terminalAdmin() { return terminalAdmin_; }
    common::UriLinks& links() { return links_; }
    common::UriLinkSource& linkSource() { return linkSource_; }

    // The main window: answers the inter-window methods, and the program ends
    // (through the host's "terminate") once no window is active any more.
    void installMainWindowHub(MainWindowMethods::Hooks hooks = {});

    // A session window: its tab controller (also in the instance registry, for
    // closeConnection), its method handler, and its first tab from the window
    // argument. When its last tab closes, the window hides and tells the main window.
    DesktopTabController& installSessionWindow(const nlohmann::ordered_json& argument, SessionWindowMethods::Hooks hooks);
    // The session window's tabs, once installed.
    DesktopTabController* tabs() { return tabs_.get(); }

    // The user closes a session window: its remaining tabs go, the window
    // hides and the main window is told, so the window can be reused.
    QCoro::Task<> closeSessionWindow();

    // The URL-scheme request "close": every session window closes (the main
    // window holds them), then this window through its window manager.
    QCoro::Task<> closeAllWindows();

    // Starts a session of any kind (the connection page, peer cards, toolbars).
    // With a caller widget, the focus of its window is let go once the
    // request is made (`common::focusScopeClearer`).
    QCoro::Task<std::expected<void, std::string>> connect(std::string id, common::ConnectOptions options = {},
                                                          QWidget* caller = nullptr);

private:
    EngineContext& context_;
    BridgeWindowCore core_;
    EngineWindowOps windows_;
    EngineWindowTransport transport_;
    EngineScreens screens_;
    EngineUriLinkSource linkSource_;
    WindowServices services_;
    common::WindowPositions positions_;
    KestrovaMultiWindowManager manager_;
    common::TerminalAdminFlag terminalAdmin_;
    common::UriLinks links_;
    std::unique_ptr<MainWindowMethods> mainMethods_;
    std::shared_ptr<DesktopTabController> tabs_;
    std::unique_ptr<SessionWindowMethods> sessionMethods_;
};

}  // namespace app
