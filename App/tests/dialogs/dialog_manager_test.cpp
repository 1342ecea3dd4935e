#include "common/dialog_manager.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/widgets/custom_alert_dialog.h"
#include "fake_dialog_core.h"

namespace app {
namespace {

using testing::DialogEngine;

// A builder whose dialog is a plain frame with one label; it hands its close
// function out so the test can close it.
struct Probe {
    OverlayDialogManager::CloseFn<int> close;
    int builds = 0;
    OverlayDialogManager::Builder<int> builder() {
        return [this](auto, OverlayDialogManager::CloseFn<int> c, QWidget*) -> QWidget* {
            close = c;
            ++builds;
            CustomAlertDialog::Options o;
            o.title = "Probe";
            o.content = new QLabel("content");
            return new CustomAlertDialog(std::move(o));
        };
    }
};

TEST(OverlayDialogManager, ShowAnswersTheCloseValueAndDialogsLiveInsideTheirHost) {
    DialogEngine d;
    OverlayDialogManager m(d.context());
    QWidget page(d.window.get());
    page.setGeometry(100, 50, 400, 300);
    page.show();
    m.setOverlayState(OverlayKeyState(&page));
    Probe p;
    auto result = ui_engine::spawn(m.show<int>(p.builder()));
    ASSERT_EQ(m.tags(), std::vector<std::string>{"0"});
    QWidget* overlay = m.overlayOf("0");
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), &page);  // inside the page, never a window of its own
    EXPECT_FALSE(m.dialogOf("0")->isWindow());
    EXPECT_EQ(overlay->geometry(), page.rect());
    p.close(7);
    d.run();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, std::optional<int>(7));
    EXPECT_FALSE(m.existing("0"));
    p.close(8);  // a second completion has no effect
    d.run();
    EXPECT_EQ(**result, std::optional<int>(7));
}

TEST(OverlayDialogManager, WithoutAnOverlayTheTaskFailsWithTheErrorText) {
    DialogEngine d;
    d.context().rootWidget = nullptr;
    OverlayDialogManager m(d.context());
    Probe p;
    std::string error;
    auto run = [](OverlayDialogManager& m, Probe& p, std::string& error) -> QCoro::Task<> {
        try {
            co_await m.show<int>(p.builder());
        } catch (const OverlayDialogError& e) {
            error = e.what();
        }
    };
    ui_engine::spawn(run(m, p, error));
    d.run();
    EXPECT_EQ(error, kNoOverlayError);
    EXPECT_EQ(p.builds, 0);
    EXPECT_TRUE(d.e.logHas(kNoOverlayError));
}

// A second dialog under a tag in use takes the tag over: the older one stays
// on screen, open, and answers its own close; the tag (existing, dismissByTag,
// dismissAll) reaches only the newer one, and the older one's late close
// leaves the newer one alone. (This once asserted that the older one was
// closed, so a second box of a session replaced the first.)
TEST(OverlayDialogManager, ATagTakenOverLeavesTheOlderDialogOnScreenUnreachableByTag) {
    DialogEngine d;
    OverlayDialogManager m(d.context());
    Probe first, second, third;
    auto r1 = ui_engine::spawn(m.show<int>(first.builder(), std::string("t")));
    QPointer<QWidget> firstOverlay = m.overlayOf("t");
    auto r2 = ui_engine::spawn(m.show<int>(second.builder(), std::string("t")));
    d.run();
    EXPECT_FALSE(r1->has_value());  // still open
    ASSERT_TRUE(firstOverlay);
    EXPECT_TRUE(firstOverlay->isVisible());
    ASSERT_EQ(m.tags(), std::vector<std::string>{"t"});
    EXPECT_NE(m.overlayOf("t"), firstOverlay.data());
    m.dismissByTag("t");  // the newer one only
    d.run();
    EXPECT_EQ(**r2, std::nullopt);
    EXPECT_TRUE(firstOverlay && firstOverlay->isVisible());
    EXPECT_FALSE(r1->has_value());

    auto r3 = ui_engine::spawn(m.show<int>(third.builder(), std::string("t")));
    first.close(1);  // late close of the older dialog
    d.run();
    ASSERT_TRUE(r1->has_value());
    EXPECT_EQ(**r1, std::optional<int>(1));
    EXPECT_TRUE(!firstOverlay || !firstOverlay->isVisible());
    EXPECT_TRUE(m.existing("t"));
    EXPECT_TRUE(backInterceptors(d.context())->contains("t"));
    m.dismissAll();
    d.run();
    EXPECT_EQ(**r3, std::nullopt);
    EXPECT_FALSE(backInterceptors(d.context())->contains("t"));
}

// The older dialog of a taken tag still goes with its manager, answering nothing.
TEST(OverlayDialogManager, ADialogWhoseTagWasTakenEndsWithItsManager) {
    DialogEngine d;
    auto m = std::make_unique<OverlayDialogManager>(d.context());
    Probe first, second;
    auto r1 = ui_engine::spawn(m->show<int>(first.builder(), std::string("t")));
    QPointer<QWidget> firstOverlay = m->overlayOf("t");
    auto r2 = ui_engine::spawn(m->show<int>(second.builder(), std::string("t")));
    m.reset();
    d.run();
    ASSERT_TRUE(r1->has_value());
    EXPECT_EQ(**r1, std::nullopt);
    ASSERT_TRUE(r2->has_value());
    EXPECT_TRUE(!firstOverlay || !firstOverlay->isVisible());
}

TEST(OverlayDialogManager, TwoLoadingBoxesHaveTheirOwnTagsAndCancelRunsAfterDismissAll) {
    DialogEngine d;
    OverlayDialogManager m(d.context());
    int cancels = 0;
    std::string a = m.showLoading("Connecting...", [&] {
        EXPECT_TRUE(m.tags().empty());
        ++cancels;
    });
    std::string b = m.showLoading("Waiting");
    EXPECT_NE(a, b);
    m.dismissByTag(a);
    EXPECT_EQ(m.tags(), std::vector<std::string>{b});
    auto* label = m.dialogOf(b)->findChild<QLabel*>("loadingText");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "<Waiting>");
    std::string c = m.showLoading("Logging in...", [&] { ++cancels; });
    auto* cancel = m.dialogOf(c)->findChild<QPushButton*>("dialogButton:Cancel");
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_TRUE(m.tags().empty());
    EXPECT_EQ(cancels, 1);
}

TEST(OverlayDialogManager, BackIsConsumedByAnOpenDialogAndClosesItOnlyWithBackDismiss) {
    DialogEngine d;
    OverlayDialogManager m(d.context());
    Probe keep, leave;
    auto r1 = ui_engine::spawn(m.show<int>(keep.builder(), std::string("keep")));
    EXPECT_TRUE(m.handleBack());
    EXPECT_TRUE(m.existing("keep"));
    auto r2 = ui_engine::spawn(m.show<int>(leave.builder(), std::string("leave"), false, /*backDismiss=*/true));
    EXPECT_TRUE(m.handleBack());  // the newest dialog sees it first
    d.run();
    EXPECT_FALSE(m.existing("leave"));
    EXPECT_EQ(**r2, std::nullopt);
    EXPECT_TRUE(m.existing("keep"));
    m.dismissAll();
    EXPECT_FALSE(m.handleBack());  // nothing open: the page gets it
    m.dismissByTag("stale");       // a tag not open only drops an interceptor of that name
}

TEST(OverlayDialogManager, MaskReleaseDismissesOnlyWhenAskedAndNeverForAReleaseInsideTheDialog) {
    DialogEngine d;
    OverlayDialogManager m(d.context());
    Probe p, q;
    auto r = ui_engine::spawn(m.show<int>(p.builder(), std::string("a"), /*clickMaskDismiss=*/true));
    QWidget* overlay = m.overlayOf("a");
    QWidget* dialog = m.dialogOf("a");
    QTest::mouseClick(overlay, Qt::LeftButton, {}, dialog->geometry().center());
    EXPECT_TRUE(m.existing("a"));
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
    d.run();
    EXPECT_FALSE(m.existing("a"));
    EXPECT_EQ(**r, std::nullopt);
    ui_engine::spawn(m.show<int>(q.builder(), std::string("b")));
    QTest::mouseClick(m.overlayOf("b"), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(m.existing("b"));
}

TEST(OverlayDialogManager, MobileActionsVisibilityFollowsTheUiOption) {
    DialogEngine d;
    OverlayDialogManager m(d.context());
    EXPECT_TRUE(m.mobileActionsOverlayVisible().get());
    d.dialogs->uiOptions["showMobileActions"] = "N";
    m.loadMobileActionsOverlayVisible();
    EXPECT_FALSE(m.mobileActionsOverlayVisible().get());
    m.setMobileActionsOverlayVisible(true);
    d.run();
    EXPECT_EQ(d.dialogs->uiOptions["showMobileActions"], "Y");
    m.setMobileActionsOverlayVisible(false, /*store=*/false);
    EXPECT_EQ(d.dialogs->uiOptions["showMobileActions"], "Y");
    m.hideMobileActionsOverlay();  // no entry of its own: nothing
    EXPECT_FALSE(d.dialogs->called("set_local_ui_option showMobileActions=N"));
}

}  // namespace
}  // namespace app
