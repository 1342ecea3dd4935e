#include <set>

#include <gtest/gtest.h>

#include "utils/connect.h"
#include "utils/uri_link.h"
#include "ui_engine/multi_window.h"
#include "utils/main_window_methods.h"
#include "utils/multi_window_manager.h"
#include "window_fakes.h"

namespace {

using app::KestrovaMultiWindowManager;
using app::Rect;
using app::WindowType;
using windows_test::FakeEngine;
using windows_test::json;

class Manager : public ::testing::Test {
protected:
    FakeEngine engine;
    app::common::WindowPositions positions{engine.services};
    KestrovaMultiWindowManager manager{engine.services, positions};
    // Peers each window shows, as its "active_session" answer.
    std::map<int, std::set<std::string>> shows;

    void SetUp() override {
        engine.transport.onCreate = [this](int id, const std::string&) { script(id); };
        engine.transport.handlers[0] = [](const std::string&, const json&) { return json(nullptr); };
    }
    void script(int id) {
        engine.transport.handlers[id] = [this, id](const std::string& method, const json& args) {
            if (method == "active_session") return json(shows[id].contains(args.get<std::string>()));
            if (method == "active_display_session") return json(false);
            if (method == "get_remote_list") return json("");
            return json(nullptr);
        };
    }
    void openInTabs(bool on) { engine.core.localBool["enable-open-new-connections-in-tabs"] = on; }
    int newRemote(const std::string& peer) {
        std::size_t before = engine.transport.created.size();
        engine.run(manager.newRemoteDesktop(peer, false, "", std::nullopt));
        engine.settle();
        return engine.transport.created.size() > before ? engine.transport.nextId - 1 : -1;
    }
};

TEST_F(Manager, NewWindowGetsItsFrameTitleAndIsShownLater) {
    engine.transport.nextId = 3;
    engine.core.peerOptions[{"123456789", "alias"}] = "";
    engine.run(manager.newRemoteDesktop("123456789", true, "", "pw"));
    ASSERT_EQ(engine.transport.created.size(), 1u);
    EXPECT_EQ(engine.transport.created[0], R"({"type":1,"id":"123456789","password":"pw","forceRelay":true})");
    EXPECT_EQ(engine.windows.callsOf(3), (std::vector<std::string>{"setFrame 0,0 1340x780", "center",
                                                                   "setTitle 123456789 - Remote Desktop - Kestrova"}));
    engine.settle();
    EXPECT_EQ(engine.windows.callsOf(3).back(), "show");
    EXPECT_TRUE(manager.isActive(3));
    EXPECT_EQ(manager.findWindowsByType(WindowType::RemoteDesktop), (std::vector<int>{3}));
}

TEST_F(Manager, OneWindowWithTabsGetsTheRequestWithoutAsking) {
    int first = newRemote("111");
    ASSERT_EQ(first, 1);
    shows[1].insert("111");
    engine.transport.calls.clear();
    EXPECT_EQ(newRemote("111"), -1);
    EXPECT_EQ(engine.transport.allMethods(), (std::vector<std::string>{"1:new_remote_desktop"}));
    EXPECT_EQ(engine.transport.calls[0].args,
              json(R"({"type":1,"id":"111","password":null,"forceRelay":false})"));
}

TEST_F(Manager, WithoutTabsAShownPeerIsBroughtUpAndNothingElse) {
    openInTabs(false);
    newRemote("111");
    shows[1].insert("111");
    engine.transport.calls.clear();
    EXPECT_EQ(newRemote("111"), -1);
    EXPECT_EQ(engine.transport.allMethods(), (std::vector<std::string>{"1:active_session"}));
}

TEST_F(Manager, WithoutTabsAHiddenWindowIsReusedForANewPeer) {
    openInTabs(false);
    newRemote("111");
    engine.core.localUi["wm_RemoteDesktop"] =
        R"({"width":800,"height":600,"offsetWidth":100,"offsetHeight":100,"isMaximized":false,"isFullscreen":false})";
    engine.run(manager.unregisterActiveWindow(1));
    EXPECT_TRUE(manager.isInactive(1));
    engine.windows.calls.clear();
    engine.transport.calls.clear();
    EXPECT_EQ(newRemote("222"), -1);
    EXPECT_EQ(engine.transport.allMethods(), (std::vector<std::string>{"1:active_session", "1:new_remote_desktop"}));
    // Positioned for the peer first; a remote-desktop window shows itself.
    EXPECT_EQ(engine.windows.callsOf(1), (std::vector<std::string>{"setFrame 130,130 800x600"}));
    EXPECT_TRUE(manager.isActive(1));
    EXPECT_FALSE(manager.isInactive(1));

    // With no hidden window left, a third peer gets a new window.
    EXPECT_EQ(newRemote("333"), 2);
}

TEST_F(Manager, HiddenFileTransferWindowTakesTheNextRequestAndIsShown) {
    engine.run(manager.newFileTransfer("111", false, "", std::nullopt));
    engine.settle();
    engine.run(manager.unregisterActiveWindow(1));
    engine.transport.calls.clear();
    engine.windows.calls.clear();
    engine.run(manager.newFileTransfer("222", false, "", std::nullopt, std::nullopt, "tok"));
    EXPECT_EQ(engine.transport.allMethods(), (std::vector<std::string>{"1:new_file_transfer"}));
    EXPECT_EQ(engine.transport.created.size(), 1u);
    // The window itself brings itself on top and sends "show".
    app::MainWindowMethods methods(engine.services, manager, nullptr);
    engine.run(methods.handle("show", json{{"id", 1}}, 1));
    EXPECT_TRUE(manager.isActive(1));
}

TEST_F(Manager, MainWindowIsNeverHidden) {
    engine.run(manager.registerActiveWindow(0));
    engine.run(manager.unregisterActiveWindow(0));
    EXPECT_FALSE(manager.isActive(0));
    EXPECT_FALSE(manager.isInactive(0));
}

TEST_F(Manager, TerminalsAskFromTheLastAndNeverReuse) {
    engine.run(manager.newTerminal("111", false, "", std::nullopt));
    engine.run(manager.newTerminal("222", false, "", std::nullopt));
    engine.settle();
    engine.run(manager.unregisterActiveWindow(2));
    engine.transport.calls.clear();
    engine.run(manager.newTerminal("333", false, "", "pw"));
    EXPECT_EQ(engine.transport.allMethods(), (std::vector<std::string>{"2:active_session", "1:active_session"}));
    ASSERT_EQ(engine.transport.created.size(), 3u);
    EXPECT_EQ(engine.transport.created[2],
              R"({"type":5,"id":"333","password":"pw","forceRelay":false,"isSharedPassword":null,"connToken":null})");
    shows[1].insert("111");
    engine.transport.calls.clear();
    engine.run(manager.newTerminal("111", false, "", std::nullopt));
    EXPECT_EQ(engine.transport.allMethods(), (std::vector<std::string>{"3:active_session", "2:active_session", "1:active_session"}));
    EXPECT_EQ(engine.transport.created.size(), 3u);
}

TEST_F(Manager, MonitorRequestsGoToHiddenOrNewWindowsOnly) {
    newRemote("111");
    engine.transport.calls.clear();
    engine.run(manager.openMonitorSession(1, "111", -1, 3, std::nullopt, 1));
    engine.settle();
    EXPECT_EQ(engine.transport.allMethods(), std::vector<std::string>{});  // one window: not asked
    ASSERT_EQ(engine.transport.created.size(), 2u);
    EXPECT_EQ(engine.transport.created[1], R"({"type":1,"id":"111","tab_window_id":1,"display":-1,"displays":[0,1,2]})");

    // Two windows now: each is asked first; with a screen the new window places itself.
    engine.run(manager.openMonitorSession(1, "111", 1, 3, Rect{1920, 0, 3840, 1080}, 1));
    EXPECT_EQ(engine.transport.allMethods(),
              (std::vector<std::string>{"1:active_display_session", "2:active_display_session"}));
    EXPECT_EQ(engine.transport.calls[0].args, json(R"({"id":"111","display":1})"));
    ASSERT_EQ(engine.transport.created.size(), 3u);
    EXPECT_NE(engine.transport.created[2].find(R"("screen_rect":{"l":1920.0)"), std::string::npos);
    EXPECT_TRUE(engine.windows.callsOf(3).empty() || engine.windows.callsOf(3)[0].rfind("setFrame", 0) != 0);
}

TEST_F(Manager, TabMovesOnlyForRemoteAndCameraWindows) {
    engine.run(manager.moveTabToNewWindow(1, "111", "sid", WindowType::FileTransfer));
    EXPECT_TRUE(engine.transport.created.empty());
    engine.run(manager.moveTabToNewWindow(1, "111", "sid", WindowType::ViewCamera));
    ASSERT_EQ(engine.transport.created.size(), 1u);
    EXPECT_EQ(engine.transport.created[0], R"({"type":3,"id":"111","tab_window_id":1,"session_id":"sid"})");
}

TEST_F(Manager, ARequestLoopSurvivesAWindowCreatedMeanwhile) {
    openInTabs(false);
    newRemote("111");
    newRemote("222");
    engine.transport.calls.clear();
    // Two requests interleave at their inter-window calls; both must open their window.
    auto a = ui_engine::spawn(manager.newRemoteDesktop("333", false, "", std::nullopt));
    auto b = ui_engine::spawn(manager.newRemoteDesktop("444", false, "", std::nullopt));
    engine.settle();
    ASSERT_TRUE(a->has_value());
    ASSERT_TRUE(b->has_value());
    EXPECT_EQ(engine.transport.created.size(), 4u);
    EXPECT_EQ(manager.findWindowsByType(WindowType::RemoteDesktop).size(), 4u);
}

TEST_F(Manager, ClosingAllSavesOnlyTheLastTerminalAndEndsTheProgram) {
    for (const char* p : {"1", "2", "3"}) engine.run(manager.newTerminal(p, false, "", std::nullopt));
    engine.run(manager.newRemoteDesktop("9", false, "", std::nullopt));
    engine.settle();
    int terminations = 0;
    manager.installEndOfProgramListener([&] { ++terminations; });
    engine.run(manager.registerActiveWindow(0));
    for (int id : {1, 2, 3, 4}) engine.run(manager.unregisterActiveWindow(id));
    EXPECT_EQ(terminations, 0);
    engine.core.localUiWrites.clear();
    engine.run(manager.unregisterActiveWindow(0));
    engine.settle();
    EXPECT_TRUE(engine.logged("closing multi window, type: WindowType.Terminal id: 3"));
    EXPECT_FALSE(engine.logged("closing multi window, type: WindowType.Terminal id: 1"));
    EXPECT_TRUE(engine.logged("closing multi window, type: WindowType.RemoteDesktop id: 4"));
    int terminalSaves = 0;
    for (const auto& [k, v] : engine.core.localUiWrites) terminalSaves += k == "wm_Terminal";
    EXPECT_EQ(terminalSaves, 1);
    for (int id : {1, 2, 3, 4, 0}) EXPECT_TRUE(engine.windows.at(id).closed) << id;
    EXPECT_TRUE(manager.findWindowsByType(WindowType::Terminal).empty());
    EXPECT_TRUE(engine.logged("Start closing Kestrova..."));
    EXPECT_EQ(terminations, 1);
    engine.scheduler.advance(std::chrono::milliseconds(90));
    EXPECT_EQ(terminations, 4);
}

TEST_F(Manager, MainWindowMethodsParseTheirArguments) {
    app::MainWindowMethods methods(engine.services, manager, nullptr);
    openInTabs(false);
    newRemote("1");
    newRemote("2");
    engine.run(manager.unregisterActiveWindow(2));
    engine.transport.handlers[1] = [](const std::string& m, const json&) {
        return m == "remote_window_coords" ? json("coords-of-1") : json(nullptr);
    };
    EXPECT_EQ(engine.run(methods.handle("remote_window_coords", "x", 5)), json(nullptr));
    engine.transport.calls.clear();
    // Neither the sender nor a hidden window is asked.
    EXPECT_EQ(engine.run(methods.handle("remote_window_coords", "1", 1)), json("[]"));
    EXPECT_TRUE(engine.transport.calls.empty());
    EXPECT_EQ(engine.run(methods.handle("remote_window_coords", "7", 7)), json(R"(["coords-of-1"])"));

    std::size_t created = engine.transport.created.size();
    engine.run(methods.handle("move_tab_to_new_window", "1,111,sid,Terminal", 1));
    EXPECT_EQ(engine.transport.created.size(), created);
    engine.run(methods.handle("move_tab_to_new_window", "x1,111,sid,RemoteDesktop", 1));
    EXPECT_TRUE(engine.logged("Failed to parse window id 'x1,111,sid,RemoteDesktop': "));
    engine.run(methods.handle("move_tab_to_new_window", "1,111,sid,Nowhere", 1));
    EXPECT_TRUE(engine.logged("Failed to parse window type '1,111,sid,Nowhere': "));
    engine.run(methods.handle("move_tab_to_new_window", "1,111,sid,RemoteDesktop", 1));
    EXPECT_EQ(engine.transport.created.size(), created);  // the hidden window 2 takes it
    EXPECT_EQ(engine.transport.methodsTo(2).back(), "new_remote_desktop");

    auto screens = engine.run(methods.handle("get_screen_list", "", 3));
    EXPECT_EQ(screens, json(app::common::screenListJson(engine.screens.list)));

    engine.run(methods.handle("open_monitor_session",
                              json::parse(R"({"window_id":1,"peer_id":"1","display":0,"display_count":2,"window_type":1,"screen_rect":{"l":0,"t":0,"r":10,"b":10}})"),
                              1));
    EXPECT_NE(engine.transport.created.back().find(R"("screen_rect")"), std::string::npos);
}

TEST_F(Manager, ConnectFromAnotherWindowAndPasswordsStayOutOfTheLog) {
    app::common::TerminalAdminFlag admin(engine.core);
    app::MainWindowMethods methods(engine.services, manager, &admin);
    json m = json::parse(R"({"id":"555","isFileTransfer":false,"isViewCamera":true,"isTerminal":false,"isTcpTunneling":false,"isRDP":false,"password":"s3cret","isSharedPassword":null,"forceRelay":true,"connToken":"tok"})");
    engine.run(methods.handle("connect", m, 2));
    ASSERT_EQ(engine.transport.created.size(), 1u);
    EXPECT_EQ(engine.transport.created[0],
              R"({"type":3,"id":"555","password":"s3cret","forceRelay":true,"connToken":"tok"})");
    for (const auto& line : engine.log) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_TRUE(engine.logged("[Main] call connect with args "));
}

TEST_F(Manager, AForwardedConnectKeepsTheSharedPasswordFlag) {
    app::MainWindowMethods methods(engine.services, manager, nullptr);
    json m = json::parse(R"({"id":"555","isFileTransfer":true,"isViewCamera":false,"isTerminal":false,"isTcpTunneling":false,"isRDP":false,"password":"pw","isSharedPassword":true,"forceRelay":false,"connToken":null,"loginMethod":""})");
    engine.run(methods.handle("connect", m, 2));
    ASSERT_EQ(engine.transport.created.size(), 1u);
    EXPECT_EQ(engine.transport.created[0], R"({"type":2,"id":"555","password":"pw","forceRelay":false,"isSharedPassword":true})");
}

TEST_F(Manager, MainWindowHandlerLogsRefusesAndReadsItsArguments) {
    app::MainWindowMethods::Hooks hooks;
    hooks.bumpMouse = [](int dx, int dy) -> QCoro::Task<json> { co_return json(dx == 3 && dy == -4); };
    app::MainWindowMethods methods(engine.services, manager, nullptr, std::move(hooks));
    // The chatty method is never logged; every other one is, unknown ones too.
    EXPECT_EQ(engine.run(methods.handle("bump_mouse", json{{"dx", 3}, {"dy", -4}}, 1)), json(true));
    EXPECT_FALSE(engine.logged("[Main] call bump_mouse"));
    EXPECT_EQ(engine.run(methods.handle("no_such_method", "x", 4)), json(nullptr));
    EXPECT_TRUE(engine.logged("[Main] call no_such_method with args x from window 4"));

    // All displays for -1.
    openInTabs(false);
    engine.run(methods.handle("open_monitor_session",
                              R"({"window_id":1,"peer_id":"42","display":-1,"display_count":3,"window_type":1})", 1));
    engine.settle();
    ASSERT_FALSE(engine.transport.created.empty());
    EXPECT_NE(engine.transport.created.back().find(R"("displays":[0,1,2])"), std::string::npos) << engine.transport.created.back();

    // "connect" without a login method passes the empty one.
    auto forwarded = app::common::parseConnectForwardArguments(
        json::parse(R"({"id":"7","isFileTransfer":false,"isViewCamera":false,"isTerminal":false,"isTcpTunneling":false,"isRDP":false})"));
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(forwarded->options.loginMethod, "");

    // Bad required arguments fail the call for its sender and change nothing.
    ui_engine::MultiWindowEngine windows(engine.scheduler);
    windows.set_method_handler(0, [&methods](ui_engine::MethodCall call) {
        return methods.call(call.method, call.arguments, call.from_window_id);
    });
    const std::size_t created = engine.transport.created.size();
    const std::pair<const char*, json> refused[] = {
        {"show", json::object()},
        {"hide", json{{"id", "1"}}},
        {"connect", json::object()},
        {"bump_mouse", json{{"dx", 1}}},
        {"open_monitor_session", json(R"({"window_id":1,"peer_id":"42"})")},
    };
    for (const auto& [method, args] : refused) {
        auto result = engine.run(windows.invoke_method(2, 0, method, args));
        EXPECT_FALSE(result.ok) << method;
        EXPECT_NE(result.error.find(std::string("refused \"") + method + "\""), std::string::npos) << result.error;
    }
    EXPECT_EQ(engine.transport.created.size(), created);
    // A text that is no window ID is no failure: it only answers nothing.
    auto coords = engine.run(windows.invoke_method(2, 0, "remote_window_coords", json("abc")));
    EXPECT_TRUE(coords.ok);
    EXPECT_EQ(coords.value, json(nullptr));
}

}  // namespace
