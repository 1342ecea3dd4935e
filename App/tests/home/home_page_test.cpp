// The home page, its connection page and status line as widgets, over a fake
// core and virtual time.

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "common/format_id.h"
#include "common/theme_style.h"
#include "common/state_global.h"
#include "common/widgets/autocomplete.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/online_status.h"
#include "home_fixture.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(Home, TheThreeBuildVariants) {
    {
        auto page = home();
        EXPECT_EQ(page->leftPane()->width(), 200);
        EXPECT_TRUE(page->rightPane());
        EXPECT_TRUE(page->idField());
        EXPECT_TRUE(page->passwordField());
        EXPECT_FALSE(page->statusLine());
        EXPECT_FALSE(page->findChild<QWidget*>("settingsGear"));
        EXPECT_EQ(page->findChild<QLabel*>("deskTip")->text(), "desk_tip");
    }
    core->incomingOnly = true;
    {
        auto page = home();
        EXPECT_EQ(page->leftPane()->width(), 280);
        EXPECT_FALSE(page->rightPane());
        ASSERT_TRUE(page->statusLine());
        EXPECT_FALSE(page->statusLine()->fixedHeight());
    }
    core->incomingOnly = false;
    core->outgoingOnly = true;
    {
        auto page = home();
        EXPECT_FALSE(page->idField());
        EXPECT_FALSE(page->passwordField());
        EXPECT_FALSE(page->findChild<QLabel*>("yourDesktop"));
        EXPECT_FALSE(page->findChild<QWidget*>("presetPasswordWarning"));
        EXPECT_EQ(page->findChild<QLabel*>("deskTip")->text(), "outgoing_only_desk_tip");
        EXPECT_TRUE(page->findChild<QWidget*>("settingsGear"));
        EXPECT_TRUE(page->rightPane());
    }
    core->outgoingOnly = false;
    core->customClient = true;
    EXPECT_TRUE(home()->findChild<QWidget*>("poweredBy"));
    core->buildin["hide-powered-by-me"] = "Y";
    EXPECT_FALSE(home()->findChild<QWidget*>("poweredBy"));
}

TEST_F(Home, IncomingOnlyWindowTakesTheMeasuredPanePlusTheFrame) {
    core->incomingOnly = true;
    auto page = home();
    clock().advance(10ms);
    const QSize measured = incomingOnlyHomeSize(*engine.context);
    EXPECT_EQ(measured.width(), 280);
    EXPECT_NE(measured, QSize(280, 300));
    EXPECT_EQ(incomingOnlyWindowSize(measured), measured + QSize(2, 38));
    // An unchanged measurement leaves the size alone.
    page->updateWindowSize();
    EXPECT_EQ(incomingOnlyHomeSize(*engine.context), measured);
}

TEST_F(Home, IdBoardCopiesTheGroupedId) {
    auto page = home();
    EXPECT_EQ(page->idField()->text(), "123 456 789");
    QTest::mouseDClick(page->idField(), Qt::LeftButton);
    EXPECT_EQ(engine.process->clipboard.text(), "123 456 789");
}

TEST_F(Home, PasswordBoardFollowsTheApprovalModeAndVerificationMethod) {
    struct Case {
        const char* approve;
        const char* method;
        bool disableSettings;
        bool refresh, copies, edit;
    } cases[] = {
        {"", "use-both-passwords", false, true, true, true},
        {"click", "use-both-passwords", false, false, false, true},
        {"", "use-permanent-password", false, false, false, true},
        {"", "use-temporary-password", true, true, true, false},
    };
    for (const auto& c : cases) {
        core->disableSettings = c.disableSettings;
        model.approveMode = c.approve;
        model.storedVerificationMethod = c.method;
        auto page = home();
        engine.process->clipboard.set_text("before");
        EXPECT_EQ(page->refreshButton()->isVisible(), c.refresh) << c.approve << c.method;
        EXPECT_EQ(page->editButton() != nullptr, c.edit) << c.approve << c.method;
        EXPECT_TRUE(page->findChild<QWidget*>("moreButton"));
        QTest::mouseDClick(page->passwordField(), Qt::LeftButton);
        EXPECT_EQ(engine.process->clipboard.text(), c.copies ? "a1b2c3" : "before") << c.approve << c.method;
        if (c.refresh) {
            QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
            EXPECT_EQ(core->count("main_update_temporary_password"), 1u);
            core->calls.clear();
        }
    }
    // The board follows the model's notification.
    auto page = home();
    model.passwordText = "zz9988";
    model.notify();
    EXPECT_EQ(page->passwordField()->text(), "zz9988");
}

TEST_F(Home, TickMirrorsErrorStoppedServiceAndGrantedPermissions) {
    auto page = home();
    auto& tick = page->tick();
    EXPECT_EQ(core->count("main_get_error"), 1u);  // at once
    EXPECT_EQ(engine.context->registry().find<ui_engine::Observable<bool>>("stop-service"), tick.serviceStopped);
    const int before = page->rebuilds();

    core->error = std::string("core is sad");
    core->options["stop-service"] = "Y";
    clock().advance(1s);
    EXPECT_EQ(tick.coreError, "core is sad");
    EXPECT_TRUE(tick.serviceStopped->get());
    EXPECT_EQ(page->rebuilds(), before + 2);
    clock().advance(1s);
    EXPECT_EQ(page->rebuilds(), before + 2);  // nothing changed, nothing rebuilt

    // A permission costs a call only while the user was sent to grant it.
    core->calls.clear();
    clock().advance(1s);
    EXPECT_EQ(core->count("permission accessibility"), 0u);
    tick.awaitAccessibility = true;
    core->permissions["accessibility"] = false;
    clock().advance(1s);
    EXPECT_TRUE(tick.awaitAccessibility);
    core->permissions["accessibility"] = true;
    clock().advance(1s);
    EXPECT_FALSE(tick.awaitAccessibility);
    EXPECT_EQ(page->rebuilds(), before + 3);

    // A failing call ends the run early; the next runs as usual.
    core->calls.clear();
    core->error = std::unexpected(std::string("no core"));
    clock().advance(1s);
    EXPECT_EQ(core->count("main_get_option stop-service"), 0u);
    core->error = std::string();
    clock().advance(1s);
    EXPECT_EQ(core->count("main_get_option stop-service"), 1u);

    // Gone with the page: no tick, no registration.
    page.reset();
    core->calls.clear();
    clock().advance(3s);
    EXPECT_EQ(core->count("main_get_error"), 0u);
    EXPECT_FALSE(engine.context->registry().find<ui_engine::Observable<bool>>("stop-service"));
}

TEST_F(Home, StatusLineFollowsTheStoppedServiceAndThePoll) {
    auto page = home(true);
    auto* status = page->rightPane()->findChild<OnlineStatusWidget*>();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->look().textKey, "Ready");
    EXPECT_TRUE(status->look().serverHint);
    EXPECT_EQ(engine.context->stateGlobal().svcStatus.get(), SvcStatus::ready);
    core->options["stop-service"] = "Y";
    clock().advance(1s);
    EXPECT_EQ(status->look().textKey, "Service is not running");
    EXPECT_EQ(status->look().dot.rgba(), kStatusOrange);
    EXPECT_TRUE(status->findChild<QWidget*>("startService")->isVisible());
    EXPECT_FALSE(status->findChild<QWidget*>("serverHint")->isVisible());

    // A reply that cannot be read is logged; what was shown stays and the next poll runs.
    core->options["stop-service"] = "";
    core->connectStatus = R"({"status_num":0,"video_conn_count":4})";
    clock().advance(1s);
    EXPECT_EQ(engine.context->stateGlobal().svcStatus.get(), SvcStatus::connecting);
    EXPECT_EQ(engine.context->stateGlobal().videoConnCount.get(), 4);
    core->connectStatus = "<html>";
    clock().advance(1s);
    EXPECT_EQ(engine.context->stateGlobal().svcStatus.get(), SvcStatus::connecting);
    EXPECT_EQ(engine.context->stateGlobal().videoConnCount.get(), 4);
    core->connectStatus = R"({"status_num":1})";
    clock().advance(1s);
    EXPECT_EQ(status->look().textKey, "Ready");
    core->usingPublicServer = false;
    clock().advance(1s);
    EXPECT_FALSE(status->look().serverHint);

    // The pricing page opens from the hint.
    status->onUsePublicServerGuide();
    EXPECT_FALSE(engine.process->urlLauncher.opened.empty());
}

TEST_F(Home, ASlowCoreDoesNotPileUpPolls) {
    core->statusDelay = 2500ms;
    auto page = home(true);
    clock().advance(10s);
    // One poll at a time: 10 s of 2.5 s replies hold at most five polls, not eleven.
    EXPECT_LE(core->count("main_get_connect_status"), 5u);
    EXPECT_GE(core->count("main_get_connect_status"), 3u);
    page.reset();
    core->calls.clear();
    clock().advance(5s);
    EXPECT_EQ(core->count("main_get_connect_status"), 0u);  // the poll ends with its line
}

TEST_F(Home, ConnectionPageTypesRegroupsAndConnects) {
    core->lastRemoteId = "987654321";
    ConnectionPage page(*engine.context, pageOptions());
    page.resize(700, 500);
    page.show();
    engine.run();
    EXPECT_EQ(page.idField()->text(), "987 654 321");  // the last remote ID at start
    // The title's help icon shows its tip after 300 ms.
    ASSERT_TRUE(page.findChild<QWidget*>("idInputHelp"));
    EXPECT_EQ(toolTipDelayFor(page.findChild<QWidget*>("idInputHelp")), 300ms);
    EXPECT_EQ(engine.context->registry().find<common::IDTextEditingController>(), page.idController());

    page.idField()->setFocus();
    page.idField()->clear();
    QTest::keyClicks(page.idField(), "1234567890");
    EXPECT_EQ(page.idField()->text(), "1 234 567 890");
    EXPECT_EQ(page.idController()->text(), "1 234 567 890");
    QTest::keyClick(page.idField(), Qt::Key_Return);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].id, "1234567890");
    EXPECT_EQ(connected[0].loginMethod, "");

    // A connection started elsewhere shows its ID in the field.
    engine.context->registry().find<common::IDTextEditingController>()->setId("111222333");
    EXPECT_EQ(page.idField()->text(), "111 222 333");
}

TEST_F(Home, SuggestionsPlaceholderThenPeersThenChoice) {
    ConnectionPage page(*engine.context, pageOptions());
    page.resize(700, 500);
    page.show();
    engine.run();
    // Nothing loaded: one empty placeholder stands for the list.
    QTest::keyClicks(page.idField(), "12");
    ASSERT_EQ(page.suggestions().size(), 1u);
    EXPECT_TRUE(page.suggestions()[0].id.empty());

    QApplication::setActiveWindow(&page);
    page.idField()->setFocus();
    engine.run();
    EXPECT_TRUE(page.peersLoader().isPeersLoaded);  // the first focus loads
    Peer a;
    a.id = "123456789";
    a.hostname = "Studio-Mac";
    Peer b;
    b.id = "555000111";
    b.username = "grace";
    page.peersLoader().peers = {a, b};
    page.idField()->clear();
    QTest::keyClicks(page.idField(), "stud");
    ASSERT_EQ(page.suggestions().size(), 1u);
    ASSERT_TRUE(page.suggestionPanel());
    EXPECT_TRUE(page.suggestionPanel()->isVisible());
    EXPECT_EQ(page.suggestionPanel()->height(), 52);
    EXPECT_LE(page.suggestionPanel()->width(), kSuggestionPanelMaxWidth);
    QApplication::processEvents();
    auto* scroll = page.suggestionPanel()->findChild<QScrollArea*>();
    auto* tile = page.suggestionPanel()->findChild<AutocompletePeerTile*>();
    ASSERT_TRUE(scroll && tile);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "one suggestion needs no scroll bar";
    EXPECT_LE(tile->mapTo(scroll->viewport(), QPoint(0, 42)).y(), scroll->viewport()->height()) << "the tile is whole";
    // The online state of exactly the suggestions is asked for, 300 ms later.
    clock().advance(300ms);
    EXPECT_EQ(core->count("query_onlines 123456789"), 1u);
    // Return submits the field: it connects to the text as typed, also with
    // the panel open and a suggestion highlighted (arrow keys move it only).
    page.idField()->clear();
    QTest::keyClicks(page.idField(), "12");
    ASSERT_EQ(page.suggestions().size(), 1u);
    EXPECT_TRUE(page.suggestionPanel()->isVisible());
    QTest::keyClick(page.idField(), Qt::Key_Down);
    QTest::keyClick(page.idField(), Qt::Key_Return);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].id, "12");
    EXPECT_EQ(page.idField()->text(), "12");
    EXPECT_FALSE(page.suggestionPanel()->isVisible());
    // A click on a tile takes its peer into the field.
    QTest::keyClicks(page.idField(), "3");
    tile = page.suggestionPanel()->findChild<AutocompletePeerTile*>();
    ASSERT_TRUE(tile);
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(page.idController()->text(), "123 456 789");
    EXPECT_FALSE(page.suggestionPanel()->isVisible());
    EXPECT_EQ(connected.size(), 1u);
}

TEST_F(Home, KindsMenuConnectsWithItsKindAndRequestApproval) {
    ConnectionPage page(*engine.context, pageOptions());
    page.resize(700, 500);
    page.show();
    engine.run();
    page.idController()->setId("123456789");
    page.openKindsMenu(page.mapToGlobal(QPoint(600, 120)));
    EXPECT_TRUE(page.kindsMenuOpen());
    auto* route = page.window()->findChild<PopupMenuRoute*>();
    if (!route) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* r = qobject_cast<PopupMenuRoute*>(w)) route = r;
    }
    ASSERT_TRUE(route);
    ASSERT_GE(route->items().size(), 6u);
    auto buttons = route->items()[0]->findChildren<FlatTextButton*>();
    ASSERT_FALSE(buttons.empty());
    ASSERT_TRUE(buttons.back()->click());  // "Transfer file"
    engine.run();
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_TRUE(connected[0].fileTransfer);
    EXPECT_EQ(connected[0].id, "123456789");
    EXPECT_FALSE(page.kindsMenuOpen());
}

// The menu opened by the arrow at the window's right edge is moved left as a
// whole: its frame and every row lie inside the window, none cut short.
TEST_F(Home, KindsMenuAtTheRightEdgeLiesWholeInsideTheWindow) {
    ConnectionPage page(*engine.context, pageOptions());
    page.resize(700, 500);
    page.show();
    engine.run();
    page.openKindsMenu(page.mapToGlobal(QPoint(page.width() - 20, 120)));
    PopupMenuRoute* route = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* r = qobject_cast<PopupMenuRoute*>(w); r && r->isVisible()) route = r;
    ASSERT_TRUE(route);
    engine.run();
    const QRect window(page.window()->mapToGlobal(QPoint(0, 0)), page.window()->size());
    const QRect menu(route->mapToGlobal(QPoint(0, 0)), route->size());
    EXPECT_TRUE(window.contains(menu)) << "menu " << menu.x() << "," << menu.y() << " " << menu.width() << "x"
                                       << menu.height() << " window right " << window.right();
    EXPECT_GE(route->width(), route->sizeHint().width());
    EXPECT_GE(route->width(), route->minimumSizeHint().width());
    for (PopupMenuEntry* item : route->items()) {
        for (QWidget* part : item->findChildren<QWidget*>()) {
            if (!part->isVisible()) continue;
            const QRect inMenu(part->mapTo(route, QPoint(0, 0)), part->size());
            EXPECT_TRUE(route->rect().contains(inMenu)) << part->metaObject()->className() << " at " << inMenu.x()
                                                        << " width " << inMenu.width() << " in " << route->width();
            EXPECT_GE(part->width(), part->minimumSizeHint().width()) << part->metaObject()->className();
        }
    }
    route->closeWith(std::nullopt);
}

}  // namespace
}  // namespace app::testing
