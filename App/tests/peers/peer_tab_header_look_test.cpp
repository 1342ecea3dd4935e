// The look of the peer tab page's header: a hovered tab of the switch bar,
// and the header's icon buttons and refresh control, get a rounded
// background in the theme's background colour, in both themes.

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include "common/theme.h"
#include "common/widgets/peer_tab_page.h"
#include "common/widgets/peer_tab_page_controls.h"
#include "fake_peer_tab_core.h"

namespace {

using namespace app;
using app::testing::PeerEngine;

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

}  // namespace
