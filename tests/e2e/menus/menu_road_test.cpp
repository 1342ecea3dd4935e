// The system's own pop-up menu on real X windows, driven with real input
// (xdotool): a sub-menu opens on a click beside its row, a pick in it closes
// both menus, and a click outside a menu closes it without a value.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include "common/engine_context.h"
#include "common/theme.h"
#include "desktop/widgets/popup_menu.h"
#include "fake_frame_core.h"

namespace {

using namespace std::chrono_literals;
using namespace app;

// Pumps Qt's events while waiting, because the menus live in this very process and would neither
// paint nor take a click during a plain sleep. The condition is checked before the clock, so one
// that already holds passes even with a limit of zero.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The condition never holds, so the full time is spent handling events.
void settle(std::chrono::milliseconds time = 300ms) { runUntil([] { return false; }, time); }

// A real click at a point of the screen.
bool clickAt(QPoint global) {
    const std::string command = "xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) +
                                " click 1 >/dev/null 2>&1";
    // This thread is blocked until xdotool ends, so the click is handled only in settle(). The
    // result tells that the command ran, not that the click hit anything.
    const bool sent = std::system(command.c_str()) == 0;
    settle();
    return sent;
}

QPoint centreOf(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

TEST(MenuRoad, SubMenuOnClickAPickClosesBothAndAClickOutsideClosesWithoutAValue) {
    app::testing::TestEngine e;
    // Input from xdotool reaches windows of an X server only.
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "runs on an X display (xvfb-run)";
    QWidget window;
    window.setWindowTitle("menu road");
    window.setGeometry(0, 0, 800, 600);
    MyTheme::apply(&window, ThemeMode::light);
    window.show();
    // show() sets the visible flag at once, while exposure waits for the window system; a click
    // sent earlier could miss the window.
    ASSERT_TRUE(runUntil([&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); }));
    settle();
    auto context = MenuContext::of(*e.context, &window);
    std::vector<std::string> events;
    auto entry = [&](std::string name) {
        // The name is captured by copy because the action outlives this call; events is captured
        // by reference and so has to outlive the menus.
        return std::make_shared<MenuEntryButton>(
            MenuEntryButton::textLabel(name), [&events, name] { events.push_back("action " + name); },
            QMargins(8, 0, 8, 0), /*dismissOnClicked=*/true);
    };
    auto open = [&] {
        MenuEntries entries{entry("Copy"), std::make_shared<MenuEntryDivider>(),
                            std::make_shared<MenuEntrySubMenu>("More", MenuEntries{entry("Refresh"), entry("Lock")},
                                                               QMargins(8, 0, 8, 0))};
        // An empty rectangle as anchor makes (200, 150) in the window the menu's corner. The last
        // argument records "closed" alone when the menu ends without a value.
        return showMenu(context, buildMenuItems(entries, context, {}),
                        RelativeRect::fromRect(QRectF(200, 150, 0, 0), QSizeF(window.size())), {},
                        [&events](std::optional<std::string> v) { events.push_back(v ? "closed " + *v : "closed"); });
    };

    PopupMenuRoute* menu = open();
    ASSERT_TRUE(menu);
    settle();
    EXPECT_EQ(menu->pos(), window.mapToGlobal(QPoint(200, 150)));
    // Index 2 follows the order of the entries: Copy, the divider, More.
    auto* more = qobject_cast<PopupMenuChildrenItem*>(menu->items()[2]);
    ASSERT_TRUE(more);
    ASSERT_TRUE(clickAt(centreOf(more->row())));
    // The depth counts open menus, so at 2 the top one is the sub-menu.
    ASSERT_TRUE(runUntil([&] { return context.navigator->depth() == 2; })) << "the sub-menu did not open";
    PopupMenuRoute* sub = context.navigator->top();
    settle();
    std::filesystem::create_directories(KESTROVA_SCREENSHOT_DIR);
    QGuiApplication::primaryScreen()->grabWindow(0).save(KESTROVA_SCREENSHOT_DIR "/menu-with-submenu.png");
    EXPECT_EQ(sub->pos().y(), more->mapToGlobal(QPoint(0, 0)).y());
    // The sub-menu starts where the row ends: a row 120 wide at x 200 would put it at 320.
    EXPECT_EQ(sub->pos().x(), more->mapToGlobal(QPoint(more->width(), 0)).x());

    ASSERT_TRUE(clickAt(centreOf(sub->items()[1])));
    ASSERT_TRUE(runUntil([&] { return context.navigator->depth() == 0; })) << "the menus stayed open";
    // The order matters: the menu reports its closing before the picked action runs. The pick
    // travels through the action, so the closing carries no value.
    EXPECT_EQ(events, (std::vector<std::string>{"closed", "action Lock"}));

    // A click outside an open sub-menu closes it and the menu that holds it.
    events.clear();
    menu = open();
    settle();
    // The earlier pointer belongs to the menu already closed, so the row is taken from the new
    // one.
    more = qobject_cast<PopupMenuChildrenItem*>(menu->items()[2]);
    ASSERT_TRUE(clickAt(centreOf(more->row())));
    ASSERT_TRUE(runUntil([&] { return context.navigator->depth() == 2; }));
    // Inside the 800 by 600 window but far from both menus; this single click has to bring the
    // depth from 2 to 0.
    ASSERT_TRUE(clickAt(window.mapToGlobal(QPoint(700, 550))));
    EXPECT_TRUE(runUntil([&] { return context.navigator->depth() == 0; })) << "depth " << context.navigator->depth();
    EXPECT_EQ(events, std::vector<std::string>{"closed"});
}

}  // namespace
