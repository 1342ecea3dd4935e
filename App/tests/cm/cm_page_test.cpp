/*
 * Checks the parts that make up the connection manager's window at two levels. Plain functions
 * turn a width, a client or a log record into a layout, an avatar source, a list of toggles or the
 * texts of a row, and are checked through tables of cases. Widgets are built for real from a
 * TestEngine's context, looked up by object name or text, and judged by their fonts, palettes,
 * style sheets and painted pixels. After a change of theme or table the pending Qt events have to
 * run before the widgets are read again.
 */
#include <QFrame>
#include <QLabel>
#include <QCoreApplication>
#include "common/theme.h"
#include <gtest/gtest.h>

#include "desktop/pages/cm_control_panel.h"
#include "desktop/pages/cm_file_log_page.h"
#include "desktop/pages/server_page.h"
#include "fake_cm.h"
#include "fake_frame_core.h"
#include "reused_after_free.h"

namespace app::testing {
namespace {

// At 700 the card takes 300 and the side page 400. Extra width goes to the side page, 760 giving
// 300 + 460, while at 690 the page keeps its 400 and the card shrinks to 290. At 280 there is a
// card alone, and at 200 the card is still reported as 300, wider than the window.
TEST(CmPageLayout, CardAndSidePageWidths) {
    struct Case {
        int width, card, side;
    } cases[] = {{300, 300, 0}, {700, 300, 400}, {690, 290, 400}, {280, 280, 0}, {760, 300, 460}, {200, 300, 0}};
    for (const auto& c : cases) {
        const CmPageLayout l = cmPageLayout(c.width);
        EXPECT_EQ(l.cardWidth, c.card) << c.width;
        EXPECT_EQ(l.sidePageWidth, c.side) << c.width;
    }
}

TEST(CmPageLayout, TheTabFrameUnderlinesTheSelectedTabInTheAccentBlue) {
    const DesktopTab::Options o = cmTabFrameOptions();
    // Asserted before it is dereferenced, since the colour is optional.
    ASSERT_TRUE(o.selectedBorderColor);
    // Qt packs the value as alpha, red, green, blue, so the leading FF means opaque.
    EXPECT_EQ(o.selectedBorderColor->rgba(), 0xFF0071FFu);
    EXPECT_FALSE(o.showMaximize);
    EXPECT_EQ(o.maxLabelWidth, 100);
    EXPECT_EQ(o.tabTooltipDelay, std::chrono::seconds(1));
    ASSERT_TRUE(o.tabTooltip);
    EXPECT_EQ(o.tabTooltip("7"), "7");
}

// The address comes from the peer, so it is left alone until the client is authorized, and then
// only https passes. A picture carried inside the data URL needs no request and is shown before
// that.
TEST(CmHeader, AvatarAddressIsFetchedOnlyOverHttpsAfterAcceptance) {
    const std::string inlinePicture = "data:image/png;base64,iVBORw0KGgo=";
    // 1,433,600 base64 characters stand for 1,075,200 bytes. A picture of this size is dropped
    // even for an authorized client.
    const std::string huge = "data:image/png;base64," + std::string(1400 * 1024, 'A');
    struct Case {
        std::string avatar;
        bool authorized;
        std::string inlineShown, fetched;
    } cases[] = {
        {"https://peer.example/a.png", false, "", ""},
        {"https://peer.example/a.png", true, "", "https://peer.example/a.png"},
        {"http://peer.example/a.png", true, "", ""},
        {"file:///etc/passwd", true, "", ""},
        {inlinePicture, false, inlinePicture, ""},
        {huge, true, "", ""},
    };
    for (const auto& c : cases) {
        auto client = *Client::fromJsonText(clientJson(1, "p", c.authorized));
        client->avatar = c.avatar;
        const AvatarSource s = avatarSource(*client);
        // The message is cut to 40 characters, or a failure of the huge case would print more than
        // a megabyte.
        EXPECT_EQ(s.inlinePicture, c.inlineShown) << c.avatar.substr(0, 40);
        EXPECT_EQ(s.address, c.fetched) << c.avatar.substr(0, 40) << " authorized " << c.authorized;
    }
}

TEST(PrivilegeBoard, TogglesByKind) {
    auto remote = *Client::fromJsonText(clientJson(1, "p", true));
    auto camera = *Client::fromJsonText(clientJson(2, "p", true, R"({"is_view_camera":true})"));
    EXPECT_EQ(permissionToggles(*remote, false).size(), 6u);
    // The flag adds one toggle for an ordinary client. The camera client below gets only two with
    // the same flag set.
    EXPECT_EQ(permissionToggles(*remote, true).size(), 7u);
    auto cam = permissionToggles(*camera, true);
    ASSERT_EQ(cam.size(), 2u);
    // Checked by position, so the order of the toggles is part of the result.
    EXPECT_EQ(cam[0].name, "audio");
    EXPECT_EQ(cam[1].name, "recording");
}

// The board's title "Permissions" is bold at 16 px, whatever the screen's
// resolution makes of a point.
TEST(PrivilegeBoard, TheTitleIsBoldAt16Px) {
    TestEngine engine;
    CmFixture fixture;
    ServerModel model(fixture.services);
    QWidget parent;
    auto client = *Client::fromJsonText(clientJson(1, "p", true));
    QWidget* board = makePrivilegeBoard(*engine.context, model, client, &parent);
    QLabel* title = labelWithText(board, "Permissions");
    ASSERT_NE(title, nullptr);
    // The board is never shown here, and Qt resolves a style sheet's font only on polishing.
    // Without this call the label could still report its default font.
    title->ensurePolished();
    // This would be -1 if the font had been set in points.
    EXPECT_EQ(title->font().pixelSize(), 16);
    EXPECT_TRUE(title->font().bold());
}

TEST(FileLog, ThePageOutlivesItsModel) {
    TestEngine engine;
    QWidget parent;
    ReusedAfterFree<CmFileModel> model(engine.process->scheduler);
    makeCmFileLogPage(*engine.context, model.get(), &parent);
    model.get().currentJobTable.set(std::make_shared<ui_engine::ObservableList<CmFileLog>>());
    // The page belongs to the parent, which lives until the end of the scope. It is therefore
    // destroyed after the model and must not reach into it on the way out.
    model.free();
}

// The cards in the theme's card colour (not the page's white in the light
// theme), each action's picture, the bar with its percentage, and the empty
// card's tinted picture and larger text; a theme change paints them anew.
TEST(FileLog, CardsIconsAndTheBarFollowTheTheme) {
    TestEngine engine;
    QWidget window;
    window.resize(400, 490);
    MyTheme::apply(&window, ThemeMode::light);
    CmFileModel model(engine.process->scheduler);
    auto* page = makeCmFileLogPage(*engine.context, model, &window);
    page->resize(400, 490);
    window.show();
    // Looked up on each use instead of being kept, as a stored pointer would dangle if the page
    // replaced the label.
    auto empty = [&] { return page->findChild<QLabel*>("fileLogEmpty"); };
    ASSERT_NE(empty(), nullptr);
    EXPECT_EQ(empty()->palette().color(QPalette::WindowText), MyTheme::lightData().tabLabel);
    EXPECT_NEAR(empty()->font().pointSizeF(), page->font().pointSizeF() * 1.2, 0.01);
    auto* picture = page->findChild<QLabel*>("fileLogEmptyPicture");
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap().isNull());

    auto table = std::make_shared<ui_engine::ObservableList<CmFileLog>>();
    // The only row in progress, and so the one that supplies the progress bar: 1 of 3 bytes is a
    // third.
    table->push_back(CmFileLog{1, JobState::inProgress, CmFileAction::remoteToLocal, "/a", 3, 1, 2048, ""});
    table->push_back(CmFileLog{2, JobState::done, CmFileAction::localToRemote, "/b", 5, 5, 0, ""});
    table->push_back(CmFileLog{3, JobState::done, CmFileAction::remove, "/c", 0, 0, 0, ""});
    table->push_back(CmFileLog{4, JobState::done, CmFileAction::createDir, "/d", 0, 0, 0, ""});
    table->push_back(CmFileLog{0, JobState::done, CmFileAction::rename, "/e -> f", 0, 0, 0, ""});
    table->push_back(CmFileLog{5, JobState::none, CmFileAction::none, "/g", 0, 0, 0, ""});
    model.currentJobTable.set(table);
    QCoreApplication::processEvents();
    auto cards = [&] { return page->findChildren<QFrame*>("fileLogCard"); };
    ASSERT_EQ(cards().size(), 6);
    // The style sheet holds the colour as text, so the theme's colour is compared in its form with
    // the alpha first.
    for (auto* c : cards()) EXPECT_TRUE(c->styleSheet().contains(MyTheme::lightData().card.name(QColor::HexArgb))) << c->styleSheet().toStdString();
    const auto icons = page->findChildren<QLabel*>("fileLogActionIcon");
    ASSERT_EQ(icons.size(), 5);  // none has no picture
    for (auto* i : icons) EXPECT_FALSE(i->pixmap().isNull());
    // Send and Receive are the same arrow, turned by half a turn.
    EXPECT_NE(icons[0]->pixmap().toImage(), icons[1]->pixmap().toImage());
    // Mirroring along both axes is the same as a turn of 180 degrees.
    EXPECT_EQ(icons[0]->pixmap().toImage().mirrored(true, true), icons[1]->pixmap().toImage());
    auto* bar = page->findChild<QWidget*>("fileLogProgress");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), 30);
    // The bar is painted into an image and sampled at y 15, the middle of its 30 pixels. x 4 lies
    // in the filled third, and 16 pixels from the right edge lies in the part not yet done.
    const QImage shot = bar->grab().toImage();
    EXPECT_EQ(shot.pixelColor(4, 15).rgb(), QColor::fromRgba(0xFF0071FF).rgb());  // done: a third
    EXPECT_EQ(shot.pixelColor(bar->width() - 16, 15).rgb(), MyTheme::lightData().hover.rgb());

    MyTheme::apply(&window, ThemeMode::dark);
    QCoreApplication::processEvents();
    ASSERT_EQ(cards().size(), 6);
    for (auto* c : cards()) EXPECT_TRUE(c->styleSheet().contains(MyTheme::darkData().card.name(QColor::HexArgb)));
    // Fetched again, because the theme change may have replaced the bar found earlier.
    auto* darkBar = page->findChild<QWidget*>("fileLogProgress");
    ASSERT_NE(darkBar, nullptr);
    EXPECT_EQ(darkBar->grab().toImage().pixelColor(darkBar->width() - 16, 15).rgb(), MyTheme::darkData().hover.rgb());
}

// The labels run opposite to the action names: remoteToLocal reads "Send" and localToRemote reads
// "Receive". Only a row in progress has a speed and a percentage, 1 of 3 being cut to 33. A total
// of 0 gives no text, and the finished delete, create and rename rows show no status, unlike the
// transfers.
TEST(FileLog, RowsShowWhatTheStateAllows) {
    struct Case {
        CmFileLog log;
        FileLogRow want;
    } cases[] = {
        {{1, JobState::inProgress, CmFileAction::remoteToLocal, "/a", 3, 1, 2048, ""},
         {"Send", "Total 3.00 B", "Speed 2.00 KB/s", "", 33}},
        {{2, JobState::done, CmFileAction::localToRemote, "/b", 5 * 1024 * 1024, 5 * 1024 * 1024, 0, ""},
         {"Receive", "Total 5.00 MB", "", "Finished", std::nullopt}},
        {{3, JobState::done, CmFileAction::remoteToLocal, "/c", 0, 0, 0, "skipped"}, {"Send", "", "", "Skipped", std::nullopt}},
        {{4, JobState::done, CmFileAction::remove, "/d", 0, 0, 0, ""}, {"Delete", "", "", "", std::nullopt}},
        {{5, JobState::done, CmFileAction::createDir, "/e", 0, 0, 0, ""}, {"Create Folder", "", "", "", std::nullopt}},
        {{0, JobState::done, CmFileAction::rename, "/f -> g", 0, 0, 0, ""}, {"Rename", "", "", "", std::nullopt}},
    };
    for (const auto& c : cases) {
        const FileLogRow r = fileLogRow(c.log);
        EXPECT_EQ(r.label, c.want.label) << c.log.path;
        EXPECT_EQ(r.total, c.want.total) << c.log.path;
        EXPECT_EQ(r.speed, c.want.speed) << c.log.path;
        EXPECT_EQ(r.status, c.want.status) << c.log.path;
        // Both sides are optional, so a finished row must have no percentage at all; 0 or 100
        // would fail.
        EXPECT_EQ(r.percent, c.want.percent) << c.log.path;
    }
    // The unit changes at 1024, so 1023 is still in bytes, written with two decimals like the
    // others.
    EXPECT_EQ(readableFileSize(1023), "1023.00 B");
    // The first factor is a double because the product, 3,221,225,472, does not fit in a 32-bit
    // int.
    EXPECT_EQ(readableFileSize(1024.0 * 1024 * 1024 * 3), "3.00 GB");
}

}  // namespace
}  // namespace app::testing
