// The road of one connection through the windows of one process: the main
// window's connect, the registry, a session window's engine answering the
// inter-window methods over its tab controller, tab closing and the end of
// the program. The engines share one fake multi-window engine and fake
// window frames, as the engines of one process share the real ones.

#include <set>

#include <gtest/gtest.h>

#include "utils/connect.h"
#include "utils/uri_link.h"
#include "utils/main_window_methods.h"
#include "utils/multi_window_manager.h"
#include "utils/session_window_methods.h"
#include "window_fakes.h"

namespace {

using app::WindowType;
using windows_test::json;

class TestPage final : public app::TabPage {
public:
    TestPage(SessionKind kind, std::string sessionId, int display) : kind_(kind), id_(std::move(sessionId)), display_(display) {}
    SessionKind sessionKind() const override { return kind_; }
    std::optional<int> currentDisplay() const override { return display_; }
    std::string sessionId() const override { return id_; }

private:
    SessionKind kind_;
    std::string id_;
    int display_;
};

// The engines of one process.
struct Process {
    ui_engine::ManualScheduler scheduler;
    windows_test::FakeCore core;
    windows_test::FakeWindows windows;
    windows_test::FakeTransport transport{scheduler};
    windows_test::FakeScreens screens;
    std::vector<std::string> log;
    int terminations = 0;
    int sessions = 0;

    struct Engine {
        explicit Engine(app::WindowServices s) : services(std::move(s)) {}
        app::WindowServices services;
        app::common::WindowPositions positions{services};
        app::KestrovaMultiWindowManager manager{services, positions};
        std::unique_ptr<app::DesktopTabController> tabs;
        std::unique_ptr<app::SessionWindowMethods> methods;
        std::unique_ptr<app::MainWindowMethods> mainMethods;
        app::common::TerminalAdminFlag admin{services.core};
    };
    std::map<int, std::unique_ptr<Engine>> engines;

    Process() {
        auto& main = makeEngine(0, WindowType::Main);
        main.mainMethods = std::make_unique<app::MainWindowMethods>(main.services, main.manager, &main.admin);
        main.manager.installEndOfProgramListener([this] { ++terminations; });
        transport.handlers[0] = [this](const std::string& m, const json& a) { return dispatch(0, m, a); };
        transport.onCreate = [this](int id, const std::string& args) {
            // The new window's engine starts on a later turn of the loop.
            scheduler.post([this, id, args] { startSessionWindow(id, args); });
        };
        windows.at(0).visible = true;
        run(main.manager.registerActiveWindow(0));
    }

    Engine& makeEngine(int id, WindowType type) {
        auto engine = std::make_unique<Engine>(
            app::WindowServices{core, windows, transport, screens, scheduler,
                                [this, id](const std::string& l) { log.push_back("[" + std::to_string(id) + "] " + l); }, id,
                                type, id == 0, id == 0});
        auto& ref = *engine;
        engines[id] = std::move(engine);
        return ref;
    }

    void startSessionWindow(int id, const std::string& args) {
        json argument = json::parse(args);
        auto type = app::windowTypeFromIndex(argument["type"].get<int>());
        auto& e = makeEngine(id, type);
        e.tabs = std::make_unique<app::DesktopTabController>(app::DesktopTabType::remoteScreen, scheduler);
        app::SessionWindowMethods::Hooks hooks;
        hooks.makeTab = [this, type](const json& a) {
            app::TabInfo tab;
            tab.key = a["id"].get<std::string>();
            tab.label = tab.key;
            auto kind = type == WindowType::ViewCamera ? app::TabPage::SessionKind::viewCamera
                                                       : app::TabPage::SessionKind::remoteDesktop;
            tab.page = std::make_shared<TestPage>(kind, "session-" + std::to_string(++sessions),
                                                  a.value("display", 0));
            return tab;
        };
        e.methods = std::make_unique<app::SessionWindowMethods>(e.services, e.positions, e.manager, *e.tabs, type, hooks);
        e.tabs->onTabRemoved = [this, id](int, const std::string&) {
            if (engines[id]->tabs->length() == 0) ui_engine::spawn(engines[id]->methods->closeEmptyWindow());
        };
        transport.handlers[id] = [this, id](const std::string& m, const json& a) { return dispatch(id, m, a); };
        argument["windowId"] = id;
        e.methods->openInitialTab(argument);
    }

    // Handlers run to completion within the fake's delivery turn.
    json dispatch(int id, const std::string& method, const json& args) {
        auto& e = *engines[id];
        auto reply = ui_engine::spawn(e.mainMethods ? e.mainMethods->handle(method, args, -1)
                                                    : e.methods->handle(method, args, 0));
        for (int i = 0; i < 100 && !reply->has_value(); ++i) scheduler.run_ready();
        return reply->has_value() ? **reply : json(nullptr);
    }

    void settle() {
        for (int i = 0; i < 200; ++i) scheduler.run_ready();
    }
    template <typename T>
    T run(QCoro::Task<T> task) {
        auto slot = ui_engine::spawn(std::move(task));
        for (int i = 0; i < 1000 && !slot->has_value(); ++i) scheduler.run_ready();
        return std::move(**slot);
    }
    void run(QCoro::Task<> task) {
        auto done = ui_engine::spawn(std::move(task));
        for (int i = 0; i < 1000 && !*done; ++i) scheduler.run_ready();
        EXPECT_TRUE(*done);
    }

    std::expected<void, std::string> connect(int fromWindow, const std::string& id) {
        auto& e = *engines[fromWindow];
        app::common::ConnectContext context{e.services, fromWindow == 0 ? &e.manager : nullptr, nullptr,
                                            fromWindow == 0 ? &e.admin : nullptr, {}};
        auto result = run(app::common::connect(context, id));
        settle();
        return result;
    }
    std::vector<int> remoteWindows() { return engines[0]->manager.findWindowsByType(WindowType::RemoteDesktop); }
};

TEST(ConnectionRoad, ConnectOpensAWindowWithOneTabAndTheNextConnectAddsATab) {
    Process p;
    ASSERT_TRUE(p.connect(0, "123 456 789"));
    ASSERT_EQ(p.remoteWindows(), std::vector<int>{1});
    auto& rd = *p.engines[1];
    ASSERT_EQ(rd.tabs->length(), 1);
    EXPECT_EQ(rd.tabs->state().tabs[0].key, "123456789");
    EXPECT_TRUE(p.windows.at(1).visible);
    EXPECT_EQ(p.windows.at(1).title, "123456789 - Remote Desktop - Kestrova");

    // A second peer, from the main window, joins the same window as a tab.
    ASSERT_TRUE(p.connect(0, "987654321"));
    EXPECT_EQ(p.remoteWindows(), std::vector<int>{1});
    EXPECT_EQ(rd.tabs->length(), 2);
    EXPECT_EQ(rd.tabs->state().selected, 1);

    // The same peer again selects its tab; a request from the session window goes through the main window.
    ASSERT_TRUE(p.connect(1, "123456789"));
    EXPECT_EQ(rd.tabs->length(), 2);
    EXPECT_EQ(rd.tabs->state().selected, 0);
    EXPECT_EQ(p.run(rd.methods->handle("get_session_id_list", nullptr, 0)), json("123456789,session-1;987654321,session-2"));
}

TEST(ConnectionRoad, WithoutTabsEachPeerGetsAWindowAndAShownPeerComesUp) {
    Process p;
    p.core.localBool["enable-open-new-connections-in-tabs"] = false;
    ASSERT_TRUE(p.connect(0, "111"));
    ASSERT_TRUE(p.connect(0, "222"));
    EXPECT_EQ(p.remoteWindows(), (std::vector<int>{1, 2}));
    p.transport.calls.clear();
    ASSERT_TRUE(p.connect(0, "111"));
    EXPECT_EQ(p.remoteWindows().size(), 2u);
    EXPECT_EQ(p.transport.allMethods().front(), "1:active_session");
    // Window 1 came on top and told the main window.
    bool shown = false;
    for (const auto& c : p.transport.calls) shown |= c.to == 0 && c.method == "show";
    EXPECT_TRUE(shown);
}

TEST(ConnectionRoad, ClosingTheLastTabHidesTheWindowAndClosingMainEndsTheProgram) {
    Process p;
    ASSERT_TRUE(p.connect(0, "111"));
    auto& main = p.engines[0]->manager;
    ASSERT_TRUE(main.isActive(1));
    p.engines[1]->tabs->closeBy(std::string("111"));
    p.settle();
    EXPECT_FALSE(p.windows.at(1).visible);
    EXPECT_TRUE(main.isInactive(1));
    EXPECT_EQ(p.terminations, 0);

    // The hidden window is reused by the next connection in tabs mode.
    ASSERT_TRUE(p.connect(0, "222"));
    EXPECT_EQ(p.remoteWindows(), std::vector<int>{1});
    EXPECT_EQ(p.engines[1]->tabs->length(), 1);
    EXPECT_TRUE(main.isActive(1));
    p.engines[1]->tabs->closeBy();
    p.settle();

    // The main window's own close handler unregisters it: nothing is active, the program ends.
    p.run(main.unregisterActiveWindow(0));
    p.settle();
    EXPECT_TRUE(p.windows.at(0).closed);
    EXPECT_TRUE(p.windows.at(1).closed);
    EXPECT_GE(p.terminations, 1);
}

TEST(ConnectionRoad, MonitorOfADisplayOpensItsOwnWindow) {
    Process p;
    ASSERT_TRUE(p.connect(0, "111"));
    auto& rd = *p.engines[1];
    // The remote window asks the main window to open display 1 elsewhere.
    rd.services.transport.invokeMethod(
        0, "open_monitor_session",
        json::parse(R"({"window_id":1,"peer_id":"111","display":1,"display_count":2,"window_type":1})"));
    p.settle();
    ASSERT_EQ(p.remoteWindows(), (std::vector<int>{1, 2}));
    EXPECT_EQ(p.transport.created[1], R"({"type":1,"id":"111","tab_window_id":1,"display":1,"displays":[1]})");
    EXPECT_EQ(p.engines[2]->tabs->length(), 1);
    // A second request for the same display finds it.
    p.transport.calls.clear();
    rd.services.transport.invokeMethod(
        0, "open_monitor_session",
        json::parse(R"({"window_id":1,"peer_id":"111","display":1,"display_count":2,"window_type":1})"));
    p.settle();
    EXPECT_EQ(p.remoteWindows().size(), 2u);
}

}  // namespace
