#include <gtest/gtest.h>

#include "utils/multi_window_manager.h"
#include "utils/session_window_methods.h"
#include "window_fakes.h"

namespace {

using app::WindowType;
using windows_test::FakeEngine;
using windows_test::json;

class SessionMethods : public ::testing::Test {
protected:
    FakeEngine engine;
    app::common::WindowPositions positions{engine.services};
    app::KestrovaMultiWindowManager manager{engine.services, positions};
    app::DesktopTabController tabs{app::DesktopTabType::terminal, engine.scheduler};
    std::unique_ptr<app::SessionWindowMethods> methods;

    // Deliveries still on their way finish while everything is alive.
    void TearDown() override { engine.settle(); }

    void make(WindowType type, app::SessionWindowMethods::Hooks hooks = {}) {
        engine.services.ownWindowId = 4;
        engine.services.isMainWindow = false;
        engine.services.ownWindowType = type;
        engine.transport.handlers[0] = [](const std::string&, const json&) { return json(nullptr); };
        if (!hooks.makeTab) {
            hooks.makeTab = [](const json& a) {
                app::TabInfo t;
                t.key = a["id"].get<std::string>();
                return t;
            };
        }
        methods = std::make_unique<app::SessionWindowMethods>(engine.services, positions, manager, tabs, type, hooks);
    }
    json call(const std::string& method, json args) { return engine.run(methods->handle(method, std::move(args), 0)); }
};

TEST_F(SessionMethods, TerminalTabsAreNumberedAndMatchedByPeer) {
    make(WindowType::Terminal);
    methods->openInitialTab(json::parse(R"({"type":5,"id":"77"})"));
    call("new_terminal", R"({"type":5,"id":"77","terminalId":4})");
    call("new_terminal", R"({"type":5,"id":"77"})");
    std::vector<std::string> keys;
    for (const auto& t : tabs.state().tabs) keys.push_back(t.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"77_1", "77_4", "77_5"}));
    EXPECT_EQ(call("active_session", "77"), json(true));
    EXPECT_EQ(call("active_session", "7"), json(false));
    EXPECT_TRUE(engine.logged("[Remote Terminal] call active_session with args 77 from window 0"));
}

TEST_F(SessionMethods, PortForwardTabsAreNotDoubled) {
    make(WindowType::PortForward);
    call("new_port_forward", R"({"type":4,"id":"9","password":"pw","isRDP":false})");
    call("new_port_forward", R"({"type":4,"id":"9","password":"pw","isRDP":false})");
    EXPECT_EQ(tabs.length(), 1);
    EXPECT_TRUE(engine.logged("port forward 9 exists"));
    for (const auto& l : engine.log) EXPECT_EQ(l.find("\"pw\""), std::string::npos) << l;
}

TEST_F(SessionMethods, FullScreenCachedDataAndDestroy) {
    bool closed = false;
    app::SessionWindowMethods::Hooks hooks;
    hooks.cachedSessionData = [&](const std::string& peer, bool close) -> std::optional<std::string> {
        closed = close;
        if (peer == "1") return std::string("cached");
        return std::nullopt;
    };
    make(WindowType::RemoteDesktop, hooks);
    engine.windows.at(4).fullScreen = true;
    call("new_remote_desktop", R"({"type":1,"id":"1"})");
    EXPECT_FALSE(engine.windows.at(4).fullScreen);  // a new tab leaves full screen
    call("set_fullscreen", "true");
    EXPECT_TRUE(engine.windows.at(4).fullScreen);
    EXPECT_EQ(call("get_cached_session_data", R"({"id":"1","close":true})"), json("cached"));
    EXPECT_TRUE(closed);
    EXPECT_EQ(call("get_cached_session_data", R"({"id":"2","close":false})"), json(nullptr));
    EXPECT_TRUE(engine.logged("Failed to get cached session data: "));
    EXPECT_EQ(call("remote_window_coords", ""), json(nullptr));
    EXPECT_EQ(call("get_remote_list", nullptr), json("1"));
    call("onDestroy", nullptr);
    EXPECT_EQ(tabs.length(), 0);
    EXPECT_EQ(call("disable_grab_keyboard", nullptr), json(nullptr));
}

// The file-transfer window: its calls are logged with both window ids; it
// comes forward before it adds a tab (a tab of the same peer is selected,
// its new arguments dropped); an argument that is no object, or has no
// "id", adds nothing (without "id" the window has come forward); methods of
// the remote windows are not its own and are ignored.
TEST_F(SessionMethods, FileTransferAnswersItsOwnMethodsOnly) {
    int made = 0;
    app::SessionWindowMethods::Hooks hooks;
    hooks.makeTab = [&made](const json& a) {
        ++made;
        app::TabInfo t;
        t.key = a["id"].get<std::string>();
        return t;
    };
    make(WindowType::FileTransfer, hooks);
    call("new_file_transfer", R"({"type":2,"id":"5","password":"pw-1"})");
    EXPECT_TRUE(engine.logged("[FileTransfer] call new_file_transfer with args "));
    EXPECT_TRUE(engine.logged(" from window 0 to 4"));
    for (const auto& l : engine.log) EXPECT_EQ(l.find("pw-1"), std::string::npos) << l;
    EXPECT_TRUE(engine.logged("Bring window '4' on top"));
    call("new_file_transfer", R"({"type":2,"id":"6"})");
    call("new_file_transfer", R"({"type":2,"id":"5","password":"other"})");
    EXPECT_EQ(tabs.length(), 2);
    EXPECT_EQ(tabs.state().selected, 0);

    engine.log.clear();
    call("new_file_transfer", "not json");
    EXPECT_FALSE(engine.logged("Bring window '4' on top"));
    EXPECT_TRUE(engine.logged("refused new_file_transfer: \"new_file_transfer\" needs a JSON object"));
    call("new_file_transfer", R"({"type":2})");
    EXPECT_TRUE(engine.logged("Bring window '4' on top"));
    EXPECT_TRUE(engine.logged("refused new_file_transfer: \"new_file_transfer\" needs an \"id\""));
    EXPECT_EQ(tabs.length(), 2);
    EXPECT_EQ(made, 3);

    // Not its own: nothing selected, nothing answered.
    EXPECT_EQ(call("active_session", "6"), json(nullptr));
    EXPECT_EQ(tabs.state().selected, 0);
    EXPECT_EQ(call("get_remote_list", nullptr), json(nullptr));
    EXPECT_EQ(call("get_session_id_list", nullptr), json(nullptr));
    call("onDestroy", nullptr);
    EXPECT_EQ(tabs.length(), 0);
}

}  // namespace
