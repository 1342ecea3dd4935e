// The main window connects to peers and session windows open, take tabs,
// hide when their last tab closes, and closing the main window ends the
// program: real Qt windows, the real multi-window engine, and every window's
// own bridge object over the stand-in native core.

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "utils/connect.h"
#include "utils/uri_link.h"
#include "common/window_position.h"
#include "app_engine/main_engine.h"
#include "e2e/event_loop.h"
#include "generated_bridge/kestrova_impl.h"
#include "native_core/native_core.h"
#include "testkit/sandbox.h"
#include "ui_engine/multi_window.h"
#include "ui_engine/platform_facilities.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"
#include "ui_engine/window_manager.h"
#include "utils/main_window_methods.h"
#include "utils/multi_window_manager.h"
#include "utils/session_window_methods.h"
#include "utils/window_engine_adapters.h"

namespace {

using namespace std::chrono_literals;
using app::WindowType;
using json = nlohmann::ordered_json;

QApplication& qtApp() { return testkit::widgetApp(); }

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) { return e2e::runEventsUntil(done, limit); }

// A session page: the tab's widget, which says whose session it shows.
class PeerPage final : public app::TabPage {
public:
    explicit PeerPage(std::string peer) : label_(QString::fromStdString("Session with " + peer)) {}
    QWidget* widget() override { return &label_; }
    SessionKind sessionKind() const override { return SessionKind::remoteDesktop; }
    std::optional<int> currentDisplay() const override { return 0; }

private:
    QLabel label_;
};

// One window engine: its own bridge object, window and window machinery.
struct Engine {
    Engine(ui_engine::MultiWindowEngine& engines, ui_engine::Scheduler& scheduler, ui_engine::ScreenList& screenList,
           int id, WindowType type, std::vector<std::string>& log)
        : bridgeHost(std::make_unique<app::bridge::BridgeHost>()),
          impl([this] {
              auto made = app::bridge::KestrovaImpl::create(*bridgeHost);
              return made ? std::move(*made) : nullptr;
          }()),
          core(impl.get(), [&log, id](const std::string& l) { log.push_back("[" + std::to_string(id) + "] " + l); }),
          ops(engines),
          transport(engines, scheduler, id),
          screens(screenList),
          services{core, ops, transport, screens, scheduler,
                   [&log, id](const std::string& l) { log.push_back("[" + std::to_string(id) + "] " + l); }, id, type,
                   id == 0, id == 0},
          positions(services),
          manager(services, positions),
          admin(core) {
        root.setObjectName(id == 0 ? "mainWindow" : "sessionWindow");
        auto* layout = new QVBoxLayout(&root);
        layout->addWidget(&tabBar);
        layout->addWidget(new QLabel(id == 0 ? "Main window" : "Session window"));
        wm.attach(&root);
        engines.attach(id, &wm);
    }

    std::unique_ptr<app::bridge::BridgeHost> bridgeHost;
    std::unique_ptr<app::bridge::KestrovaImpl> impl;
    app::BridgeWindowCore core;
    app::EngineWindowOps ops;
    app::EngineWindowTransport transport;
    app::EngineScreens screens;
    app::WindowServices services;
    app::common::WindowPositions positions;
    app::KestrovaMultiWindowManager manager;
    app::common::TerminalAdminFlag admin;
    QWidget root;
    QTabBar tabBar;
    ui_engine::QtWindowManager wm;
    std::unique_ptr<app::DesktopTabController> tabs;
    std::unique_ptr<app::SessionWindowMethods> methods;
    std::unique_ptr<app::MainWindowMethods> mainMethods;
};

class WindowRoad : public testkit::SandboxTest {
protected:
    void SetUp() override {
        qtApp();
        native_core::NativeCore::instance().reset();
        scheduler = std::make_unique<ui_engine::QtScheduler>();
        engines = std::make_unique<ui_engine::MultiWindowEngine>(*scheduler);
        engines->set_launcher([this](int id, const std::string& args) { startSessionWindow(id, args); });

        auto& main = *(windows[0] = std::make_unique<Engine>(*engines, *scheduler, screenList, 0, WindowType::Main, log));
        ASSERT_TRUE(main.impl) << "the stand-in core was not bound";
        main.mainMethods = std::make_unique<app::MainWindowMethods>(main.services, main.manager, &main.admin);
        engines->set_method_handler(0, [&main](ui_engine::MethodCall call) {
            return main.mainMethods->handle(call.method, call.arguments, call.from_window_id);
        });
        main.manager.installEndOfProgramListener([this] { ++terminations; });
        // The user closing the main window: it leaves the active set.
        main.wm.add_listener([&main](ui_engine::WindowEvent event) {
            if (event == ui_engine::WindowEvent::close_requested) ui_engine::spawn(main.manager.unregisterActiveWindow(0));
        });
        ui_engine::spawn(main.wm.set_prevent_close(true));
        ui_engine::spawn(app::windowOnTop(main.services, main.manager));
        ASSERT_TRUE(runUntil([&] { return main.root.isVisible() && main.manager.isActive(0); }));
    }

    void TearDown() override {
        windows.clear();
        engines.reset();
        scheduler.reset();
        native_core::NativeCore::instance().reset();
    }

    // What the start-up of a session window does with its launch argument.
    void startSessionWindow(int id, const std::string& args) {
        json argument = json::parse(args);
        argument["windowId"] = id;
        auto type = app::windowTypeFromIndex(argument.value("type", -1));
        auto& e = *(windows[id] = std::make_unique<Engine>(*engines, *scheduler, screenList, id, type, log));
        e.tabs = std::make_unique<app::DesktopTabController>(app::DesktopTabType::remoteScreen, *scheduler);
        app::SessionWindowMethods::Hooks hooks;
        hooks.makeTab = [](const json& a) {
            app::TabInfo tab;
            tab.key = a.value("id", "");
            tab.label = tab.key;
            tab.page = std::make_shared<PeerPage>(tab.key);
            return tab;
        };
        e.methods = std::make_unique<app::SessionWindowMethods>(e.services, e.positions, e.manager, *e.tabs, type, hooks);
        e.tabs->onStateChanged = [&e] {
            while (e.tabBar.count() > 0) e.tabBar.removeTab(0);
            for (const auto& tab : e.tabs->state().tabs) e.tabBar.addTab(QString::fromStdString(tab.label));
        };
        e.tabs->onTabRemoved = [&e](int, const std::string&) {
            if (e.tabs->length() == 0) ui_engine::spawn(e.methods->closeEmptyWindow());
        };
        engines->set_method_handler(id, [&e](ui_engine::MethodCall call) {
            return e.methods->handle(call.method, call.arguments, call.from_window_id);
        });
        e.methods->openInitialTab(argument);
        ui_engine::spawn(e.positions.restoreWindowPosition(type, id, argument.value("id", "")));
    }

    bool connect(const std::string& id) {
        auto& main = *windows[0];
        app::common::ConnectContext context{main.services, &main.manager, nullptr, &main.admin, {}};
        auto done = ui_engine::spawn(app::common::connect(context, id));
        return runUntil([&] { return done->has_value(); }) && done->value().has_value();
    }

    Engine& window(int id) { return *windows.at(id); }
    std::vector<int> remoteWindows() { return window(0).manager.findWindowsByType(WindowType::RemoteDesktop); }

    ui_engine::FakeScreenList screenList;
    std::unique_ptr<ui_engine::QtScheduler> scheduler;
    std::unique_ptr<ui_engine::MultiWindowEngine> engines;
    std::map<int, std::unique_ptr<Engine>> windows;
    std::vector<std::string> log;
    int terminations = 0;
};

TEST_F(WindowRoad, ConnectTabsHideAndEndOfProgram) {
    // A peer ID typed with blanks opens a remote-desktop window with one tab.
    ASSERT_TRUE(connect("123 456 789"));
    ASSERT_TRUE(runUntil([&] { return windows.contains(1) && window(1).root.isVisible(); }));
    EXPECT_EQ(remoteWindows(), std::vector<int>{1});
    EXPECT_EQ(window(1).tabs->length(), 1);
    EXPECT_EQ(window(1).tabBar.count(), 1);
    // The stand-in core knows the peer's host name, which the label adds.
    EXPECT_EQ(window(1).root.windowTitle().toStdString(), "123456789@peer-123456789 - Remote Desktop - Kestrova");
    EXPECT_TRUE(window(0).manager.isActive(1));

    // A second connect adds a tab to it.
    ASSERT_TRUE(connect("222333444"));
    ASSERT_TRUE(runUntil([&] { return window(1).tabs->length() == 2; }));
    EXPECT_EQ(window(1).tabBar.count(), 2);
    EXPECT_EQ(remoteWindows(), std::vector<int>{1});

    // With new connections in windows, the next peer gets its own window.
    auto set = ui_engine::spawn(window(0).impl->mainSetLocalOption("enable-open-new-connections-in-tabs", "N"));
    ASSERT_TRUE(runUntil([&] { return set->has_value(); }));
    ASSERT_TRUE(connect("555666777"));
    ASSERT_TRUE(runUntil([&] { return windows.contains(2) && window(2).root.isVisible(); }));
    EXPECT_EQ(remoteWindows(), (std::vector<int>{1, 2}));
    EXPECT_EQ(window(2).tabs->length(), 1);

    // Closing the last tab closes (hides) the window; the main window knows it.
    window(2).tabs->closeBy();
    ASSERT_TRUE(runUntil([&] { return !window(2).root.isVisible() && window(0).manager.isInactive(2); }));
    window(1).tabs->closeBy();
    window(1).tabs->closeBy();
    ASSERT_TRUE(runUntil([&] { return !window(1).root.isVisible() && window(0).manager.isInactive(1); }));
    EXPECT_EQ(terminations, 0);

    // Closing the main window ends the program.
    window(0).root.close();
    ASSERT_TRUE(runUntil([&] { return terminations > 0; }));
    EXPECT_FALSE(window(0).root.isVisible());
    bool closing = false;
    for (const auto& line : log) closing |= line.find("Start closing Kestrova...") != std::string::npos;
    EXPECT_TRUE(closing);
    EXPECT_TRUE(window(0).manager.findWindowsByType(WindowType::RemoteDesktop).empty());
    // The saved frame of the kind is in the core's UI options now.
    auto saved = window(0).impl->getLocalUiOption("wm_RemoteDesktop");
    ASSERT_TRUE(saved);
}

TEST_F(WindowRoad, ALinkStartsASessionWithTheMainWindowHidden) {
    auto& main = window(0);
    app::common::UriLinks links(main.services, main.manager, main.admin);
    ui_engine::spawn(main.manager.unregisterActiveWindow(0));
    ui_engine::spawn(main.wm.hide());
    EXPECT_TRUE(links.handleUriLink(std::nullopt, app::common::parseUri("kestrova://connection/new/987654321?password=pw")));
    ASSERT_TRUE(runUntil([&] { return windows.contains(1) && window(1).root.isVisible(); }));
    EXPECT_FALSE(main.root.isVisible());
    for (const auto& line : log) EXPECT_EQ(line.find("=pw"), std::string::npos) << line;
}

}  // namespace
