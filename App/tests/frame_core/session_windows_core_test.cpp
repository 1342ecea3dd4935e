// Windows of one process over the real bridge and the stand-in core: links
// that reach the connection manager, and the URL-scheme requests that reach
// the main window.

#include <algorithm>

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "core_process.h"
#include "common/desktop_tab_controller.h"
#include "desktop/pages/connection_page.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "ui_engine/back_interceptors.h"
#include "utils/window_machinery.h"
#include "native_core/native_core.h"
#include "testkit/sandbox.h"

namespace app {
namespace {

using core_test::RealProcess;
using core_test::spin;
using native_core::NativeCore;

class WindowsOverStandinCore : public testkit::SandboxTest {};

std::vector<native_core::LoggedCall> callsNamed(const std::string& name) {
    std::vector<native_core::LoggedCall> out;
    for (const auto& c : NativeCore::instance().call_log())
        if (c.name == name) out.push_back(c);
    return out;
}

TEST_F(WindowsOverStandinCore, TheConnectionManagerHandsEveryLinkToTheCoreWithoutOpeningIt) {
    RealProcess p;
    EngineContext cm(p.facilities);
    auto started = ui_engine::spawn(appMain(cm, {"--cm"}));
    ASSERT_TRUE(spin([&] { return *started; }, 10000)) << "the connection manager did not start";
    p.uriLinks.deliver("kestrova://connect/123456789?password=pw-secret");
    ASSERT_TRUE(spin([] { return !callsNamed("send_url_scheme").empty(); })) << "the link did not reach the core";
    const auto sent = callsNamed("send_url_scheme");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].args.find("kestrova://connect/123456789"), std::string::npos) << sent[0].args;
    EXPECT_TRUE(p.logged("A uri was received: kestrova://connect/123456789")) << "the link is logged";
    EXPECT_TRUE(p.logged("handleByUi: false"));
    for (const auto& line : p.log) EXPECT_EQ(line.find("pw-secret"), std::string::npos) << line;
    // This window opens nothing of its own.
    EXPECT_TRUE(p.windows.sub_window_ids().empty());
    EXPECT_TRUE(callsNamed("session_add_sync").empty());
}


ui_engine::FakeWindowManager& fakeWindow(EngineContext& engine) {
    return static_cast<ui_engine::FakeWindowManager&>(engine.windowManager());
}

// The main window up, with a remote-desktop window of its own for one peer.
struct MainWithSessionWindow {
    RealProcess p;
    EngineContext& main = p.engine();
    KestrovaMultiWindowManager* manager = nullptr;

    MainWithSessionWindow() {
        p.launchCreatedWindows();
        auto started = ui_engine::spawn(appMain(main, {}));
        EXPECT_TRUE(spin([&] { return *started; })) << "the main window did not start";
        manager = &WindowMachinery::of(main).manager();
        auto connected = ui_engine::spawn(WindowMachinery::of(main).connect("123456789"));
        EXPECT_TRUE(spin([&] { return *connected && !p.created.empty() && session().windowManager().is_visible(); }, 5000))
            << "no session window came up";
    }
    EngineContext& session() { return *p.created.front(); }
    void urlScheme(const std::string& role, const std::string& url) {
        NativeCore::instance().inject_global_event(role, nlohmann::json{{"name", "on_url_scheme_received"}, {"url", url}}.dump());
    }
};

TEST_F(WindowsOverStandinCore, ACloseRequestToTheMainWindowClosesEverySessionWindowAndThenItself) {
    MainWithSessionWindow w;
    ASSERT_EQ(w.p.created.size(), 1u);
    w.urlScheme("main", " close ");
    ASSERT_TRUE(spin([&] { return !fakeWindow(w.main).is_visible(); })) << "the main window stayed";
    EXPECT_TRUE(w.p.logged("closing all instances"));
    EXPECT_TRUE(w.p.logged("closing multi window, type: WindowType.RemoteDesktop id: 1"));
    EXPECT_FALSE(w.session().windowManager().is_visible());
    EXPECT_FALSE(w.manager->isActive(1));
    EXPECT_TRUE(w.manager->findWindowsByType(WindowType::RemoteDesktop).empty()) << "nothing is reused after a close";
    const auto& calls = fakeWindow(w.main).calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "close"), calls.end());
}

TEST_F(WindowsOverStandinCore, OtherUrlSchemeTextsOpenTheirLinkOrBringTheWindowUp) {
    MainWithSessionWindow w;
    // A link of the program's scheme handed on to the main window opens its session.
    w.urlScheme("main", "kestrova://file-transfer/987654321");
    ASSERT_TRUE(spin([&] { return w.p.created.size() == 2; }, 5000)) << "the link opened nothing";
    EXPECT_EQ(w.p.windows.arguments_of(2).rfind(R"({"type":2,"id":"987654321")", 0), 0u) << w.p.windows.arguments_of(2);
    // Any other text brings the main window up.
    auto hidden = ui_engine::spawn(w.main.windowManager().hide());
    auto left = ui_engine::spawn(w.manager->unregisterActiveWindow(0));
    ASSERT_TRUE(spin([&] { return *hidden && *left; }));
    w.urlScheme("main", "show");
    ASSERT_TRUE(spin([&] { return fakeWindow(w.main).is_visible() && w.manager->isActive(0); })) << "the main window stayed hidden";
    // In a session window the same rule brings that window up, and "close" closes it.
    auto sessionHidden = ui_engine::spawn(w.session().windowManager().hide());
    ASSERT_TRUE(spin([&] { return *sessionHidden; }));
    w.urlScheme("remote,1", "show");
    ASSERT_TRUE(spin([&] { return w.session().windowManager().is_visible(); })) << "the session window stayed hidden";
    w.urlScheme("remote,1", "close");
    ASSERT_TRUE(spin([&] { return !w.session().windowManager().is_visible(); })) << "the session window stayed";
    EXPECT_TRUE(fakeWindow(w.main).is_visible()) << "a session window holds no other window";
}

// A back action over a remote-desktop or view-camera page asks the close
// question and never leaves the page by itself; a dialog open above it takes
// the action first.
TEST_F(WindowsOverStandinCore, TheBackActionOfASessionPageAsksBeforeClosing) {
    for (const char* type : {"1", "3"}) {
        SCOPED_TRACE(type);
        RealProcess p;
        EngineContext& window = p.engine();
        const std::string argument = std::string(R"({"type":)") + type + R"(,"id":"123456789"})";
        auto started = ui_engine::spawn(appMain(window, {"multi_window", "1", argument}));
        ASSERT_TRUE(spin([&] { return *started; }));
        std::shared_ptr<FFI> session;
        ASSERT_TRUE(spin([&] {
            session = window.registry().find<FFI>("123456789");
            return session && session->ffiModel->pi->isSet.get() && session->dialogManager && session->dialogManager->tags().empty();
        }, 5000)) << "the session did not come up";
        auto& dialogs = *session->dialogManager;
        auto tabs = window.registry().find<DesktopTabController>();
        ASSERT_TRUE(tabs);
        ASSERT_TRUE(backInterceptors(window)->dispatch()) << "the page took no back action";
        spin([&] { return !dialogs.tags().empty(); });
        ASSERT_EQ(dialogs.tags().size(), 1u);
        const std::string question = dialogs.tags().front();
        EXPECT_EQ(question, session->sessionId() + "-info-Close-Are you sure to close the connection?-");
        EXPECT_EQ(tabs->length(), 1) << "the page does not leave by itself";
        // With the question open, the next back action is the dialog's.
        EXPECT_TRUE(backInterceptors(window)->dispatch());
        EXPECT_EQ(dialogs.tags(), std::vector<std::string>{question});
        dialogs.dismissAll();
        session.reset();
    }
}

// After the toolbar's Note signed the user in, the session window asks the
// main window to refresh the signed-in user.
TEST_F(WindowsOverStandinCore, TheToolbarAsksTheMainWindowToRefreshTheUser) {
    MainWithSessionWindow w;
    ToolbarEnv* env = toolbarEnvOf(w.session());
    ASSERT_NE(env, nullptr);
    ASSERT_TRUE(env->refreshCurrentUser);
    env->refreshCurrentUser();
    EXPECT_TRUE(spin([&] { return w.p.logged("[Main] call refresh_current_user with args  from window 1"); }))
        << "the main window was not asked";
}

// Connecting from the ID field opens the session and lets the field go: the
// field's window holds no focused widget any more.
TEST_F(WindowsOverStandinCore, ConnectingFromTheIdFieldLetsGoItsFocus) {
    RealProcess p;
    EngineContext& main = p.engine();
    p.launchCreatedWindows();
    auto started = ui_engine::spawn(appMain(main, {}));
    ASSERT_TRUE(spin([&] { return *started; })) << "the main window did not start";
    ConnectionPage* page = nullptr;
    ASSERT_TRUE(spin([&] {
        if (main.rootWidget) page = main.rootWidget->window()->findChild<ConnectionPage*>();
        return page != nullptr;
    })) << "no connection page";
    QWidget* window = page->window();
    page->idField()->setFocus();
    ASSERT_EQ(window->focusWidget(), page->idField());
    page->idController()->setId("123456789");
    QTest::keyClick(page->idField(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return !p.created.empty(); }, 5000)) << "no session window was asked for";
    EXPECT_TRUE(spin([&] { return window->focusWidget() == nullptr; })) << "the ID field kept the focus";
}

}  // namespace
}  // namespace app
