#include "main/start_up.h"

#include <gtest/gtest.h>

#include "common/platform_ffi.h"
#include "common/state_global.h"
#include "fake_frame_core.h"
#include "models/cm_services.h"
#include "models/model.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app {
namespace {

using Role = LaunchDecision::Role;
using testing::TestEngine;

// The handlers of the frame itself: the peer lists of the process-wide
// session object register their own (online answers and their load events).
std::vector<std::pair<std::string, std::vector<std::string>>> frameHandlers(TestEngine& e) {
    static const std::vector<std::string> kPeerListEvents = {"callback_query_onlines", "load_recent_peers", "load_fav_peers",
                                                             "load_lan_peers", "load_group_peers", "load_address_book_peers"};
    auto names = e.context->platformFFI().handlerNames();
    std::erase_if(names, [](const auto& n) {
        return std::find(kPeerListEvents.begin(), kPeerListEvents.end(), n.first) != kPeerListEvents.end();
    });
    return names;
}

struct RoleCase {
    std::vector<std::string> args;
    Role role;
    std::optional<DesktopType> desktop;
    std::string roleText;
};

TEST(DecideLaunch, RolesFromTheLaunchArguments) {
    const std::vector<RoleCase> cases = {
        {{}, Role::main, DesktopType::main, "main"},
        {{"--connect", "123"}, Role::main, DesktopType::main, "main"},
        {{"--cm"}, Role::cm, DesktopType::cm, "cm"},
        {{"x", "--cm"}, Role::main, DesktopType::main, "main"},  // --cm counts only first
        {{"--install"}, Role::install, std::nullopt, "main"},
        {{"a", "b", "--install"}, Role::install, std::nullopt, "main"},
        {{"--cm", "--install"}, Role::cm, DesktopType::cm, "cm"},
        {{"multi_window", "2", R"({"type":2})", "--install"}, Role::sessionWindow, DesktopType::fileTransfer, "file transfer"},
        {{"multi_window", "3", "{}"}, Role::nothing, std::nullopt, ""},
        {{"multi_window", "3", ""}, Role::nothing, std::nullopt, ""},
        {{"multi_window", "3", R"({"type":0})"}, Role::nothing, std::nullopt, ""},
        {{"multi_window", "3", R"({"type":6})"}, Role::nothing, std::nullopt, ""},
        {{"multi_window", "3", R"({"type":-1})"}, Role::nothing, std::nullopt, ""},
        {{"multi_window", "3", R"({"type":3})"}, Role::sessionWindow, DesktopType::viewCamera, "view camera"},
        {{"multi_window", "3", R"({"type":4})"}, Role::sessionWindow, DesktopType::portForward, "port forward"},
        {{"multi_window", "3", R"({"type":5})"}, Role::sessionWindow, DesktopType::terminal, "terminal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto d = decideLaunch(c.args);
        EXPECT_EQ(d.role, c.role);
        EXPECT_EQ(d.desktopType, c.desktop);
        EXPECT_EQ(d.roleText, c.roleText);
    }
}

TEST(DecideLaunch, SessionWindowKeepsItsIdInTheArgumentAndRejectsBadInput) {
    auto d = decideLaunch({"multi_window", "7", R"({"type":1,"id":"123","screen_rect":null})"});
    EXPECT_EQ(d.role, Role::sessionWindow);
    EXPECT_EQ(d.windowId, 7);
    EXPECT_EQ(d.windowType, WindowType::RemoteDesktop);
    EXPECT_EQ(d.windowArgument.dump(), R"({"type":1,"id":"123","screen_rect":null,"windowId":7})");

    for (auto bad : std::vector<std::vector<std::string>>{{"multi_window", "seven", R"({"type":1})"},
                                                          {"multi_window", "7x", R"({"type":1})"},
                                                          {"multi_window"},
                                                          {"multi_window", "7", "[1]"},
                                                          {"multi_window", "7", "{not json"},
                                                          {"multi_window", "7", R"({"type":"1"})"}}) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        auto r = decideLaunch(bad);
        EXPECT_EQ(r.role, Role::nothing);
        EXPECT_FALSE(r.error.empty());
    }
}

TEST(AppMain, MainWindowBindsTheCoreInOrderAndShowsItself) {
    TestEngine e;
    e.process->presetAnswers["main_get_buildin_option main-window-always-on-top"] = "Y";
    auto done = ui_engine::spawn(appMain(*e.context, {"--password", "secret-pw"}));
    e.run();
    ASSERT_TRUE(*done);
    EXPECT_TRUE(e.logHas(R"(launch args: ["--password","***"])"));
    for (const auto& line : e.process->log) EXPECT_EQ(line.find("secret-pw"), std::string::npos) << line;

    const std::vector<std::string> init = {"main_start_ipc_url_server", "start_global_event_stream main",
                                           "main_device_id 00000000-0000-4000-8000-000000000001",
                                           "main_device_name test-mac", "main_set_home_dir",
                                           "main_init /home/user/Documents"};
    auto& log = e.core().log;
    ASSERT_GE(log.size(), init.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(init.size())), init);
    EXPECT_NE(std::find(log.begin(), log.end(), "main_check_connect_status"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "main_start_service"), log.end());
    EXPECT_TRUE(e.logHas("_appType:main,info1-id:00000000-0000-4000-8000-000000000001,info2-name:test-mac,dir:/home/user/Documents"));

    auto& wm = static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager());
    EXPECT_TRUE(wm.prevent_close);
    EXPECT_TRUE(wm.always_on_top);
    EXPECT_TRUE(wm.is_visible());
    EXPECT_EQ(e.context->values().desktopType, DesktopType::main);
    EXPECT_FALSE(e.context->values().windowId.has_value());
    EXPECT_EQ(e.context->stateGlobal().windowId, -1);
    // The main window registers no theme or language handler; the update check is registered.
    auto names = frameHandlers(e);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, "check_software_update_finish");
    EXPECT_NE(e.context->registry().find<FFI>(), nullptr);

    // The update check asks the core one second later.
    auto count = [&] { return std::count(log.begin(), log.end(), "main_get_software_update_url"); };
    EXPECT_EQ(count(), 0);
    e.process->scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(count(), 1);
}

TEST(AppMain, AlwaysOnTopNeedsAnUpperCaseY) {
    TestEngine e;
    e.process->presetAnswers["main_get_buildin_option main-window-always-on-top"] = "y";
    auto done = ui_engine::spawn(appMain(*e.context, {}));
    e.run();
    EXPECT_FALSE(static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager()).always_on_top);
}

TEST(AppMain, RemoteWindowOpensItsStreamWithItsId) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {"multi_window", "7", R"({"type":1,"id":"123","password":"pw"})"}));
    e.run();
    ASSERT_TRUE(*done);
    EXPECT_EQ(e.core().streamRoles, std::vector<std::string>{"remote,7"});
    EXPECT_EQ(e.context->values().windowId, 7);
    EXPECT_EQ(e.context->stateGlobal().windowId, 7);
    EXPECT_EQ(e.context->values().desktopType, DesktopType::remote);
    // Session windows do not start the link server; they take theme and language events.
    auto& log = e.core().log;
    EXPECT_EQ(std::find(log.begin(), log.end(), "main_start_ipc_url_server"), log.end());
    EXPECT_EQ(frameHandlers(e).size(), 2u);
    EXPECT_TRUE(static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager()).is_visible());
    EXPECT_EQ(e.process->windows.window(7), &e.context->windowManager());
    for (const auto& line : e.process->log) EXPECT_EQ(line.find("\"pw\""), std::string::npos) << line;
}

TEST(AppMain, WindowEventsKeepTheWindowWideState) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {"multi_window", "2", R"({"type":3})"}));
    e.run();
    auto& wm = static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager());
    auto& s = e.context->stateGlobal();
    wm.simulate(ui_engine::WindowEvent::focus);
    EXPECT_TRUE(s.isFocused.get());
    wm.simulate(ui_engine::WindowEvent::minimize);
    EXPECT_TRUE(s.isMinimized);
    EXPECT_FALSE(s.isFocused.get());
    wm.simulate(ui_engine::WindowEvent::maximize);
    EXPECT_FALSE(s.isMinimized);
    EXPECT_TRUE(s.isMaximized.get());
    wm.simulate(ui_engine::WindowEvent::enter_full_screen);
    EXPECT_TRUE(s.fullscreen.get());
    EXPECT_EQ(s.tabBarHeight(), 0.0);
    wm.simulate(ui_engine::WindowEvent::leave_full_screen);
    EXPECT_FALSE(s.fullscreen.get());
}

TEST(AppMain, ClosingASessionWindowWithoutAMainWindowEndsItsEngine) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {"multi_window", "2", R"({"type":5})"}));
    e.run();
    static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager()).simulate(ui_engine::WindowEvent::close_requested);
    ASSERT_EQ(e.process->ended.size(), 1u);
    EXPECT_EQ(e.process->ended[0].first, e.context.get());
}

TEST(AppMain, ClosingTheMainWindowAsksTheHostToTerminate) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {}));
    e.run();
    static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager()).simulate(ui_engine::WindowEvent::close_requested);
    e.run();
    EXPECT_EQ(e.process->host.count("terminate"), 1u);
}

TEST(AppMain, SessionWindowOfNoKnownTypeStartsNothingAndEndsItsEngine) {
    for (auto json : {"{}", R"({"type":0})", R"({"type":9})", "not json"}) {
        TestEngine e;
        auto done = ui_engine::spawn(appMain(*e.context, {"multi_window", "3", json}));
        e.run();
        EXPECT_TRUE(e.process->cores.empty()) << json;  // nothing was bound
        ASSERT_EQ(e.process->ended.size(), 1u) << json;
        EXPECT_EQ(e.process->ended[0].second, 0);
        EXPECT_FALSE(static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager()).is_visible());
    }
}

TEST(AppMain, ConnectionManagerStartsTopRightOrHidden) {
    {
        TestEngine e;
        auto done = ui_engine::spawn(appMain(*e.context, {"--cm"}));
        e.run();
        auto& log = e.core().log;
        auto at = [&](const std::string& call) { return std::find(log.begin(), log.end(), call) - log.begin(); };
        EXPECT_LT(at("cm_init"), at("main_device_id 00000000-0000-4000-8000-000000000001"));
        auto& wm = static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager());
        EXPECT_TRUE(wm.is_visible());
        EXPECT_TRUE(wm.always_on_top);
        EXPECT_EQ(wm.frame().size(), QSize(300, 490));
        EXPECT_NE(std::find(wm.calls.begin(), wm.calls.end(), "set_alignment top_right"), wm.calls.end());
        EXPECT_FALSE(wm.resizable);
        EXPECT_TRUE(e.context->values().cmReady);
        EXPECT_TRUE(e.logHas("--cm started"));
    }
    {
        TestEngine e;
        e.process->presetAnswers["cm_get_config hide_cm"] = "true";
        auto done = ui_engine::spawn(appMain(*e.context, {"--cm"}));
        e.run();
        auto& wm = static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager());
        EXPECT_FALSE(wm.is_visible());
        EXPECT_EQ(wm.opacity(), 0.0);
        EXPECT_TRUE(e.context->registry().find<FFI>()->serverModel->hideCm);
        EXPECT_FALSE(WindowMachinery::of(*e.context).manager().isActive(0));
        // Later show requests work once the window was hidden at start-up,
        // and bring it to the front as every window is brought there.
        auto shown = ui_engine::spawn(showCmWindow(*e.context));
        e.run();
        EXPECT_EQ(wm.opacity(), 1.0);
        EXPECT_TRUE(wm.is_visible());
        EXPECT_FALSE(wm.is_minimized());
        EXPECT_TRUE(WindowMachinery::of(*e.context).manager().isActive(0));
    }
}

// The connection manager's models (an incoming voice call, a chat text)
// bring its window to the front with the shared helper: its log line, and
// the window registered as the active one, as every window is.
TEST(AppMain, TheConnectionManagersModelsBringItsWindowToTheFrontAsEveryWindowIs) {
    TestEngine e;
    e.process->presetAnswers["cm_get_config hide_cm"] = "true";
    auto done = ui_engine::spawn(appMain(*e.context, {"--cm"}));
    e.run();
    auto& wm = static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager());
    ASSERT_FALSE(wm.is_visible());
    ASSERT_FALSE(WindowMachinery::of(*e.context).manager().isActive(0));
    cmServicesOf(*e.context)->host.windowOnTop(std::nullopt);
    e.run();
    EXPECT_TRUE(e.logHas("Bring window 'null' on top"));
    EXPECT_TRUE(wm.is_visible());
    EXPECT_FALSE(wm.is_minimized());
    EXPECT_TRUE(WindowMachinery::of(*e.context).manager().isActive(0));
}

TEST(AppMain, CmShowAndHideAreIgnoredBeforeStartUp) {
    TestEngine e;
    auto& wm = static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager());
    auto a = ui_engine::spawn(showCmWindow(*e.context));
    auto b = ui_engine::spawn(hideCmWindow(*e.context));
    EXPECT_TRUE(wm.calls.empty());
}

TEST(AppMain, InstallPageIsCentredAndCountsAsMain) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {"--silent", "--install"}));
    e.run();
    auto& wm = static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager());
    EXPECT_EQ(wm.frame().size(), QSize(800, 600));
    EXPECT_NE(std::find(wm.calls.begin(), wm.calls.end(), "set_alignment center"), wm.calls.end());
    EXPECT_FALSE(e.context->values().desktopType.has_value());
    EXPECT_TRUE(e.context->platformFFI().isMain());
    auto& log = e.core().log;
    EXPECT_NE(std::find(log.begin(), log.end(), "main_start_ipc_url_server"), log.end());
    EXPECT_EQ(frameHandlers(e).size(), 2u);  // theme and language
}

TEST(AppMain, TwoEnginesInOneProcessShareNothingButTheCore) {
    TestEngine main;
    EngineContext second(main.process->facilities);
    auto a = ui_engine::spawn(appMain(*main.context, {}));
    auto b = ui_engine::spawn(appMain(second, {"multi_window", "1", R"({"type":2,"id":"9"})"}));
    main.run();
    ASSERT_EQ(main.process->cores.size(), 2u);
    EXPECT_EQ(main.process->cores[0]->streamRoles, std::vector<std::string>{"main"});
    EXPECT_EQ(main.process->cores[1]->streamRoles, std::vector<std::string>{"file transfer"});
    EXPECT_NE(main.context->registry().find<FFI>(), second.registry().find<FFI>());
    EXPECT_NE(&main.context->stateGlobal(), &second.stateGlobal());
    EXPECT_EQ(main.context->stateGlobal().windowId, -1);
    EXPECT_EQ(second.stateGlobal().windowId, 1);

    // An event on one window's stream reaches only that window's handlers.
    int seen = 0;
    second.platformFFI().registerEventHandler("ping", "count", [&](GlobalEvent) {
        ++seen;
        return []() -> QCoro::Task<HandlerError> { co_return HandlerError{}; }();
    });
    main.process->cores[0]->streams[0](R"({"name":"ping"})");
    main.run();
    EXPECT_EQ(seen, 0);
    main.process->cores[1]->streams[0](R"({"name":"ping"})");
    main.run();
    EXPECT_EQ(seen, 1);

    second.stateGlobal().setFullscreen(true);
    EXPECT_FALSE(main.context->stateGlobal().fullscreen.get());
    main.context->customClientCache = true;
    EXPECT_FALSE(second.customClientCache.has_value());
    // Let the session window's start-up finish before its engine goes.
    main.process->scheduler.advance(std::chrono::seconds(2));
    main.process->windows.detach(1);
}

// The engine's end waits for closing work: a waiter runs once the last hold
// goes, at once when there is none, and a hold that outlives the engine is
// harmless.
TEST(EngineEnd, WaitersRunWhenTheLastHoldIsReleased) {
    int ran = 0;
    EngineContext::EndHold outliving;
    {
        TestEngine e;
        e.context->whenUnheld([&] { ++ran; });
        EXPECT_EQ(ran, 1);
        auto first = e.context->holdEnd();
        auto second = e.context->holdEnd();
        e.context->whenUnheld([&] { ++ran; });
        EXPECT_TRUE(e.context->endHeld());
        first.reset();
        EXPECT_EQ(ran, 1);
        second.reset();
        EXPECT_EQ(ran, 2);
        EXPECT_FALSE(e.context->endHeld());
        outliving = e.context->holdEnd();
    }
    outliving.reset();
    EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace app
