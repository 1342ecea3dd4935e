#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/platform_ffi.h"
#include "core_process.h"
#include "desktop/widgets/popup_menu.h"
#include "main/start_up.h"
#include "models/bridge_terminal_core.h"
#include "models/model.h"
#include "native_core/native_core.h"
#include "testkit/sandbox.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using native_core::NativeCore;

using core_test::RealProcess;
using core_test::spin;

// Each test has a HOME and root of its own: the core keeps its defaults under HOME.
class EnvironmentOverStandinCore : public testkit::SandboxTest {};

std::vector<std::string> callNames() {
    std::vector<std::string> names;
    for (const auto& c : NativeCore::instance().call_log()) names.push_back(c.name);
    return names;
}

TEST_F(EnvironmentOverStandinCore, MainWindowBindsInTheDocumentedOrder) {
    RealProcess p;
    EngineContext engine(p.facilities);
    auto done = ui_engine::spawn(appMain(engine, {}));
    ASSERT_TRUE(spin([&] { return *done; })) << "start-up did not finish";
    auto names = callNames();
    const std::vector<std::string> order = {"main_start_ipc_url_server", "start_global_event_stream", "main_device_id",
                                            "main_device_name", "main_set_home_dir", "main_init"};
    std::vector<std::string> seen;
    for (const auto& n : names) {
        if (std::find(order.begin(), order.end(), n) != order.end()) seen.push_back(n);
    }
    EXPECT_EQ(seen, order);
    auto log = NativeCore::instance().call_log();
    auto init = std::find_if(log.begin(), log.end(), [](const auto& c) { return c.name == "main_init"; });
    ASSERT_NE(init, log.end());
    EXPECT_NE(init->args.find("/home/user/Documents"), std::string::npos) << init->args;
    EXPECT_NE(std::find(names.begin(), names.end(), "main_check_connect_status"), names.end());
    EXPECT_NE(engine.core(), nullptr);
    EXPECT_NE(bridgeOf(engine.core()), nullptr);
}

// A tunnel the core refuses (its local port is taken) fails with the core's
// own sentence, which the port-forward page shows as it is.
TEST_F(EnvironmentOverStandinCore, ARefusedTunnelFailsWithTheCoresOwnSentence) {
    RealProcess p;
    EngineContext engine(p.facilities);
    auto started = ui_engine::spawn(appMain(engine, {"multi_window", "3", R"({"type":4,"id":"123456789"})"}));
    std::shared_ptr<FFI> session;
    ASSERT_TRUE(spin([&] { return *started && (session = engine.registry().find<FFI>("pf_123456789")) != nullptr; }));
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    auto core = makeBridgeTerminalCore(engine);
    ASSERT_TRUE(core);
    auto answer = ui_engine::spawn(core->sessionAddPortForward(session->sessionId(), taken.serverPort(), "localhost", 80));
    ASSERT_TRUE(spin([&] { return answer->has_value(); }));
    ASSERT_FALSE(**answer);
    const std::string error = (**answer).error();
    EXPECT_EQ(error.rfind("The local port " + std::to_string(taken.serverPort()) + " cannot be used: ", 0), 0u) << error;
    EXPECT_EQ(error.find("BridgeError"), std::string::npos) << error;
}

TEST_F(EnvironmentOverStandinCore, GlobalEventsReachOnlyTheirWindow) {
    RealProcess p;
    EngineContext main(p.facilities);
    EngineContext remote(p.facilities);
    auto a = ui_engine::spawn(appMain(main, {}));
    auto b = ui_engine::spawn(appMain(remote, {"multi_window", "3", R"({"type":1,"id":"123"})"}));
    ASSERT_TRUE(spin([&] { return *a && *b; }));
    auto roles = NativeCore::instance().global_roles();
    EXPECT_NE(std::find(roles.begin(), roles.end(), "main"), roles.end());
    EXPECT_NE(std::find(roles.begin(), roles.end(), "remote,3"), roles.end());

    std::vector<std::string> mainSeen, remoteSeen;
    main.platformFFI().setEventCallback([&](GlobalEvent e) {
        mainSeen.push_back(e.value("name", ""));
        return []() -> QCoro::Task<HandlerError> { co_return HandlerError{}; }();
    });
    remote.platformFFI().registerEventHandler("ping", "t", [&](GlobalEvent e) {
        remoteSeen.push_back(e.value("name", ""));
        return []() -> QCoro::Task<HandlerError> { co_return HandlerError{}; }();
    });
    NativeCore::instance().inject_global_event("remote,3", R"({"name":"ping"})");
    NativeCore::instance().inject_global_event("main", R"({"name":"hello"})");
    ASSERT_TRUE(spin([&] { return !mainSeen.empty() && !remoteSeen.empty(); }));
    // The remote window's session also has the core load the recent peers for the main window.
    std::erase(mainSeen, "load_recent_peers");
    EXPECT_EQ(mainSeen, std::vector<std::string>{"hello"});
    EXPECT_EQ(remoteSeen, std::vector<std::string>{"ping"});
    // The remote window's toolbar reads its docking from the core and stores
    // it back; the test ends after that, not in the middle of it.
    EXPECT_TRUE(spin([] {
        auto names = callNames();
        return std::count(names.begin(), names.end(), "session_peer_option") >= 2;
    })) << "the toolbar's docking was not stored";
    QCoreApplication::processEvents();
}

TEST_F(EnvironmentOverStandinCore, SessionMenuEntriesStartTheirCoreCalls) {
    RealProcess p;
    EngineContext engine(p.facilities);
    auto done = ui_engine::spawn(common::initEnv(engine, "main"));
    ASSERT_TRUE(spin([&] { return *done; }));
    QWidget window;
    auto context = MenuContext::of(engine, &window);
    const std::string session = "0f1a8f7c-7a43-4b0e-9f27-1b0d4c6a9e11";
    int dismissed = 0;
    for (const auto& entry : {RemoteMenuEntry::insertLock(engine, session, [&] { ++dismissed; }),
                              RemoteMenuEntry::insertCtrlAltDel(engine, session, [&] { ++dismissed; })}) {
        PopupMenu menu(entry->build(context, {}));
        ASSERT_TRUE(menu.items()[0]->findChildren<FlatTextButton*>().back()->click());
    }
    EXPECT_EQ(dismissed, 2);
    ASSERT_TRUE(spin([] {
        auto names = callNames();
        return std::count(names.begin(), names.end(), "session_lock_screen") == 1 &&
               std::count(names.begin(), names.end(), "session_ctrl_alt_del") == 1;
    })) << "the core was not asked";
    auto log = NativeCore::instance().call_log();
    auto lock = std::find_if(log.begin(), log.end(), [](const auto& c) { return c.name == "session_lock_screen"; });
    EXPECT_NE(lock->args.find(session), std::string::npos) << lock->args;
}

TEST_F(EnvironmentOverStandinCore, TranslationComesFromTheCore) {
    RealProcess p;
    EngineContext engine(p.facilities);
    auto done = ui_engine::spawn(common::initEnv(engine, "main"));
    ASSERT_TRUE(spin([&] { return *done; }));
    // Whatever the core's table says, a failure text is asked for piece by piece.
    NativeCore::instance().reset();
    (void)common::translate(engine, "Failed to connect: Connection timeout");
    auto log = NativeCore::instance().call_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].name, "translate");
    EXPECT_NE(log[0].args.find("Failed to connect"), std::string::npos);
    EXPECT_NE(log[1].args.find("Connection timeout"), std::string::npos);
}

}  // namespace
}  // namespace app
