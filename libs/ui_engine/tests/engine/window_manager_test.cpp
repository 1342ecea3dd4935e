/*
 * Runs QtWindowManager against real QWidgets. Each test makes the application first, attaches a
 * widget, and compares the calls made on the manager with the widget's state and the events
 * reported to a listener. The returned tasks are kept in locals and not awaited, as the effects
 * are checked right after the calls or after processEvents.
 */
#include "ui_engine/window_manager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace ui_engine {
namespace {

// Widgets need an application object and a process may have just one, so the tests share it.
// QApplication keeps references to argc and argv, which is why they are static too.
QApplication& qt() {
    static int argc = 1;
    static char name[] = "ui_engine_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's exit-time clean-up crashes after the tests ended.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(QtWindowManager, SettingsMadeBeforeTheWidgetExistsAreKeptAndCloseCanBePrevented) {
    qt();
    std::vector<WindowEvent> events;  // outlives the widget, which reports while it goes
    QtWindowManager wm;
    auto t1 = wm.set_opacity(0.0);
    auto t2 = wm.set_prevent_close(true);
    QWidget w;
    wm.attach(&w);
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 0.0);

    wm.add_listener([&](WindowEvent e) { events.push_back(e); });
    auto t3 = wm.wait_until_ready_to_show([] { WindowOptions o; o.size = QSize(300, 490); return o; }());
    auto t4 = wm.show();
    EXPECT_EQ(w.size(), QSize(300, 490));
    EXPECT_TRUE(wm.is_visible());

    EXPECT_FALSE(w.close());  // refused: only reported
    EXPECT_TRUE(std::find(events.begin(), events.end(), WindowEvent::close_requested) != events.end());
    EXPECT_TRUE(w.isVisible());

    // Prevent close is still on here, so this differs from the refused w.close() above only in who
    // asks.
    auto t5 = wm.close();  // the manager's own close goes through
    EXPECT_FALSE(w.isVisible());
}

TEST(QtWindowManager, ReportsMinimizeAndRestore) {
    qt();
    std::vector<WindowEvent> events;
    QtWindowManager wm;
    QWidget w;
    wm.attach(&w);
    wm.add_listener([&](WindowEvent e) { events.push_back(e); });
    auto a = wm.show();
    // Window state changes can arrive as events, so the queue is emptied after each step to keep
    // minimize and restore apart.
    QApplication::processEvents();
    auto b = wm.minimize();
    QApplication::processEvents();
    auto c = wm.restore();
    QApplication::processEvents();
    std::vector<WindowEvent> state_changes;
    // Showing the window may report other events such as focus or resize; only these two matter
    // here.
    for (auto e : events) {
        if (e == WindowEvent::minimize || e == WindowEvent::restore) state_changes.push_back(e);
    }
    EXPECT_EQ(state_changes, (std::vector<WindowEvent>{WindowEvent::minimize, WindowEvent::restore}));
}

TEST(QtWindowManager, TheTitleIsShownAsGiven) {
    qt();
    QtWindowManager wm;
    QWidget w;
    wm.attach(&w);
    auto shown = wm.show();
    // Qt treats [*] in a window title as the place for its modified mark. With the modified flag
    // set, an unescaped one would turn into a star, so the text is checked on the native window
    // handle, after Qt's substitution.
    auto titled = wm.set_title("Desk [*] of [*][*]");
    w.setWindowModified(true);
    ASSERT_NE(w.windowHandle(), nullptr);
    EXPECT_EQ(w.windowHandle()->title(), "Desk [*] of [*][*]");
}

}  // namespace
}  // namespace ui_engine
