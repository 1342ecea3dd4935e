/*
 * Drives the desktop tab frame and the main tab page against a test engine whose clock is moved by
 * hand and whose window manager records the calls made on it. Tests add tabs to a controller, act
 * on the frame built over it, and compare the controller's state, the frame's widgets and the
 * recorded calls. Work that is timed or spawned happens when the scheduler is run or advanced, so
 * the order of action, advance and expectation matters. Qt's own event queue is separate and is
 * pumped where layout or visibility depends on it. The last test also writes screenshots.
 */
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QEnterEvent>
#include <QHelpEvent>
#include <gtest/gtest.h>

#include "common/theme.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/tabbar/desktop_tab.h"
#include "common/platform_ffi.h"
#include "common/state_global.h"
#include "fake_frame_core.h"
#include "main/start_up.h"
#include "ui_engine/task_result.h"
#include "ui_engine/window_manager.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// The key doubles as the label. Without onClose the tab is removed by the frame's closeTab; with
// one, closeTab runs that instead. A null page leaves t.page empty.
TabInfo tab(std::string key, std::function<void()> onClose = {}, QWidget* page = nullptr) {
    TabInfo t;
    t.key = key;
    t.label = key;
    t.onTabCloseButton = std::move(onClose);
    if (page) t.page = std::make_shared<WidgetTabPage>(page);
    return t;
}

// Members are destroyed in reverse order, so the widget goes first, then the controller it was
// built on, then the engine that owns the scheduler. Moving e below the others would leave them
// with dangling references.
struct Frame {
    testing::TestEngine e;
    ui_engine::ManualScheduler& scheduler = e.process->scheduler;
    DesktopTabController controller;
    std::unique_ptr<DesktopTab> frame;
    explicit Frame(DesktopTabType type, DesktopTab::Options options = {})
        : controller(type, e.process->scheduler) {
        // A QApplication has to exist before the first QWidget is constructed. Holding the frame
        // by pointer lets it be created here, after this call, instead of in the initializer list.
        testing::qtApp();
        // Set after the caller's options arrive, so it overrides whatever a test passed in.
        options.listenToWindow = false;
        frame = std::make_unique<DesktopTab>(*e.context, controller, std::move(options));
    }
    // The cast is unchecked and relies on the test engine having installed a FakeWindowManager.
    ui_engine::FakeWindowManager& wm() { return static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager()); }
};

TEST(MainTabPage, HomeAloneShowsAnEmptyStripAndSettingsAddsSelectsAndCloses) {
    testing::TestEngine e;
    // appMain is a coroutine: spawn starts it and e.run() carries it on, so the page can be looked
    // up under rootWidget only afterwards.
    auto done = ui_engine::spawn(appMain(*e.context, {}));
    e.run();
    auto* page = e.context->rootWidget->findChild<DesktopTabPage*>();
    ASSERT_TRUE(page);
    DesktopTab* frame = page->frame();
    EXPECT_EQ(frame->controller().length(), 1);
    EXPECT_FALSE(frame->stripShowsTabs());
    EXPECT_FALSE(page->settingsButton()->isHidden());

    auto* settings = page->settingsButton();
    QTest::mouseClick(settings, Qt::LeftButton);
    e.process->scheduler.advance(100ms);
    ASSERT_EQ(frame->controller().length(), 2);
    // Indices are zero-based: Home is 0 and the newly added Settings tab is 1, selected by being
    // added.
    EXPECT_EQ(frame->controller().state().selected, 1);
    EXPECT_TRUE(frame->stripShowsTabs());
    EXPECT_TRUE(frame->findChild<QWidget*>("tab:Settings"));
    // A second tap selects the open tab instead of adding one.
    frame->controller().jumpTo(0);
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_EQ(frame->controller().length(), 2);
    EXPECT_EQ(frame->controller().state().selected, 1);
    // Its close box (hovered) removes it and Home is selected again.
    frame->closeTab(1);
    e.process->scheduler.advance(100ms);
    EXPECT_EQ(frame->controller().length(), 1);
    EXPECT_EQ(frame->controller().state().selected, 0);
    EXPECT_FALSE(frame->stripShowsTabs());
}

// Each flag gets an engine of its own, with the answer preset before appMain starts, so one flag
// cannot account for the other's result.
TEST(MainTabPage, SettingsButtonHiddenForIncomingOnlyOrDisabledSettings) {
    for (const char* flag : {"is_incoming_only", "is_disable_settings"}) {
        testing::TestEngine e;
        e.process->presetAnswers[flag] = "true";
        auto done = ui_engine::spawn(appMain(*e.context, {}));
        e.run();
        auto* page = e.context->rootWidget->findChild<DesktopTabPage*>();
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->settingsButton()->isHidden()) << flag;
    }
}

TEST(DesktopTabFrame, VisibilityBelowThreeQuartersHidesAKeyAndClosedTabsArePruned) {
    Frame f(DesktopTabType::remoteScreen);
    for (const char* k : {"A", "B", "C"}) f.controller.add(tab(k));
    // The threshold itself counts as visible: 0.75 leaves A out of the list, while 0.74 is enough
    // to put B in.
    f.frame->onVisibilityChanged("A", 0.75);
    EXPECT_TRUE(f.frame->invisibleTabKeys().empty());
    f.frame->onVisibilityChanged("B", 0.74);
    f.frame->onVisibilityChanged("C", 0.10);
    EXPECT_EQ(f.frame->invisibleTabKeys(), (std::vector<std::string>{"B", "C"}));
    // The drop-down offers hidden tabs that still exist, numbered by position.
    f.controller.remove(1);
    // With B gone, C moves from index 2 to index 1, and the item text counts from one, hence "2.
    // C".
    auto items = f.frame->panel()->dropDownItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "2. C");
    // Removing a tab does not touch this list, so B's key is still in it. The drop-down filters
    // out such keys by itself.
    EXPECT_EQ(f.frame->invisibleTabKeys(), (std::vector<std::string>{"B", "C"}));
    // The next visibility report does the pruning: B is dropped, C keeps its place and A is
    // appended behind it, so the order is that of hiding, not of tab position.
    f.frame->onVisibilityChanged("A", 0.5);
    EXPECT_EQ(f.frame->invisibleTabKeys(), (std::vector<std::string>{"C", "A"}));
    f.frame->onVisibilityChanged("C", 1.0);
    EXPECT_EQ(f.frame->invisibleTabKeys(), (std::vector<std::string>{"A"}));
}

TEST(DesktopTabFrame, DropDownOnlyForSessionKindsWithTwoTabsAndCloseGlyphOnlyForSelfClosingTabs) {
    struct Case {
        DesktopTabType type;
        bool shows;
    };
    // The first expectation in the loop has one tab and is false for all six kinds; only the
    // second tab lets the kind decide.
    for (auto c : {Case{DesktopTabType::remoteScreen, true}, Case{DesktopTabType::cm, true}, Case{DesktopTabType::fileTransfer, true},
                   Case{DesktopTabType::main, false}, Case{DesktopTabType::terminal, false}, Case{DesktopTabType::install, false}}) {
        Frame f(c.type);
        f.controller.add(tab("A"));
        EXPECT_FALSE(WindowActionPanel::showTabDowndown(f.controller));
        f.controller.add(tab("B", [] {}));
        EXPECT_EQ(WindowActionPanel::showTabDowndown(f.controller), c.shows) << static_cast<int>(c.type);
        // Both shares are below 0.75, so both tabs count as hidden and both become drop-down
        // items, whatever the kind of frame.
        f.frame->onVisibilityChanged("A", 0.2);
        f.frame->onVisibilityChanged("B", 0.2);
        // The frame is never shown here, so isVisible() would be false throughout. isVisibleTo
        // asks whether the button would appear if the frame did.
        EXPECT_EQ(f.frame->panel()->dropDown()->isVisibleTo(f.frame.get()), c.shows);
        auto items = f.frame->panel()->dropDownItems();
        ASSERT_EQ(items.size(), 2u);
        // An item is closable when its tab has an onTabCloseButton: A was added without one, B
        // with an empty lambda, which still counts as set.
        EXPECT_FALSE(items[0].closable);
        EXPECT_TRUE(items[1].closable);
    }
}

// The connection manager's tabs: a widget right of the label (its unread
// badge) and a hover text that shows only after the delay.
TEST(DesktopTabFrame, TrailingWidgetBesideTheLabelAndTooltipAfterTheDelay) {
    DesktopTab::Options o;
    o.tabTooltip = [](const std::string& key) { return "id " + key; };
    o.tabTooltipDelay = 1s;
    o.tabTrailingBuilder = [](const std::string& key, QWidget* parent) -> QWidget* {
        auto* badge = new QLabel("3", parent);
        badge->setObjectName(QString::fromStdString("badge:" + key));
        // The fixed size keeps the badge's geometry independent of the font, so its right edge can
        // be compared exactly.
        badge->setFixedSize(16, 16);
        return badge;
    };
    Frame f(DesktopTabType::cm, std::move(o));
    f.controller.add(tab("7"));
    f.e.run();
    auto* t = f.frame->findChild<QWidget*>("tab:7");
    ASSERT_TRUE(t);
    auto* badge = t->findChild<QWidget*>("badge:7");
    ASSERT_TRUE(badge);
    // 10 px padding, the label, 4 px, the badge, then the close box's 10 + 18 + 5 + 1.
    EXPECT_EQ(badge->geometry().right() + 1, t->width() - 34);
    // The badge starts beyond the padding and the gap together, which leaves room for a label of
    // some width before it.
    EXPECT_GT(badge->x(), 10 + 4);
    EXPECT_TRUE(t->toolTip().isEmpty());  // not Qt's immediate tooltip

    // The enter and leave events are built by hand, so the test does not depend on where the real
    // pointer is. sendEvent delivers synchronously and takes no ownership, so the same objects can
    // be sent again.
    QEnterEvent enter(QPointF(5, 5), QPointF(t->mapTo(t->window(), QPoint(5, 5))), QPointF(t->mapToGlobal(QPoint(5, 5))));
    QEvent leave(QEvent::Leave);
    // Leaving before the delay shows nothing.
    QApplication::sendEvent(t, &enter);
    // Half the delay passes, then the pointer leaves. The following full second would carry a
    // delay that was still pending past its end, so a hidden tip shows that leaving cancelled it.
    f.scheduler.advance(500ms);
    QApplication::sendEvent(t, &leave);
    f.scheduler.advance(1s);
    EXPECT_FALSE(QToolTip::isVisible());
    // Staying shows the id after the delay, not before.
    QApplication::sendEvent(t, &enter);
    // The second enter starts a full delay of its own: hidden at 999 ms, shown at 1000 ms.
    f.scheduler.advance(999ms);
    EXPECT_FALSE(QToolTip::isVisible());
    f.scheduler.advance(1ms);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "id 7");
    QApplication::sendEvent(t, &leave);
}

// A session tab: the connection's kind and the peer's fingerprint are the
// tooltip of its security picture (shown as plain text), not of the label.
TEST(DesktopTabFrame, TheSecurityPictureCarriesTheConnectionTooltip) {
    // The tags and line breaks are there on purpose: if the text were rendered as rich text, the b
    // tags would disappear and the comparison below would fail.
    const QString tip = "Direct and encrypted connection (TCP)\nFingerprint:\n<b>a1b2</b> c3d4";
    DesktopTab::Options o;
    o.tabDecoration = [tip](const std::string&) { return std::optional<TabDecoration>(TabDecoration{":/assets/secure.svg", tip, 0}); };
    Frame f(DesktopTabType::remoteScreen, std::move(o));
    f.controller.add(tab("123456789"));
    f.e.run();
    auto* t = f.frame->findChild<QWidget*>("tab:123456789");
    ASSERT_TRUE(t);
    t->window()->show();
    std::vector<int> over;
    // Asks for a tooltip at each pixel column along the tab's middle and notes the columns that
    // answer with this tip.
    for (int x = 0; x < t->width(); ++x) {
        const QPoint at(x, t->height() / 2);
        QHelpEvent help(QEvent::ToolTip, at, t->mapToGlobal(at));
        QApplication::sendEvent(t, &help);
        const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
        // Passing the shown text through an HTML fragment undoes any escaping, so a tip kept
        // literal by escaping its markup compares equal to the original.
        if (QTextDocumentFragment::fromHtml(shown).toPlainText() == tip) over.push_back(x);
        QToolTip::hideText();
    }
    ASSERT_EQ(over.size(), 18u) << "the tip belongs to the 18 px picture";
    // 18 distinct columns whose first and last are 17 apart leave no gap, so the area is one
    // continuous run.
    EXPECT_EQ(over.back() - over.front(), 17);
    EXPECT_GE(over.front(), 10) << "after the padding";
}

TEST(DesktopTabFrame, CloseRunsTheTabsOwnActionInsteadOfRemoving) {
    Frame f(DesktopTabType::fileTransfer);
    int asked = 0;
    f.controller.add(tab("A"));
    f.controller.add(tab("B", [&] { ++asked; }));
    // B has its own close action, so closeTab calls it and leaves the tab in place; removing it
    // would be up to that action. A, closed next, has none and is removed.
    f.frame->closeTab(1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.controller.length(), 2);
    f.frame->closeTab(0);
    EXPECT_EQ(f.controller.length(), 1);
    f.frame->closeTab(5);  // out of range: nothing
    EXPECT_EQ(f.controller.length(), 1);
}

TEST(DesktopTabFrame, SelectingByClickRunsOnTapAfterTheSelection) {
    Frame f(DesktopTabType::remoteScreen);
    f.controller.add(tab("A"));
    TabInfo b = tab("B");
    // -1 is no valid index, so it would remain if onTap never ran; a 0 would mean that onTap ran
    // before the selection changed.
    int selectedWhenTapped = -1;
    b.onTap = [&] { selectedWhenTapped = f.controller.state().selected; };
    f.controller.add(std::move(b));
    // Puts the selection on A first, so that selecting B is a real change.
    f.controller.jumpTo(0);
    f.frame->selectTab(1);
    EXPECT_EQ(selectedWhenTapped, 1);
}

TEST(DesktopTabFrame, DoubleTapWithinTheIntervalTogglesMaximizeAndAThirdTapToggles) {
    Frame f(DesktopTabType::remoteScreen);
    // The answer has to be there before init is spawned, so that the frame works with an interval
    // of 400 ms.
    f.e.process->presetAnswers["get_double_click_time"] = "400";
    auto done = ui_engine::spawn(f.e.context->platformFFI().init("remote"));
    f.e.run();
    f.controller.add(tab("A"));
    auto maximizes = [&] { return std::count(f.wm().calls.begin(), f.wm().calls.end(), "maximize"); };
    auto restores = [&] { return std::count(f.wm().calls.begin(), f.wm().calls.end(), "restore"); };
    // The taps fall at 0, 500, 800 and 900 ms. The first gap of 500 exceeds 400, so the second tap
    // only starts a new pair; the gap of 300 maximizes and the gap of 100 restores, as the third
    // tap can pair with the one before it.
    f.frame->onBarTap();
    f.scheduler.advance(500ms);
    f.frame->onBarTap();  // too late after the first
    f.e.run();
    EXPECT_EQ(maximizes(), 0);
    f.scheduler.advance(300ms);
    f.frame->onBarTap();
    f.e.run();
    EXPECT_EQ(maximizes(), 1);
    EXPECT_TRUE(f.e.context->stateGlobal().isMaximized.get());
    f.scheduler.advance(100ms);
    f.frame->onBarTap();
    f.e.run();
    EXPECT_EQ(restores(), 1);
    EXPECT_FALSE(f.e.context->stateGlobal().isMaximized.get());
}

TEST(DesktopTabFrame, APanOfTheBarMakesTheWindowNotMovableAgainWhenItEndsOrIsCancelled) {
    Frame f(DesktopTabType::remoteScreen);
    f.controller.add(tab("A"));
    QWidget* area = f.frame->strip()->viewport();
    // In a QMouseEvent, button is the one that changed and held is the set still down after the
    // event. A move therefore passes NoButton as button, and a release passes NoButton as held.
    auto send = [area](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(area->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(area, &event);
    };
    auto notMovable = [&] {
        return std::count(f.wm().calls.begin(), f.wm().calls.end(), "set_movable_by_background false");
    };
    const QPoint start(300, 10), away(360, 12);
    struct Case {
        const char* name;
        bool pans;
        bool releasedHere;  // else the next move comes without a button: the system's move took the release
    };
    const Case cases[] = {{"pan released over the bar", true, true},
                          {"pan whose release the system took", true, false},
                          {"a tap is no pan", false, true}};
    for (const auto& c : cases) {
        // The recorded calls pile up over the cases, so each case compares the count with the one
        // before it.
        const auto before = notMovable();
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        if (c.pans) send(QEvent::MouseMove, away, Qt::NoButton, Qt::LeftButton);
        if (c.releasedHere) {
            send(QEvent::MouseButtonRelease, c.pans ? away : start, Qt::LeftButton, Qt::NoButton);
        } else {
            // A move with no button held is the sign that the press is over, and it has to end the
            // pan just as a release does.
            send(QEvent::MouseMove, away + QPoint(5, 0), Qt::NoButton, Qt::NoButton);
        }
        f.e.run();
        EXPECT_EQ(notMovable() - before, c.pans ? 1 : 0) << c.name;
        f.scheduler.advance(2s);  // no double tap across cases
    }
}

TEST(DesktopTabFrame, TapsNeverToggleWithoutShowMaximize) {
    DesktopTab::Options options;
    options.showMaximize = false;
    Frame f(DesktopTabType::cm, options);
    f.controller.add(tab("A"));
    // The taps are 10 ms apart, close enough to pair if the option did not prevent it.
    for (int i = 0; i < 3; ++i) {
        f.frame->onBarTap();
        f.scheduler.advance(10ms);
    }
    f.e.run();
    EXPECT_EQ(std::count(f.wm().calls.begin(), f.wm().calls.end(), "maximize"), 0);
}

TEST(DesktopTabFrame, AddingOneTabAppendsOnePageAndKeepsTheOthers) {
    Frame f(DesktopTabType::remoteScreen);
    auto* first = new QWidget;
    f.controller.add(tab("A", {}, first));
    // Read after the first tab, so that any rebuild done for that one is not counted. Later adds
    // must leave the number unchanged, while a removal raises it by one.
    const int made = f.frame->pageListRebuilds();
    f.controller.add(tab("B", {}, new QWidget));
    f.controller.add(tab("C", {}, new QWidget));
    EXPECT_EQ(f.frame->pageListRebuilds(), made);
    ASSERT_EQ(f.frame->pageList().size(), 3u);
    EXPECT_EQ(f.frame->pageList()[0], first);
    f.controller.remove(1);
    EXPECT_EQ(f.frame->pageListRebuilds(), made + 1);
    EXPECT_EQ(f.frame->pageList().size(), 2u);
}

TEST(DesktopTabFrame, WheelOverAStripThatFitsDoesNotScroll) {
    Frame f(DesktopTabType::remoteScreen);
    f.frame->resize(800, 200);
    f.controller.add(tab("A"));
    // One tab fits easily in 800 px, so the scroll range is empty. The 60 ms give a scroll that
    // runs over time the chance to show.
    f.frame->onStripWheel(40);
    f.scheduler.advance(60ms);
    EXPECT_EQ(f.frame->strip()->horizontalScrollBar()->value(), 0);
}

TEST(DesktopTabFrame, SessionFrameWithTwoTabsAndNarrowWithTheDropDown) {
    // QPixmap::save does not create directories and returns false when the target's is missing.
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
        DesktopTab::Options options;
        options.selectedBorderColor = QColor::fromRgba(0xFF0071FF);
        Frame f(DesktopTabType::remoteScreen, options);
        auto* page = new QLabel("remote page");
        page->setAlignment(Qt::AlignCenter);
        f.controller.add(tab("123456789@peer-123456789", {}, page));
        f.controller.add(tab("222333444@peer-222333444", {}, new QLabel("second")));
        MyTheme::apply(f.frame.get(), mode);
        f.frame->resize(900, 160);
        f.frame->show();
        // Two queues are drained in turn: the scheduler for engine work and processEvents for Qt's
        // layout and show events. The 150 ms let delayed visibility updates run before the
        // screenshot and the checks.
        f.e.run();
        QApplication::processEvents();
        f.scheduler.advance(150ms);
        QApplication::processEvents();
        const char* name = mode == ThemeMode::dark ? "dark" : "light";
        EXPECT_TRUE(f.frame->grab().save(QString(KESTROVA_SCREENSHOT_DIR "/session-two-tabs-%1.png").arg(name)));
        EXPECT_TRUE(f.frame->invisibleTabKeys().empty());
        // The frame is on screen in this test, so plain isVisible() is meaningful.
        EXPECT_FALSE(f.frame->panel()->dropDown()->isVisible());
        // Narrow: the second tab falls out of view and the drop-down lists it.
        f.frame->resize(330, 160);
        QApplication::processEvents();
        f.scheduler.advance(150ms);
        QApplication::processEvents();
        EXPECT_EQ(f.frame->invisibleTabKeys(), std::vector<std::string>{"222333444@peer-222333444"});
        EXPECT_TRUE(f.frame->panel()->dropDown()->isVisible());
        EXPECT_TRUE(f.frame->grab().save(QString(KESTROVA_SCREENSHOT_DIR "/session-narrow-%1.png").arg(name)));
    }
}

}  // namespace
}  // namespace app
