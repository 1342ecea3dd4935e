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

}  // namespace
