// How the home page looks in both themes: the left pane on the colour
// scheme's background, labels kept on one line, the suggestion panel.

#include <QApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

#include "common/common.h"
#include "common/fit_label.h"
#include "ui_engine/task_result.h"
#include "common/theme.h"
#include "common/widgets/autocomplete.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/desktop_home_page.h"
#include "home_fixture.h"

namespace app::testing {
namespace {

class HomeLook : public Home {
protected:
    void SetUp() override {
        Home::SetUp();
        QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    }
    static void show(QWidget* page, ThemeMode mode) {
        MyTheme::apply(page, mode);
        QApplication::processEvents();
    }
};

TEST_F(HomeLook, TheLeftPaneIsOnTheColourSchemesBackground) {
    auto page = home(true);
    for (auto mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::light}) {
        SCOPED_TRACE(themeModeName(mode));
        show(page.get(), mode);
        const QImage shown = page->grab().toImage();
        QWidget* pane = page->leftPane();
        // Below the help cards and at the pane's edge nothing but the pane itself is drawn.
        for (QPoint at : {QPoint(2, pane->height() - 4), QPoint(pane->width() - 3, pane->height() / 2)}) {
            EXPECT_EQ(shown.pixelColor(pane->mapTo(page.get(), at)), MyTheme::data(mode).background) << at.x() << "," << at.y();
        }
        EXPECT_TRUE(shown.save(QString(KESTROVA_SCREENSHOT_DIR "/home-%1.png").arg(themeModeName(mode))));
    }
}

// A long translation keeps to one line, whole, in a smaller type.
TEST_F(HomeLook, LabelsThatMustStayOnOneLineShrinkTheirTypeToFit) {
    const std::map<std::string, QString> said = {{"passwordLabel", "Einmalkennwort der Sitzung"},
                                                 {"connectionTitle", "Entfernten Arbeitsplatz steuern und verwalten"}};
    engine.process->presetAnswers["translate One-time Password"] = said.at("passwordLabel").toStdString();
    engine.process->presetAnswers["translate Control Remote Desktop"] = said.at("connectionTitle").toStdString();
    ui_engine::spawn(common::initEnv(*engine.context, "main"));  // the core that translates
    engine.run();
    auto page = home(true);
    page->resize(700, 600);
    engine.run();
    QApplication::processEvents();
    for (const char* name : {"passwordLabel", "connectionTitle"}) {
        SCOPED_TRACE(name);
        auto* label = page->findChild<QLabel*>(name);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), said.at(name)) << "cut";
        EXPECT_FALSE(label->wordWrap());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()) << "clipped";
        auto* fit = dynamic_cast<common::FitLabel*>(label);
        ASSERT_TRUE(fit) << "a label that does not fit its type";
    }
    // Room again: the title takes its full size back.
    auto* title = static_cast<common::FitLabel*>(page->findChild<QLabel*>("connectionTitle"));
    title->setFullText("Control Remote Desktop");
    page->resize(1200, 600);
    QApplication::processEvents();
    EXPECT_EQ(title->shownPixelSize(), 19);
}

TEST_F(HomeLook, TheSuggestionListIsARoundedShadowedPanel) {
    Peer a;
    a.id = "123456789";
    a.hostname = "Studio-Mac";
    for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
        SCOPED_TRACE(themeModeName(mode));
        auto page = home(true);
        show(page.get(), mode);
        auto* connection = page->findChild<ConnectionPage*>();
        ASSERT_TRUE(connection);
        QApplication::setActiveWindow(page.get());
        connection->idField()->setFocus();
        engine.run();
        connection->peersLoader().peers = {a};
        QTest::keyClicks(connection->idField(), "stud");
        engine.run();
        QWidget* panel = connection->suggestionPanel();
        ASSERT_TRUE(panel && panel->isVisible());
        QApplication::processEvents();
        // Rounded: the panel leaves its corners unpainted.
        const QImage own = panel->grab().toImage();
        EXPECT_LT(own.pixelColor(0, 0).alpha(), 128) << "a square corner";
        EXPECT_EQ(own.pixelColor(panel->width() / 2, 2).alpha(), 255);
        // Shadowed: just under the panel the page is darker than without it.
        const QImage shown = page->grab().toImage();
        EXPECT_TRUE(shown.save(QString(KESTROVA_SCREENSHOT_DIR "/home-suggestions-%1.png").arg(themeModeName(mode))));
        const QPoint under = panel->mapTo(page.get(), QPoint(panel->width() / 2, panel->height() + 2));
        panel->hide();
        const QImage bare = page->grab().toImage();
        EXPECT_LT(shown.pixelColor(under).lightness(), bare.pixelColor(under).lightness() - 2) << "no shadow";
    }
}

}  // namespace
}  // namespace app::testing
