// What every window of the App does with the wheel over value controls and
// with a control's own tooltip delay: a notch over a drop-down that has no
// focus scrolls the page and changes no setting; a control's delay reaches
// Qt through the application style.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "common/theme.h"
#include "common/theme_style.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/peer_tab_page_icons.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/widgets/tabbar/desktop_tab.h"
#include "fake_settings_core.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// One notch down over the middle of `target`, as the window system sends it.
void wheelDown(QWidget* target) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(target, &e);
}

TEST(WheelOverValueControls, AnUnfocusedDropDownLetsThePageScrollAndKeepsTheSetting) {
    testing::SettingsEngine d;
    d.core->options["access-mode"] = "custom";
    d.core->options["approve-mode"] = "password";
    SafetySettingsPage page(d.context());
    // As every window of the App is themed when it opens.
    MyTheme::apply(&page, ThemeMode::light);
    page.resize(700, 320);
    page.show();
    QApplication::processEvents();
    QScrollBar* bar = page.scroll()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page must be taller than its view";

    for (ComboBox* combo : {page.accessMode(), page.approveMode()}) {
        ASSERT_TRUE(combo);
        EXPECT_NE(combo->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus) << "the wheel gives it no focus";
        // Scrolled so that the drop-down is in view under the pointer.
        page.scroll()->ensureWidgetVisible(combo);
        QApplication::processEvents();
        const int index = combo->currentIndex();
        const int scrolled = bar->value();
        wheelDown(combo);
        EXPECT_EQ(combo->currentIndex(), index) << combo->currentText().toStdString();
        EXPECT_GT(bar->value(), scrolled) << "the page scrolls instead";
    }
    EXPECT_TRUE(d.core->writes().empty()) << d.core->writes().front();

    // A drop-down the user has focused takes the wheel.
    page.scroll()->ensureWidgetVisible(page.accessMode());
    QApplication::setActiveWindow(&page);
    page.accessMode()->setFocus();
    ASSERT_TRUE(page.accessMode()->hasFocus());
    const int index = page.accessMode()->currentIndex();
    wheelDown(page.accessMode());
    EXPECT_NE(page.accessMode()->currentIndex(), index);
}

TEST(WheelOverValueControls, SpinBoxesAndSlidersLikewiseScrollBarsStillScroll) {
    testing::qtApp();
    QWidget window;
    MyTheme::apply(&window, ThemeMode::dark);
    auto* scroll = new QScrollArea(&window);
    scroll->resize(300, 200);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* spin = new QSpinBox;
    spin->setRange(0, 100);
    spin->setValue(50);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(50);
    column->addWidget(spin);
    column->addWidget(slider);
    column->addSpacing(900);
    scroll->setWidget(content);
    window.resize(300, 200);
    window.show();
    QApplication::processEvents();
    QScrollBar* bar = scroll->verticalScrollBar();
    for (QWidget* control : std::initializer_list<QWidget*>{spin, slider}) {
        bar->setValue(0);
        wheelDown(control);
        EXPECT_GT(bar->value(), 0) << control->metaObject()->className();
    }
    EXPECT_EQ(spin->value(), 50);
    EXPECT_EQ(slider->value(), 50);
    const int before = bar->value();
    wheelDown(bar);
    EXPECT_GT(bar->value(), before) << "a scroll bar is what the wheel is for";
}

TEST(ToolTipDelay, AControlsOwnDelayHoldsForItAndItsPlainChildren) {
    testing::qtApp();
    QWidget window;
    MyTheme::apply(&window, ThemeMode::light);
    auto* control = new QWidget(&window);
    control->setToolTip("tip");
    auto* child = new QLabel("glyph", control);
    auto* ownTip = new QLabel("own", control);
    ownTip->setToolTip("own tip");
    auto* other = new QLabel("other", &window);
    other->setToolTip("other tip");
    setToolTipDelay(control, 300ms);
    const QStyle* style = QApplication::style();
    auto wait = [style](QWidget* w) { return style->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, w); };
    EXPECT_EQ(wait(control), 300);
    EXPECT_EQ(wait(child), 300) << "its tooltip event reaches the control";
    EXPECT_EQ(wait(ownTip), 1500) << "a child with a tooltip of its own shows that one";
    EXPECT_EQ(wait(other), 1500);
    setToolTipDelay(other, 0ms);
    EXPECT_EQ(wait(other), 0) << "at once";
    EXPECT_EQ(toolTipDelayFor(child), 300ms);
}

// The controls that wait their own time before their tip shows.
TEST(ToolTipDelay, SettingsRowsWaitTheirOwnTime) {
    testing::SettingsEngine d;
    d.core->flags["main_has_valid_bot_sync"] = false;
    SafetySettingsPage safety(d.context());
    auto* bot = safety.findChild<QWidget*>("row:bot");
    ASSERT_TRUE(bot);
    EXPECT_EQ(toolTipDelayFor(bot), 300ms);
    settings::OptionCheckBox* trusted = nullptr;
    for (auto* w : safety.findChildren<QWidget*>())  // the row has no meta-object of its own
        if (auto* box = dynamic_cast<settings::OptionCheckBox*>(w); box && box->key() == "enable-trusted-devices") trusted = box;
    ASSERT_TRUE(trusted);
    EXPECT_EQ(toolTipDelayFor(trusted->label()), 300ms) << "the row's label shows the row's tip";

    // The tab bars' icon buttons wait a second.
    ActionIcon add(d.context(), "New Connection", 0xE664, [] {}, false, 12, 27);
    EXPECT_EQ(toolTipDelayFor(&add), 1s);

    NetworkSettingsPage network(d.context());
    auto helps = network.findChildren<QLabel*>("helpIcon");
    ASSERT_FALSE(helps.isEmpty());
    for (QLabel* help : helps) {
        EXPECT_EQ(toolTipDelayFor(help), 1s);
        // The title beside it: the label before the icon in the row.
        for (QLabel* label : help->parentWidget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            if (!label->toolTip().isEmpty()) EXPECT_EQ(toolTipDelayFor(label), 1s) << label->text().toStdString();
    }
}

// A tab's right-click pop-up keeps the size and rounded shape of its menu
// when the menu's width settles after it was shown (a wider window showed a
// black band beside the menu).
TEST(RightMenu, ThePopUpFollowsItsMenusSize) {
    testing::SettingsEngine d;
    QPointer<QWidget> menu;
    QWidget* popup = DesktopTab::showRightMenu(
        d.context(),
        [&menu](std::function<void()>, QWidget* parent) -> QWidget* {
            menu = new QWidget(parent);
            menu->setFixedSize(220, 120);
            return menu;
        },
        QPoint(100, 100));
    ASSERT_TRUE(popup && menu);
    QApplication::processEvents();
    EXPECT_EQ(popup->size(), QSize(220, 120));
    menu->setFixedSize(180, 120);
    QApplication::processEvents();
    EXPECT_EQ(popup->size(), QSize(180, 120));
    EXPECT_LE(popup->mask().boundingRect().width(), 180);
    popup->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The password rule chips, green when met and pink when not, in both themes.
TEST(ThemedIcons, RuleChipsInBothThemes) {
    testing::SettingsEngine d;
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        QWidget holder;
        auto* column = new QVBoxLayout(&holder);
        auto* chips = new ValidationRuleChips(newPasswordRules(d.context()));
        column->addWidget(chips);
        QLineEdit field;
        chips->follow(&field);
        field.setText("abcdefg1");
        MyTheme::apply(&holder, mode);
        holder.resize(420, 40);
        EXPECT_TRUE(holder.grab().save(QString(KESTROVA_SCREENSHOT_DIR "/rule-chips-%1.png").arg(themeModeName(mode))));
    }
}

// The darkest and lightest opaque pixel of a picture, as grey levels.
std::pair<int, int> inkRange(const QImage& image) {
    int dark = 255, light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 200) continue;
            dark = std::min(dark, qGray(c.rgb()));
            light = std::max(light, qGray(c.rgb()));
        }
    return {dark, light};
}

TEST(ThemedIcons, AnAssetIconTakesTheTextColourOfTheThemeInEffect) {
    testing::qtApp();
    QWidget window;
    MyTheme::apply(&window, ThemeMode::light);
    QIcon pencil = themedSvgIcon(":/assets/pencil.svg");
    EXPECT_LT(inkRange(pencil.pixmap(32, 32).toImage()).second, 80) << "dark ink on the light theme";
    // The same icon, drawn again after the theme changed.
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    auto onMenu = [&pencil](ThemeMode mode) {
        QImage shot(64, 32, QImage::Format_ARGB32);
        shot.fill(MyTheme::data(mode).menuBackground.isValid() ? MyTheme::data(mode).menuBackground : QColor(0x12, 0x12, 0x12));
        QPainter p(&shot);
        pencil.paint(&p, QRect(16, 4, 24, 24));
        return shot;
    };
    EXPECT_TRUE(onMenu(ThemeMode::light).save(KESTROVA_SCREENSHOT_DIR "/icon-pencil-light.png"));
    MyTheme::apply(&window, ThemeMode::dark);
    EXPECT_GT(inkRange(pencil.pixmap(32, 32).toImage()).first, 170) << "light ink on the dark theme";
    EXPECT_TRUE(onMenu(ThemeMode::dark).save(KESTROVA_SCREENSHOT_DIR "/icon-pencil-dark.png"));
    MyTheme::apply(&window, ThemeMode::light);
}

TEST(ThemedIcons, TheRecentClockShowsItsHandsOnEitherBackground) {
    testing::qtApp();
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    for (const QColor background : {QColor(Qt::white), QColor(0x18, 0x19, 0x1e)}) {
        const QColor ink = background.lightness() > 128 ? QColor(0x42, 0x42, 0x42) : QColor(0xee, 0xee, 0xee);
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(background);
        {
            QPainter p(&image);
            paintPeerIcon(p, PeerIcon::recent, QRectF(0, 0, 48, 48), ink);
        }
        EXPECT_TRUE(image.save(QString(KESTROVA_SCREENSHOT_DIR "/icon-recent-%1.png").arg(background.lightness() > 128 ? "light" : "dark")));
        // On the minute hand, halfway up from the centre: the background shows.
        const QColor hand = image.pixelColor(24, 18);
        EXPECT_LT(std::abs(qGray(hand.rgb()) - qGray(background.rgb())), 40) << background.name().toStdString();
        // Beside it the disc is the ink.
        const QColor disc = image.pixelColor(15, 24);
        EXPECT_LT(std::abs(qGray(disc.rgb()) - qGray(ink.rgb())), 40) << background.name().toStdString();
    }
}

}  // namespace
}  // namespace app
