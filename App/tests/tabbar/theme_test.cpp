/*
 * Checks the theme at three levels: its colour tables, the choice between light and dark, and the
 * pixels that styled widgets really show. Table tests compare colours with literal values.
 * Start-up tests preset the stored option in a TestEngine, spawn appMain, run the engine and then
 * inspect the root widget. Pixel tests apply a mode, show a window, let events settle, grab it and
 * sample points or areas; they also leave pictures in KESTROVA_SCREENSHOT_DIR. Applying a mode
 * also affects the application's style, so a test has to apply its own mode before it measures.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include "common/theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "fake_frame_core.h"
#include "main/start_up.h"
#include "testkit/contrast.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

// Turns a colour set into plain 0xAARRGGBB numbers, keeping the order, so that two sets compare
// position by position at 8 bits a channel and a failure prints readable values.
std::vector<unsigned> argbOf(const auto& colors) {
    std::vector<unsigned> out;
    for (const QColor& c : colors) out.push_back(c.rgba());
    return out;
}

TEST(Theme, ColourSetsMatchTheTablesInOrder) {
    // The comparison depends on position, so moving a colour within colors() fails here even if no
    // value changes. The top byte is the alpha: 0x42000000 is black at 66/255, about 26%.
    EXPECT_EQ(argbOf(MyTheme::color(ThemeMode::light).colors()),
              (std::vector<unsigned>{0xFFCCCCCC, 0xFFBBBBBB, 0x42000000, 0xFFE5E5E5, 0xFF424242, 0xFF000000, 0xFFFDEEEB,
                                     0xFF4CAF50, 0x99000000, 0xFFFFFFFF, 0x61000000}));
    EXPECT_EQ(argbOf(MyTheme::color(ThemeMode::dark).colors()),
              (std::vector<unsigned>{0xFF555555, 0xFFE5E5E5, 0x3DFFFFFF, 0xFF3F3F3F, 0xFF9E9E9E, 0xFF9E9E9E, 0xFF470F2D,
                                     0xFF69F0AE, 0x99FFFFFF, 0xFF000000, 0x62FFFFFF}));
    EXPECT_EQ(argbOf(MyTheme::tabbar(ThemeMode::light).colors()),
              (std::vector<unsigned>{0xFF0071FF, 0xFFA2CBF1, 0xFF000000, 0xFF707070, 0xFF1A1A1A, 0xFF606060, 0xFFEEEEEE,
                                     0x8AFFFFFF, 0xFFFFFFFF, 0x8AFFFFFF}));
    EXPECT_EQ(argbOf(MyTheme::tabbar(ThemeMode::dark).colors()),
              (std::vector<unsigned>{0xFF0071FF, 0xFF1E4162, 0xFFFFFFFF, 0xFFC0C0C0, 0xFFC0C0C0, 0xFFFFFFFF, 0xFF404040,
                                     0x42000000, 0xFF000000, 0x42000000}));
    EXPECT_EQ(MyTheme::lightData().scaffoldBackground.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(MyTheme::darkData().scaffoldBackground.rgba(), 0xFF18191Eu);
    EXPECT_EQ(MyTheme::darkData().card.rgba(), 0xFF24252Bu);
    EXPECT_EQ(MyTheme::lightData().tooltipDelayMs, 1500);
}

TEST(Theme, InterpolationAtTheEndsGivesEachSetColourByColour) {
    auto light = MyTheme::color(ThemeMode::light), dark = MyTheme::color(ThemeMode::dark);
    // The ends must be exact at 8 bits a channel, alpha included, so that a finished transition
    // leaves no tint of the other set.
    EXPECT_EQ(argbOf(light.lerp(dark, 0).colors()), argbOf(light.colors()));
    EXPECT_EQ(argbOf(light.lerp(dark, 1).colors()), argbOf(dark.colors()));
    auto tl = MyTheme::tabbar(ThemeMode::light), td = MyTheme::tabbar(ThemeMode::dark);
    EXPECT_EQ(argbOf(tl.lerp(td, 0).colors()), argbOf(tl.colors()));
    EXPECT_EQ(argbOf(tl.lerp(td, 1).colors()), argbOf(td.colors()));
    // Halfway, the 4th tab-bar colour lies between #707070 and #C0C0C0.
    EXPECT_EQ(tl.lerp(td, 0.5).unSelectedTextColor.red(), 0x98);
}

TEST(Theme, OptionMappingAndStoredSystemChoice) {
    struct Case {
        const char* stored;
        ThemeMode mode;
    };
    // Only the exact lower-case words "light" and "dark" choose a fixed mode. The empty string,
    // "Dark" and unknown words all fall back to following the system.
    for (auto c : {Case{"light", ThemeMode::light}, Case{"dark", ThemeMode::dark}, Case{"", ThemeMode::system},
                   Case{"system", ThemeMode::system}, Case{"Dark", ThemeMode::system}, Case{"blue", ThemeMode::system}})
        EXPECT_EQ(MyTheme::themeModeFromOption(c.stored), c.mode) << c.stored;
    // The system choice is stored as "system" for a custom client and as an empty string
    // otherwise. themeModeFromOption reads both back as the system mode, so either form survives a
    // round trip.
    EXPECT_EQ(MyTheme::storedThemeOption(ThemeMode::system, /*customClient=*/true), "system");
    EXPECT_EQ(MyTheme::storedThemeOption(ThemeMode::system, false), "");
    EXPECT_EQ(MyTheme::storedThemeOption(ThemeMode::dark, false), "dark");
}

TEST(Theme, StoredChoiceFollowsOrOverridesThePlatform) {
    // All three strings map to the system mode, so the platform's dark setting decides the result.
    for (const char* stored : {"", "system", "other"}) {
        testing::TestEngine engine;
        // The platform setting and the stored option are put in place before appMain is spawned,
        // so start-up already finds them.
        engine.process->appearance.set_dark(true);
        engine.process->presetAnswers["main_get_local_option theme"] = stored;
        auto done = ui_engine::spawn(appMain(*engine.context, {}));
        engine.run();
        EXPECT_EQ(MyTheme::currentThemeMode(*engine.context), ThemeMode::dark) << stored;
    }
}

TEST(Theme, TheHomePageTakesTheDarkPalette) {
    testing::TestEngine e;
    e.process->presetAnswers["main_get_local_option theme"] = "dark";
    auto done = ui_engine::spawn(appMain(*e.context, {}));
    e.run();
    auto* label = e.context->rootWidget->findChild<QLabel*>("status");
    // An assertion that stops the test, because the next lines dereference the label.
    ASSERT_TRUE(label);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), MyTheme::darkTheme().color(QPalette::WindowText));
    EXPECT_EQ(label->palette().color(QPalette::Window).rgba(), 0xFF18191Eu);
}

// Text against its background, as the accessibility guidelines measure it,
// for widgets of the main window, a label with a sheet of its own and a
// dialog laid over a page darker than either theme (as a session's is).
TEST(Theme, TextsReadOnTheirBackgroundInBothThemes) {
    struct Row {
        const char* name;
        double least;  // 4.5 for text; 3 for dimmed labels
    };
    // These are object names. The last three belong to widgets built below; the others are found
    // in the main window that appMain makes. The measured contrast must exceed the figure, so
    // exactly 4.5 would fail.
    const std::vector<Row> rows = {{"idField", 4.5},     {"passwordField", 4.5}, {"yourDesktop", 4.5},
                                   {"passwordLabel", 3}, {"ownSheet", 4.5},      {"dialogTitle", 4.5},
                                   {"dialogText", 4.5}};
    // Saving an image does not create missing folders, so the directory has to exist first.
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        testing::TestEngine e;
        e.process->presetAnswers["main_get_local_option theme"] = theme;
        auto done = ui_engine::spawn(appMain(*e.context, {}));
        e.run();
        QWidget* window = e.context->rootWidget;
        ASSERT_TRUE(window);
        // A fixed size makes room for the hand-placed widgets: the page below reaches x = 900 and
        // y = 600.
        window->resize(1000, 640);
        window->show();
        auto* sheeted = new QLabel("A label with its own sheet", window);
        sheeted->setObjectName("ownSheet");
        // The transparent background lets the label's text fall on whatever the window paints, so
        // its colour has to suit the theme although the label has its own sheet.
        sheeted->setStyleSheet("QLabel { background: transparent; padding: 2px; }");
        sheeted->setGeometry(600, 20, 300, 24);
        sheeted->show();
        auto* page = new QWidget(window);
        page->setGeometry(400, 300, 500, 300);
        // Children inherit a parent's palette in Qt. A dialog that took over this one would write
        // #1A1A1A on black, a contrast of about 1.2, and fail its rows.
        QPalette black = page->palette();
        black.setColor(QPalette::Window, Qt::black);
        black.setColor(QPalette::WindowText, QColor(0x1a, 0x1a, 0x1a));
        page->setPalette(black);
        // A plain child widget does not paint its background unless told to; without this the page
        // would not be black.
        page->setAutoFillBackground(true);
        auto* text = new QLabel("Please enter the password");
        text->setObjectName("dialogText");
        CustomAlertDialog::Options o;
        o.title = "Password Required";
        o.content = text;
        auto* dialog = new CustomAlertDialog(std::move(o));
        // Qt::Widget makes the dialog an ordinary child instead of a window of its own, so
        // grabbing the main window includes it. setParent also hides a widget, which is why show()
        // comes later.
        dialog->setParent(page, Qt::Widget);
        dialog->setGeometry(40, 40, 400, 200);
        page->show();
        dialog->show();
        // Pending engine work and Qt events are run before the grab, so that layout and styling
        // have settled.
        e.run();
        QApplication::processEvents();
        const QImage shot = window->grab().toImage();
        for (const Row& row : rows) {
            auto* w = window->findChild<QWidget*>(row.name);
            ASSERT_TRUE(w) << row.name;
            // mapTo gives the widget's place in the window, which indexes the grabbed image one to
            // one at a device pixel ratio of 1.
            const QRect box(w->mapTo(window, QPoint(0, 0)), w->size());
            EXPECT_GT(testkit::contrastIn(shot, box), row.least) << row.name;
        }
        // The contrast checks do not stop the test when they fail, so the picture is still written
        // for a look at what went wrong.
        EXPECT_TRUE(shot.save(QString(KESTROVA_SCREENSHOT_DIR "/contrast-%1.png").arg(theme)));
    }
}

// A page of every kind of control the theme styles, shown in a window the
// theme was applied to.
struct StyledPage {
    // Members are initialised in the order they are declared, so this one creates the application
    // before the window below it. Moved after the window, it would come too late: a QWidget cannot
    // be built without an application.
    bool app = (testing::qtApp(), true);
    QWidget window;
    // The controls are children of the window, which deletes them; the pointers here are only for
    // access.
    QLineEdit* field = new QLineEdit("typed text", &window);
    QPushButton* button = new QPushButton("Outlined", &window);
    QPushButton* raised = new QPushButton("Raised", &window);
    QPushButton* flat = new QPushButton("Flat", &window);
    QLabel* label = new QLabel("A label", &window);
    QScrollArea* scroll = new QScrollArea(&window);
    StyledPage() {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(label);
        column->addWidget(field);
        auto* row = new QHBoxLayout;
        row->addWidget(button);
        // This property tells the raised button from the plain one, and is set before show()
        // applies the theme. The tests expect raisedBackground here and outlinedBackground on the
        // other.
        raised->setProperty("raised", true);
        row->addWidget(raised);
        flat->setFlat(true);
        row->addWidget(flat);
        column->addLayout(row);
        // At 900 high inside a view of 160, the content gives the bar a real range and a thumb
        // shorter than its track.
        auto* tall = new QWidget;
        tall->setMinimumSize(200, 900);
        scroll->setWidget(tall);
        scroll->setFixedHeight(160);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        column->addWidget(scroll);
        label->setToolTip("A tooltip");
        window.resize(360, 320);
    }
    // Applies the theme first, then shows the window and lets the layout finish, since at() needs
    // final positions. It may be called again with another mode on the same page.
    void show(ThemeMode mode) {
        MyTheme::apply(&window, mode);
        window.show();
        QApplication::processEvents();
    }
    // What the window shows at a point of one of its controls.
    QColor at(QWidget* w, QPoint p) { return window.grab().toImage().pixelColor(w->mapTo(&window, p)); }
};

TEST(Theme, TextFieldsButtonsScrollBarsAndTooltipsAreStyledWindowWideInBothThemes) {
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    StyledPage page;
    // Light comes a second time to show that going back from dark leaves nothing of the dark theme
    // behind.
    for (auto mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::light}) {
        SCOPED_TRACE(themeModeName(mode));
        page.show(mode);
        const auto& d = MyTheme::data(mode);
        // Halfway across and three pixels down lies inside the border but above the letters, so
        // the pixel is plain fill. The button checks below use the same spot.
        EXPECT_EQ(page.at(page.field, QPoint(page.field->width() / 2, 3)), d.fieldFill) << "a filled text field";
        EXPECT_EQ(page.at(page.raised, QPoint(page.raised->width() / 2, 3)), d.raisedBackground);
        EXPECT_EQ(page.at(page.button, QPoint(page.button->width() / 2, 3)), d.outlinedBackground);
        EXPECT_EQ(page.at(page.flat, QPoint(page.flat->width() / 2, 3)), d.scaffoldBackground) << "a flat button shows the page";
        auto* bar = page.scroll->verticalScrollBar();
        // The bar's width is the thumb's thickness plus a gap at the edge. Its last column,
        // width() - 1, falls in that gap and so shows the page.
        EXPECT_EQ(bar->width(), d.scrollbarThickness + d.scrollbarEdge);
        EXPECT_EQ(page.at(bar, QPoint(bar->width() - 1, 20)), d.scaffoldBackground) << "the thumb keeps off the edge";
        // A theme change reaches the children too, and a control made after it looks as the others.
        EXPECT_EQ(page.label->palette().color(QPalette::Window), d.scaffoldBackground);
        EXPECT_EQ(page.label->palette().color(QPalette::WindowText), MyTheme::palette(mode).color(QPalette::WindowText));
        // The field is made after the theme was applied and gets no second apply, so its look has
        // to come from what the window and the application already carry.
        auto* late = new QLineEdit("made later", &page.window);
        late->setGeometry(10, 290, 200, 26);
        // A child added to a window that is already visible stays hidden until it is shown itself.
        late->show();
        QApplication::processEvents();
        EXPECT_EQ(late->palette().color(QPalette::Text), MyTheme::palette(mode).color(QPalette::Text));
        EXPECT_EQ(page.at(late, QPoint(100, 3)), d.fieldFill);
        // Removed before the next round, so that fields from earlier modes do not pile up on the
        // page.
        delete late;
        // The delay is asked both of the label's own style and, below, of the application's, and
        // the two must agree.
        EXPECT_EQ(page.label->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, page.label), d.tooltipDelayMs);
        EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), d.tooltipDelayMs);
        EXPECT_TRUE(page.window.grab().save(QString(KESTROVA_SCREENSHOT_DIR "/styled-page-%1.png").arg(themeModeName(mode))));
    }
}

// The dark theme writes disabled outlined and text buttons in the same text
// colour as enabled ones; the light theme leaves them to the style's grey.
TEST(Theme, DisabledOutlinedAndTextButtonsTakeTheThemesDisabledText) {
    StyledPage page;
    // Large bold letters have strokes wide enough to hold pixels of the full text colour; in thin
    // strokes smoothing would blend them all with the background.
    QFont big = page.button->font();
    big.setPixelSize(22);
    big.setBold(true);
    for (QPushButton* b : {page.button, page.flat}) {
        b->setText("MMM");
        b->setFont(big);
        b->setMinimumHeight(40);
        b->setEnabled(false);
    }
    // The brightest pixel of a light label on a dark button is where its colour lies unblended.
    auto brightest = [&page](QPushButton* b) {
        const QImage shot = page.window.grab().toImage();
        const QRect r(b->mapTo(&page.window, QPoint(0, 0)), b->size());
        int best = 0;
        // Four pixels are left out on each side so that a bright border cannot win over the text.
        // Red alone serves as brightness because the disabled text is a translucent white.
        for (int y = r.top() + 4; y < r.bottom() - 4; ++y)
            for (int x = r.left() + 4; x < r.right() - 4; ++x) {
                best = std::max(best, shot.pixelColor(x, y).red());
            }
        return best;
    };
    // Lays a translucent colour over an opaque one and rounds, for the red channel. White at alpha
    // 0xB3 (179) over the dark page's 0x18 (24) gives 179 + 24 * 76/255, about 186.
    auto over = [](const QColor& top, const QColor& under) {
        return static_cast<int>(top.red() * top.alphaF() + under.red() * (1 - top.alphaF()) + 0.5);
    };
    page.show(ThemeMode::dark);
    const auto& d = MyTheme::data(ThemeMode::dark);
    // The tolerance of 8 allows for the smoothing of the letters.
    EXPECT_NEAR(brightest(page.button), over(d.outlinedDisabledText, d.outlinedBackground), 8) << "outlined";
    EXPECT_NEAR(brightest(page.flat), over(d.textButtonDisabledText, d.scaffoldBackground), 8) << "text button";
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    EXPECT_TRUE(page.window.grab().save(KESTROVA_SCREENSHOT_DIR "/styled-page-disabled-dark.png"));
    EXPECT_EQ(d.outlinedDisabledText, QColor::fromRgba(0xB3FFFFFF));
    EXPECT_EQ(d.textButtonDisabledText, QColor::fromRgba(0xB3FFFFFF));
}

// A locked page's ticked boxes and chosen radio buttons read as greyed in
// either theme: they fill with the theme's disabled colour, not a faded accent,
// which on the dark page still shows as the accent.
TEST(Theme, DisabledCheckBoxesAndRadioButtonsAreGreyInBothThemes) {
    bool app = (testing::qtApp(), true);
    (void)app;
    for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
        SCOPED_TRACE(themeModeName(mode));
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* on = new QCheckBox("Enabled", &window);
        auto* off = new QCheckBox("Locked", &window);
        auto* radio = new QRadioButton("Locked choice", &window);
        // The list type is spelled out because the pointers have different types, and a braced
        // list of them would not deduce a common one.
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{on, off, radio}) {
            b->setChecked(true);
            column->addWidget(b);
        }
        // The first box stays enabled as a reference: it must still show the accent.
        off->setEnabled(false);
        radio->setEnabled(false);
        MyTheme::apply(&window, mode);
        window.show();
        QApplication::processEvents();
        const QImage shown = window.grab().toImage();
        // What the indicator shows at `inside`, given as fractions of its size.
        auto fill = [&](QAbstractButton* b, QStyle::SubElement part, QPointF inside) {
            // The style itself is asked where the indicator lies within the widget, so the test
            // does not depend on its size or margins. In a box 20 wide, the fraction 0.5 means 10
            // pixels from its left edge.
            QStyleOptionButton option;
            option.initFrom(b);
            const QRect box = b->style()->subElementRect(part, &option, b);
            const QPoint at(box.left() + int(inside.x() * box.width()), box.top() + int(inside.y() * box.height()));
            return shown.pixelColor(b->mapTo(&window, at));
        };
        const auto& d = MyTheme::data(mode);
        // The check boxes are read a quarter of the way down, clear of the tick, and the radio
        // button in the middle, where its dot is.
        const QPointF top(0.5, 0.25), centre(0.5, 0.5);
        EXPECT_EQ(fill(on, QStyle::SE_CheckBoxIndicator, top).rgb(), d.secondary.rgb()) << "an enabled box keeps the accent";
        const QColor page = d.scaffoldBackground;
        for (QColor c : {fill(off, QStyle::SE_CheckBoxIndicator, top), fill(radio, QStyle::SE_RadioButtonIndicator, centre)}) {
            // Both limits are on a scale of 0 to 255. The dark page #18191E has a lightness of 27,
            // so a locked indicator must reach at least 68 there; on the white page it must be 214
            // or less.
            EXPECT_LT(c.hsvSaturation(), 40) << c.name().toStdString() << " reads as the accent";
            EXPECT_GT(std::abs(c.lightness() - page.lightness()), 40) << c.name().toStdString() << " vanishes on the page";
        }
        EXPECT_TRUE(window.grab().save(QString(KESTROVA_SCREENSHOT_DIR "/disabled-boxes-%1.png").arg(themeModeName(mode))));
    }
}

// The light theme writes every text role in #DD000000; the dark one keeps the
// toolkit's own colour.
TEST(Theme, LightTextRolesTakeTheTablesTextColour) {
    const QPalette light = MyTheme::palette(ThemeMode::light);
    // Only the active colour group is checked. Alpha 0xDD is 221/255, so the text is black at
    // about 87%.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        SCOPED_TRACE(static_cast<int>(role));
        EXPECT_EQ(light.color(QPalette::Active, role), QColor::fromRgba(0xDD000000));
    }
}

// A check box is a square with corners of radius 5 in both themes: the corner
// a filled box leaves out is r^2 (1 - pi/4) square pixels, 5.4 for radius 5.
TEST(Theme, CheckBoxesHaveCornersOfRadiusFive) {
    StyledPage page;
    auto* box = new QCheckBox("Checked", &page.window);
    // Both boxes are added before show(), so they appear together with the window, and are placed
    // by hand because they are not in its layout.
    box->setChecked(true);
    box->setGeometry(220, 290, 120, 24);
    auto* off = new QCheckBox("Off", &page.window);
    off->setGeometry(140, 290, 70, 24);
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
        SCOPED_TRACE(themeModeName(mode));
        page.show(mode);
        // The indicator is painted on white instead of being grabbed from the page. An untouched
        // pixel then has a red of 1 and a filled one 0, so adding up the red measures the
        // uncovered area, partly covered pixels included.
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QStyleOptionButton option;
        option.initFrom(box);
        option.rect = QRect(0, 0, 24, 24);
        // The state is replaced as a whole, which drops whatever initFrom took from the widget,
        // such as focus or hover, and leaves an enabled, ticked box.
        option.state = QStyle::State_Enabled | QStyle::State_On;
        {
            // The block ends the painter before the image is read.
            QPainter painter(&image);
            box->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, box);
        }
        // The box is inset one pixel; the fill is the theme's accent (no red in it).
        double uncovered = 0;
        // These 8 by 8 pixels start at the box's corner and hold the whole curve, which ends 5
        // pixels in.
        for (int y = 1; y < 9; ++y)
            for (int x = 1; x < 9; ++x) uncovered += image.pixelColor(x, y).redF();
        // The expected area is about 5.37. Radius 4 would leave 3.43 and radius 6 would leave
        // 7.73, both well outside the tolerance of 0.8.
        EXPECT_NEAR(uncovered, 25 * (1 - M_PI / 4), 0.8);
        EXPECT_EQ(image.pixelColor(12, 12).red(), 0) << "filled inside";
        EXPECT_TRUE(page.window.grab().save(QString(KESTROVA_SCREENSHOT_DIR "/check-boxes-%1.png").arg(themeModeName(mode))));
    }
}

TEST(Theme, MainWindowFollowsThePlatformOnlyWhileTheChoiceIsSystem) {
    for (const char* stored : {"", "light"}) {
        testing::TestEngine e;
        e.process->presetAnswers["main_get_local_option theme"] = stored;
        auto done = ui_engine::spawn(appMain(*e.context, {}));
        e.run();
        ASSERT_TRUE(e.context->rootWidget);
        // Both choices start out light, so only the change of platform below can tell them apart.
        EXPECT_EQ(MyTheme::modeOf(e.context->rootWidget), ThemeMode::light);
        // The platform turns dark while the application is already running; the second run lets
        // the change take effect.
        e.process->appearance.set_dark(true);
        e.run();
        const bool follows = std::string(stored).empty();
        EXPECT_EQ(MyTheme::modeOf(e.context->rootWidget), follows ? ThemeMode::dark : ThemeMode::light) << stored;
        auto& log = e.core().log;
        // When the window follows, the core must be told exactly once, so a repeated message fails
        // as well as a lost one. With "light" stored it must not be told at all.
        EXPECT_EQ(std::count(log.begin(), log.end(), "main_change_theme dark"), follows ? 1 : 0) << stored;
    }
}

}  // namespace
}  // namespace app
