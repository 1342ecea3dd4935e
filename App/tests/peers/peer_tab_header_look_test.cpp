// The look of the peer tab page's header: a hovered tab of the switch bar,
// and the header's icon buttons and refresh control, get a rounded
// background in the theme's background colour, in both themes.

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "common/theme.h"
#include "common/widgets/peer_tab_page.h"
#include "common/widgets/peer_tab_page_controls.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "fake_peer_tab_core.h"

namespace {

using namespace app;
using app::testing::PeerEngine;
using app::testing::labelWithText;

void enter(QWidget* w) {
    QEnterEvent event(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(w, &event);
}

TEST(PeerTabHeaderLook, HoveredControlsTakeTheThemesBackgroundColour) {
    PeerEngine e;
    for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
        const QColor expected = MyTheme::data(mode).background;
        QWidget window;
        window.resize(900, 600);
        e.context().rootWidget = &window;
        MyTheme::apply(&window, mode);
        auto* page = new PeerTabPage(e.context(), &window);
        page->setGeometry(0, 0, 900, 600);
        window.show();
        e.run();

        // A tab that is not the current one, under the pointer: left of its icon.
        auto* bar = page->switchBar();
        const QRect item = bar->itemRect(1);
        QMouseEvent move(QEvent::MouseMove, QPointF(item.center()), QPointF(), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(bar, &move);
        EXPECT_EQ(bar->grab().toImage().pixelColor(item.left() + 3, item.center().y()), expected)
            << "switch bar, " << themeModeName(mode);

        // An icon button of the header and the refresh control, left of their icons.
        auto* action = new HoverAction(PeerIcon::sort, "Sort by", [] {}, &window);
        action->resize(action->sizeHint());
        auto* refresh = new RefreshWidget(e.context(), [] {}, nullptr, &window);
        for (QWidget* w : {static_cast<QWidget*>(action), static_cast<QWidget*>(refresh)}) {
            enter(w);
            EXPECT_EQ(w->grab().toImage().pixelColor(3, w->height() / 2), expected)
                << w->metaObject()->className() << ", " << themeModeName(mode);
        }
        e.context().rootWidget = nullptr;
        delete page;
        e.run();
    }
}

// The look and sort menus open at their own width, inside the window, their
// header whole and clear of the menu's rounded edge, even from buttons near
// the window's right edge. With KESTROVA_SCREENSHOT_DIR set, both are saved
// in both themes.
TEST(PeerTabHeaderLook, TheLookAndSortMenusOpenAtTheirOwnWidthInsideTheWindow) {
    PeerEngine e;
    for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
        for (auto [name, title] : {std::pair<const char*, const char*>{"peerViewDropdown", "Change view"}, {"peerSortDropdown", "Sort by"}}) {
            QWidget window;
            window.resize(900, 600);
            MyTheme::apply(&window, mode);
            e.context().rootWidget = &window;
            auto* page = new PeerTabPage(e.context(), &window);
            page->setGeometry(0, 0, 900, 600);
            window.show();
            e.run();
            auto* button = page->findChild<HoverAction*>(name);
            ASSERT_NE(button, nullptr) << name;
            const QPoint at = button->rect().center();
            QTest::mousePress(button, Qt::LeftButton, {}, at);
            QTest::mouseRelease(button, Qt::LeftButton, {}, at);
            e.run();
            QApplication::processEvents();
            auto& menus = PopupMenuNavigator::of(e.context());
            auto* menu = menus.top();
            ASSERT_NE(menu, nullptr) << name;
            const QRect shown(window.mapFromGlobal(menu->geometry().topLeft()), menu->size());
            QLabel* header = labelWithText(menu, title);
            ASSERT_NE(header, nullptr) << title;
            const QRect headerBox(header->mapTo(menu, QPoint()), header->size());
            const int radius = MyTheme::data(mode).menuRadius;
            EXPECT_TRUE(QRect(QPoint(), window.size()).contains(shown)) << title << ": the menu leaves the window";
            EXPECT_EQ(shown.size(), menu->sizeHint()) << title;
            EXPECT_GE(header->width(), header->sizeHint().width()) << title << ": the header is cut";
            EXPECT_GE(headerBox.left(), radius) << title << ": the header runs into the menu's edge";
            EXPECT_LE(headerBox.right(), shown.width() - radius) << title << ": the header runs into the menu's edge";
            if (auto dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR"); !dir.isEmpty())
                menu->grab().save(dir + "/" + name + "-menu-" + themeModeName(mode) + ".png");
            while (menus.canPop()) menus.pop();
            QApplication::processEvents();
            e.context().rootWidget = nullptr;
            delete page;
            e.run();
        }
    }
}

}  // namespace
