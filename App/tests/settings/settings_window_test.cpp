#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "common/common.h"
#include "common/state_global.h"
#include "common/theme.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/tabbar/desktop_tab.h"
#include "fake_settings_core.h"
#include "../home/fake_home_core.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using K = SettingsTabKey;

TEST(SettingsTabs, ListFollowsTheBuildFlagsAndHideOptions) {
    struct Case {
        const char* what;
        std::map<std::string, bool> flags;
        std::map<std::string, std::string> buildin;
        std::vector<K> keys;
    };
    const std::vector<K> all{K::general, K::safety, K::network, K::display, K::account, K::about};
    const std::vector<Case> cases{
        {"plain build", {}, {}, all},
        {"settings disabled", {{"is_disable_settings", true}}, {}, {K::general, K::display, K::account, K::about}},
        {"outgoing only", {{"is_outgoing_only", true}}, {}, {K::general, K::network, K::display, K::account, K::about}},
        {"incoming only", {{"is_incoming_only", true}}, {}, {K::general, K::safety, K::network, K::account, K::about}},
        {"account disabled", {{"is_disable_account", true}}, {}, {K::general, K::safety, K::network, K::display, K::about}},
        {"three pages hidden",
         {},
         {{"hide-general-settings", "Y"}, {"hide-security-settings", "Y"}, {"hide-network-settings", "Y"}},
         {K::display, K::account, K::about}},
        {"hide option not exactly Y", {}, {{"hide-general-settings", "y"}}, all},
    };
    for (const auto& c : cases) {
        testing::SettingsEngine d;
        d.core->flags = c.flags;
        d.core->buildin = c.buildin;
        EXPECT_EQ(DesktopSettingPage::tabKeys(d.context()), c.keys) << c.what;
        // Computed once: a later change of the build's answers changes nothing.
        d.core->flags["is_disable_account"] = !d.core->flags["is_disable_account"];
        EXPECT_EQ(DesktopSettingPage::tabKeys(d.context()), c.keys) << c.what;
        EXPECT_EQ(std::count(c.keys.begin(), c.keys.end(), K::printer), 0);
    }
    EXPECT_EQ(settingsTabKeyText(K::safety), "SettingsTabKey.safety");
}

TEST(SettingsWindow, OpensOnTheInitialTabOrTheFirstListedAndTabClicksJump) {
    testing::SettingsEngine d;
    d.core->buildin["hide-general-settings"] = "Y";
    DesktopSettingPage page(d.context(), K::general);
    EXPECT_EQ(page.selectedTab(), K::safety);  // general is not listed
    auto* controller = d.context().registry().find<DesktopSettingPage::PageController>("settingPageController").get();
    auto* selected = d.context().registry().find<DesktopSettingPage::SelectedTab>("settingPageTabKey").get();
    ASSERT_TRUE(controller && selected);
    EXPECT_EQ(controller->page.get(), 0);
    QTest::mouseClick(page.tabOf(K::about), Qt::LeftButton);
    EXPECT_EQ(page.selectedTab(), K::about);
    EXPECT_EQ(controller->page.get(), 4);
    EXPECT_TRUE(page.tabOf(K::about)->property("selected").toBool());
    EXPECT_FALSE(page.tabOf(K::safety)->property("selected").toBool());
    EXPECT_EQ(page.findChild<QStackedWidget*>()->currentWidget(), page.pageOf(K::about));
    // The controller moving by itself selects the tab of its page; a page
    // outside the list is ignored.
    controller->page.set(1);
    EXPECT_EQ(page.selectedTab(), K::network);
    controller->page.set(9);
    EXPECT_EQ(page.selectedTab(), K::network);
    EXPECT_EQ(page.tabOf(K::general), nullptr);
}

TEST(SettingsWindow, TheRegistryEntriesLiveAsLongAsTheWindow) {
    testing::SettingsEngine d;
    {
        DesktopSettingPage page(d.context(), K::display);
        EXPECT_TRUE(d.context().registry().find<DesktopSettingPage::PageController>("settingPageController"));
    }
    EXPECT_FALSE(d.context().registry().find<DesktopSettingPage::PageController>("settingPageController"));
    EXPECT_FALSE(d.context().registry().find<DesktopSettingPage::SelectedTab>("settingPageTabKey"));
}

TEST(SettingsWindow, Switch2pageOpensOrSelectsTheSettingsTab) {
    testing::SettingsEngine d;
    DesktopTabPage tabs(d.context());
    auto& controller = tabs.frame()->controller();
    auto settingsPage = [&]() -> DesktopSettingPage* {
        auto p = controller.pageOf("Settings");
        return p ? dynamic_cast<DesktopSettingPage*>(p->widget()) : nullptr;
    };
    // Closed: a new Settings tab on the page.
    DesktopSettingPage::switch2page(d.context(), K::network);
    d.run();
    ASSERT_EQ(controller.length(), 2);
    ASSERT_TRUE(settingsPage());
    EXPECT_EQ(settingsPage()->selectedTab(), K::network);
    DesktopSettingPage* first = settingsPage();
    // Open behind Home: the tab is selected and jumps, the window stays the same.
    controller.jumpTo(0);
    DesktopSettingPage::switch2page(d.context(), K::display);
    d.run();
    EXPECT_EQ(controller.state().selected, 1);
    EXPECT_EQ(settingsPage(), first);
    EXPECT_EQ(first->selectedTab(), K::display);
    // A key that is not listed does nothing.
    controller.jumpTo(0);
    DesktopSettingPage::switch2page(d.context(), K::printer);
    d.run();
    EXPECT_EQ(controller.state().selected, 0);
    EXPECT_EQ(first->selectedTab(), K::display);
    // The tab's page goes while its engine is still there.
    controller.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The home page's Change Password and the outgoing-only gear jump to their
// tab also when Settings is already open on another one.
TEST(SettingsWindow, TheHomePageButtonsJumpAnOpenSettingsWindowToTheirTab) {
    for (const bool outgoingOnly : {false, true}) {
        testing::SettingsEngine d;
        d.e.process->presetAnswers["is_outgoing_only"] = outgoingOnly ? "true" : "false";
        d.core->flags["is_outgoing_only"] = outgoingOnly;
        DesktopTabPage tabs(d.context());
        auto& controller = tabs.frame()->controller();
        auto* home = tabs.findChild<DesktopHomePage*>();
        ASSERT_TRUE(home);
        const K from = outgoingOnly ? K::display : K::network;
        DesktopTabPage::onAddSetting(d.context(), from);
        d.run();
        auto p = controller.pageOf("Settings");
        auto* settings = p ? dynamic_cast<DesktopSettingPage*>(p->widget()) : nullptr;
        ASSERT_TRUE(settings);
        ASSERT_EQ(settings->selectedTab(), from);
        controller.jumpTo(0);
        // The outgoing-only home page over a core that says so, beside the tab page.
        std::unique_ptr<DesktopHomePage> gearPage;
        if (outgoingOnly) {
            auto homeCore = std::make_shared<testing::FakeHomeCore>();
            homeCore->outgoingOnly = true;
            DesktopHomePage::Options o;
            o.core = homeCore;
            o.rightPane = [](QWidget* parent) { return new QWidget(parent); };
            gearPage = std::make_unique<DesktopHomePage>(d.context(), std::move(o));
            d.run();
        }
        QWidget* button = outgoingOnly ? gearPage->findChild<QWidget*>("settingsGear") : home->editButton();
        ASSERT_TRUE(button) << outgoingOnly;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        d.run();
        EXPECT_EQ(controller.state().selected, 1) << outgoingOnly;
        EXPECT_EQ(controller.pageOf("Settings")->widget(), settings) << "the same window";
        // Security for the password; the first listed tab for the gear.
        EXPECT_EQ(settings->selectedTab(), outgoingOnly ? DesktopSettingPage::tabKeys(d.context()).front() : K::safety);
        controller.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Each tab row shows its icon, filled only on the selected tab; the hard
// block's layer covers the whole body, blocked before the first show too,
// and follows it when the window is resized.
TEST(SettingsWindow, TabIconsAndTheHardBlockLayerFollowingTheBody) {
    testing::SettingsEngine d;
    d.remote->byPermissions = "false";
    d.context().stateGlobal().videoConnCount.set(1);
    DesktopSettingPage page(d.context(), K::network);
    d.run();
    ASSERT_TRUE(page.hardBlocked());
    for (K key : DesktopSettingPage::tabKeys(d.context())) {
        auto* icon = page.tabOf(key)->findChild<QWidget*>("settingsTabIcon");
        ASSERT_TRUE(icon) << settingsTabKeyText(key);
        EXPECT_EQ(icon->property("filled").toBool(), key == K::network) << settingsTabKeyText(key);
    }
    auto* mask = page.findChild<QWidget*>("settingsHardBlockMask");
    ASSERT_TRUE(mask);
    page.resize(800, 500);
    page.show();
    QApplication::processEvents();
    EXPECT_EQ(mask->geometry(), page.body()->geometry());
    EXPECT_GE(mask->width(), 800 - 2);
    page.resize(1000, 700);
    QApplication::processEvents();
    EXPECT_EQ(mask->geometry(), page.body()->geometry());
    EXPECT_GE(mask->height(), 700 - 2);
    EXPECT_TRUE(mask->isVisible());
    // A click on another tab fills its icon instead.
    QTest::mouseClick(page.tabOf(K::display), Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_FALSE(page.tabOf(K::network)->findChild<QWidget*>("settingsTabIcon")->property("filled").toBool());
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        MyTheme::apply(&page, mode);
        QApplication::processEvents();
        EXPECT_TRUE(page.grab().save(QString(KESTROVA_SCREENSHOT_DIR "/settings-tabs-blocked-%1.png").arg(themeModeName(mode))));
    }
    d.context().stateGlobal().videoConnCount.set(0);
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        MyTheme::apply(&page, mode);
        QApplication::processEvents();
        EXPECT_TRUE(page.grab().save(QString(KESTROVA_SCREENSHOT_DIR "/settings-tabs-%1.png").arg(themeModeName(mode))));
    }
}

TEST(SettingsWindow, HardBlockWhileAPeerThatMayNotChangeSettingsIsConnected) {
    testing::SettingsEngine d;
    d.remote->byPermissions = "false";
    DesktopSettingPage page(d.context(), K::general);
    d.run();
    EXPECT_TRUE(page.canBeBlockedFlag());
    EXPECT_FALSE(page.hardBlocked());  // nobody connected
    d.context().stateGlobal().videoConnCount.set(1);
    EXPECT_TRUE(page.hardBlocked());
    EXPECT_TRUE(page.body()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(page.findChild<QWidget*>("settingsHardBlockMask")->isHidden());
    // The peer gains the right: the next refresh (1 s later) lifts the block.
    d.remote->byPermissions = "true";
    d.e.process->scheduler.advance(1s);
    d.run();
    EXPECT_FALSE(page.canBeBlockedFlag());
    EXPECT_FALSE(page.body()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(page.findChild<QWidget*>("settingsHardBlockMask")->isHidden());
}

TEST(SettingsWindow, SoftBlockFollowsRemoteMouseInputWithin120ms) {
    struct Case {
        const char* what;
        std::string byPermissions;
        double mouseAgoMs;
        bool blocked;
        int mouseChecks;
    };
    const std::vector<Case> cases{
        {"fresh remote mouse", "false", 0, true, 1},
        {"old remote mouse", "false", 5000, false, 1},
        {"peer may change settings", "true", 0, false, 0},
    };
    for (const auto& c : cases) {
        testing::SettingsEngine d;
        d.remote->byPermissions = c.byPermissions;
        DesktopSettingPage page(d.context(), K::general);
        d.run();
        d.remote->mouseTime = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) - c.mouseAgoMs;
        page.checkBlock();
        d.run();
        d.e.process->scheduler.advance(120ms);
        d.run();
        EXPECT_EQ(page.softBlocked(), c.blocked) << c.what;
        EXPECT_EQ(d.remote->mouseChecks, c.mouseChecks) << c.what;
        // Leaving the body clears it.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(page.findChild<QWidget*>("settingsRemoteBlock"), &leave);
        EXPECT_FALSE(page.softBlocked()) << c.what;
    }
}

TEST(SettingsWindow, ScreenshotsOfEveryPage) {
    testing::SettingsEngine d;
    d.core->flags["main_is_installed"] = true;
    d.core->options["access-mode"] = "view";
    d.core->publicServer = false;
    d.core->about = {{"license", "MIT"}, {"version", "1.4.2"}, {"buildDate", "2026-12-01 10:00"},
                     {"fingerprint", "5a 3c 91 0e"}, {"myId", "123 456 789"}};
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    DesktopSettingPage page(d.context(), K::general);
    page.resize(1000, 760);
    page.show();
    for (K key : DesktopSettingPage::tabKeys(d.context())) {
        QTest::mouseClick(page.tabOf(key), Qt::LeftButton);
        d.run();
        const QString name = QString::fromStdString(settingsTabKeyText(key)).mid(15);
        EXPECT_TRUE(page.grab().save(QString(KESTROVA_SCREENSHOT_DIR "/settings-%1.png").arg(name)));
    }
    // The Security page unlocked.
    QTest::mouseClick(page.tabOf(K::safety), Qt::LeftButton);
    static_cast<SafetySettingsPage*>(page.pageOf(K::safety))->unlock();
    d.run();
    EXPECT_TRUE(page.grab().save(KESTROVA_SCREENSHOT_DIR "/settings-safety-unlocked.png"));
    auto* safety = static_cast<SafetySettingsPage*>(page.pageOf(K::safety));
    d.core->options["direct-server"] = "Y";
    safety->rebuild();
    d.run();
    auto* bar = safety->scroll()->verticalScrollBar();
    bar->setValue(bar->maximum());
    d.run();
    EXPECT_TRUE(page.grab().save(KESTROVA_SCREENSHOT_DIR "/settings-safety-bottom.png"));
}

}  // namespace
}  // namespace app
