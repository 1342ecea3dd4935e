#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/refresh_wrapper.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "common/common.h"
#include "common/platform_ffi.h"
#include "common/theme.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/tabbar/desktop_tab.h"
#include "fake_frame_core.h"
#include "main/start_up.h"
#include "models/cm_services.h"
#include "models/model.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using testing::TestEngine;

struct DialogProbe {
    int submits = 0;
    int cancels = 0;
    QLineEdit* first = nullptr;
    std::unique_ptr<CustomAlertDialog> dialog;

    explicit DialogProbe(bool withSubmit = true, bool withCancel = true) {
        testing::qtApp();
        auto* content = new QWidget;
        first = new QLineEdit(content);
        new QLineEdit(content);
        CustomAlertDialog::Options o;
        o.title = "Title";
        o.content = content;
        if (withSubmit) o.onSubmit = [this] { ++submits; };
        if (withCancel) o.onCancel = [this] { ++cancels; };
        dialog = std::make_unique<CustomAlertDialog>(std::move(o));
        dialog->show();
        first->setFocus();
    }
};

TEST(CustomAlertDialog, EnterSubmitsUntilTabMovedTheFocusAndEscCancels) {
    DialogProbe p;
    QTest::keyClick(p.first, Qt::Key_Return);
    QTest::keyClick(p.first, Qt::Key_Enter);
    EXPECT_EQ(p.submits, 2);
    QTest::keyClick(p.first, Qt::Key_Escape);
    EXPECT_EQ(p.cancels, 1);
    QTest::keyClick(p.first, Qt::Key_Tab);
    EXPECT_TRUE(p.dialog->tabPressed());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : p.first, Qt::Key_Return);
    EXPECT_EQ(p.submits, 2);  // no longer submits
    QTest::keyRelease(p.first, Qt::Key_Escape);  // key-up does nothing
    EXPECT_EQ(p.cancels, 1);
}

TEST(CustomAlertDialog, KeyUpsOfTakenKeysNeverReachTheControlAndAShowingStartsAfresh) {
    DialogProbe p;
    struct Spy final : QObject {
        std::vector<int> released;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyRelease) released.push_back(static_cast<QKeyEvent*>(e)->key());
            return false;
        }
    } spy;
    p.first->installEventFilter(&spy);
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_A}) QTest::keyRelease(p.first, static_cast<Qt::Key>(key));
    EXPECT_EQ(spy.released, std::vector<int>{Qt::Key_A});
    EXPECT_EQ(p.submits, 0);
    EXPECT_EQ(p.cancels, 0);
    QTest::keyClick(p.first, Qt::Key_Tab);
    ASSERT_TRUE(p.dialog->tabPressed());
    p.dialog->hide();
    p.dialog->show();
    EXPECT_FALSE(p.dialog->tabPressed());
}

TEST(CustomAlertDialog, AbsentActionsMakeTheirKeysDoNothing) {
    DialogProbe p(/*withSubmit=*/false, /*withCancel=*/false);
    QTest::keyClick(p.first, Qt::Key_Escape);
    QTest::keyClick(p.first, Qt::Key_Return);
    EXPECT_TRUE(p.dialog->isVisible());  // Esc is taken but closes nothing without onCancel
}

TEST(RefreshWrapper, RebuildsItsScreenAndTellsTheHostTheTheme) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {"multi_window", "4", R"({"type":5,"id":"55"})"}));
    e.run();
    ASSERT_NE(e.context->refreshWrapper, nullptr);
    QWidget* before = e.context->refreshWrapper->child();
    e.core().answers["main_get_local_option theme"] = "dark";
    common::reloadCurrentWindow(*e.context);
    e.run();
    EXPECT_NE(e.context->refreshWrapper->child(), before);
    EXPECT_TRUE(e.logHas("=====Global State Rebuild (win-4)====="));
    ASSERT_FALSE(e.process->host.calls.empty());
    EXPECT_EQ(e.process->host.calls.back().method, "setWindowTheme");
    EXPECT_EQ(e.process->host.calls.back().arguments["themeName"], "dark");
    // The terminal window's own screen, built again.
    EXPECT_NE(e.context->refreshWrapper->findChild<QWidget*>("desktopTerminalScreen"), nullptr);
}

TEST(RefreshWrapper, WithoutAWindowReloadOnlyLogs) {
    TestEngine e;
    common::reloadCurrentWindow(*e.context);
    EXPECT_TRUE(e.logHas("reload current window failed, global BuildContext does not exist"));
}

TEST(RefreshWrapper, AWindowWithoutAWrapperOnlyLogs) {
    TestEngine e;
    QWidget root;
    auto* inner = new QWidget(&root);
    std::vector<std::string> lines;
    EXPECT_EQ(RefreshWrapper::of(inner, [&](const std::string& l) { lines.push_back(l); }), nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "RefreshWrapperState not exists in this context, perhaps RefreshWrapper is not exists?"}));
    e.context->rootWidget = &root;
    common::reloadCurrentWindow(*e.context);
    e.context->rootWidget = nullptr;
    EXPECT_TRUE(e.logHas("RefreshWrapperState not exists in this context, perhaps RefreshWrapper is not exists?"));
    EXPECT_FALSE(e.logHas("reload current window failed"));
    EXPECT_FALSE(e.logHas("=====Global State Rebuild"));
}

TEST(WindowOnTop, ASessionWindowBroughtUpByItsIdTellsTheMainWindow) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {"multi_window", "4", R"({"type":5,"id":"55"})"}));
    e.run();
    std::vector<nlohmann::ordered_json> shows;
    e.process->windows.set_method_handler(0, [&](ui_engine::MethodCall call) {
        if (call.method == "show") shows.push_back(call.arguments);
        return []() -> QCoro::Task<nlohmann::ordered_json> { co_return nlohmann::ordered_json(); }();
    });
    auto& host = cmServicesOf(*e.context)->host;
    host.windowOnTop(4);
    e.run();
    EXPECT_TRUE(e.logHas("Bring window '4' on top"));
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0], (nlohmann::ordered_json{{"id", 4}}));
    host.windowOnTop(std::nullopt);
    e.run();
    EXPECT_TRUE(e.logHas("Bring window 'null' on top"));
    EXPECT_EQ(shows.size(), 1u) << "the engine's own window comes up without a word to the main window";
}

TEST(WindowEvents, ThemeAndLanguageInASessionWindow) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {"multi_window", "2", R"({"type":2})"}));
    e.run();
    int rebuilds = 0;
    e.process->windows.set_method_handler(5, [&](ui_engine::MethodCall call) {
        if (call.method == "rebuild") ++rebuilds;
        return []() -> QCoro::Task<nlohmann::ordered_json> { co_return nlohmann::ordered_json(); }();
    });
    auto& stream = e.core().streams.at(0);
    stream(R"({"name":"theme","dark":"dark"})");
    e.run();
    EXPECT_EQ(e.context->rootWidget->palette().color(QPalette::Window), MyTheme::darkTheme().color(QPalette::Window));
    auto& log = e.core().log;
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& l) { return l.starts_with("main_set_local_option theme"); }), 0);
    stream(R"({"name":"theme"})");  // no "dark": nothing changes
    e.run();
    EXPECT_EQ(e.context->rootWidget->palette().color(QPalette::Window), MyTheme::darkTheme().color(QPalette::Window));
    stream(R"({"name":"language"})");
    e.run();
    EXPECT_TRUE(e.logHas("=====Global State Rebuild (win-2)====="));
    EXPECT_EQ(rebuilds, 1);
}

// "rebuild" from another window rebuilds the window from its root.
TEST(WindowEvents, RebuildFromAnotherWindowRebuildsTheMainAndEverySessionWindowKind) {
    struct Case {
        std::vector<std::string> args;
        int windowId;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {{"multi_window", "6", R"({"type":1})"}, 6, "=====Global State Rebuild (win-6)====="},
        {{"multi_window", "6", R"({"type":2})"}, 6, "=====Global State Rebuild (win-6)====="},
        {{"multi_window", "6", R"({"type":3})"}, 6, "=====Global State Rebuild (win-6)====="},
        {{"multi_window", "6", R"({"type":4})"}, 6, "=====Global State Rebuild (win-6)====="},
        {{}, 0, "=====Global State Rebuild (win-main)====="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged + std::to_string(c.args.size()));
        TestEngine e;
        auto done = ui_engine::spawn(appMain(*e.context, c.args));
        e.run();
        ASSERT_NE(e.context->refreshWrapper, nullptr);
        const int before = e.context->refreshWrapper->rebuildCount();
        auto reply = ui_engine::spawn(e.process->windows.invoke_method(c.windowId == 0 ? 1 : 0, c.windowId, "rebuild"));
        e.run();
        ASSERT_TRUE(reply && *reply && (*reply)->ok);
        EXPECT_EQ(e.context->refreshWrapper->rebuildCount(), before + 1);
        EXPECT_TRUE(e.logHas(c.logged));
    }
}

// A rebuild (a language change) builds the main window's pages again: each
// tab shows a page of its own afterwards, the Settings tab on the page it was on.
TEST(RefreshWrapper, RebuildBuildsTheMainWindowsPagesAgainAndShowsThem) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {}));
    e.run();
    QWidget* root = e.context->rootWidget;
    ASSERT_NE(root, nullptr);
    root->show();
    DesktopTabPage::onAddSetting(*e.context, SettingsTabKey::display);
    e.run();
    auto tabs = e.context->registry().find<DesktopTabController>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->length(), 2);
    std::vector<QWidget*> before;
    for (const auto& tab : tabs->state().tabs) before.push_back(tab.page->widget());
    common::reloadCurrentWindow(*e.context);
    e.run();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(tabs->state().tabs[static_cast<std::size_t>(i)].key);
        tabs->jumpTo(i);
        e.run();
        QWidget* page = tabs->state().tabs[static_cast<std::size_t>(i)].page->widget();
        ASSERT_NE(page, nullptr) << "the rebuild left the tab without a page";
        EXPECT_NE(page, before[static_cast<std::size_t>(i)]) << "the page was not built again";
        EXPECT_TRUE(page->isVisibleTo(root));
        EXPECT_EQ(page->window(), root->window());
    }
    auto* settings = dynamic_cast<DesktopSettingPage*>(tabs->state().tabs[1].page->widget());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->selectedTab(), SettingsTabKey::display);
    // A second rebuild finds the pages of the first.
    common::reloadCurrentWindow(*e.context);
    e.run();
    EXPECT_NE(root->findChild<DesktopHomePage*>(), nullptr);
}

// Every window kind shows its screen and its selected tab's page after a rebuild.
TEST(RefreshWrapper, EveryWindowKindShowsItsPageAfterARebuild) {
    const std::vector<std::vector<std::string>> launches = {
        {"multi_window", "3", R"({"type":1,"id":"55"})"}, {"multi_window", "3", R"({"type":2,"id":"55"})"},
        {"multi_window", "3", R"({"type":3,"id":"55"})"}, {"multi_window", "3", R"({"type":4,"id":"55"})"},
        {"multi_window", "3", R"({"type":5,"id":"55"})"}, {"--cm"},
    };
    for (const auto& args : launches) {
        SCOPED_TRACE(args.back());
        TestEngine e;
        auto done = ui_engine::spawn(appMain(*e.context, args));
        e.run();
        RefreshWrapper* wrapper = e.context->refreshWrapper;
        ASSERT_NE(wrapper, nullptr);
        wrapper->show();
        e.run();
        auto tabs = e.context->registry().find<DesktopTabController>();
        QWidget* pageBefore = tabs && tabs->length() > 0 && tabs->state().tabs[0].page ? tabs->state().tabs[0].page->widget() : nullptr;
        common::reloadCurrentWindow(*e.context);
        e.run();
        EXPECT_TRUE(wrapper->child()->isVisibleTo(wrapper)) << "the rebuilt screen is hidden";
        if (pageBefore) {
            QWidget* page = tabs->state().tabs[0].page->widget();
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->isVisibleTo(wrapper)) << "the tab's page is not on the rebuilt screen";
        }
    }
}

// Every session window's tab has the icon its page names drawn. (The labels
// of the peer's alias read the bridge, which this engine has not: the rebuild
// and theme roads of the real shell show them.)
TEST(SessionTabs, EveryKindOfSessionTabHasItsIconDrawn) {
    for (const char* argument : {R"({"type":1,"id":"55"})", R"({"type":2,"id":"55"})", R"({"type":3,"id":"55"})",
                                 R"({"type":4,"id":"55"})", R"({"type":5,"id":"55"})"}) {
        SCOPED_TRACE(argument);
        TestEngine e;
        auto done = ui_engine::spawn(appMain(*e.context, {"multi_window", "3", argument}));
        e.run();
        auto tabs = e.context->registry().find<DesktopTabController>();
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->length(), 1);
        const TabInfo& tab = tabs->state().tabs[0];
        EXPECT_TRUE(glyphByName(tab.selectedIcon).has_value()) << tab.selectedIcon;
        EXPECT_TRUE(glyphByName(tab.unselectedIcon).has_value()) << tab.unselectedIcon;
        EXPECT_NE(glyphByName(tab.selectedIcon), glyphByName(tab.unselectedIcon)) << "one form for both states";
    }
}

TEST(KeyListener, ShiftInTheMainWindowMarksThePeerTabModel) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {}));
    e.run();
    auto ffi = e.context->registry().find<FFI>();
    ASSERT_NE(ffi, nullptr);
    QWidget* window = e.context->rootWidget;
    QTest::keyPress(window, Qt::Key_Shift);
    EXPECT_TRUE(ffi->peerTabModel->isShiftDown);
    QTest::keyPress(window, Qt::Key_A);
    EXPECT_TRUE(ffi->peerTabModel->isShiftDown);
    QTest::keyRelease(window, Qt::Key_Shift);
    EXPECT_FALSE(ffi->peerTabModel->isShiftDown);
}

TEST(Theme, MainWindowStoresItsChoice) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {}));
    e.run();
    auto change = ui_engine::spawn(MyTheme::changeDarkMode(*e.context, ThemeMode::system));
    e.run();
    auto& log = e.core().log;
    EXPECT_NE(std::find(log.begin(), log.end(), "main_set_local_option theme="), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "main_change_theme system"), log.end());
}

}  // namespace
}  // namespace app
