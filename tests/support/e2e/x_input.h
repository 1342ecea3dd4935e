#pragma once

// Keys and clicks for the windows of the test's own process: xdotool on an X
// display (the events come from the X server like a user's), Qt's own input
// events otherwise. Each step first waits for the state it needs, not for a
// time: the widget shown and placed by its layout, its window exposed.

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include "e2e/event_loop.h"

namespace e2e {

// The widget is where it is drawn: shown, on an exposed window, and no layout
// of its window is still to run (a widget made on this turn sits at 0,0 until
// its layout has run).
inline bool placed(QWidget* widget) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWindow* window = widget->window()->windowHandle();
    return widget->isVisible() && window != nullptr && window->isExposed();
}

class XInput {
public:
    XInput() { x11_ = QGuiApplication::platformName() == "xcb" && !QStandardPaths::findExecutable("xdotool").isEmpty(); }
    bool onX() const { return x11_; }

    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        if (!x11_) {
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, text);
            return;
        }
        // A complete code may close its dialog (and the field) as the last key lands.
        QPointer<QLineEdit> guard(field);
        focusWindow(field);
        xdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
        xdotool({"type", "--delay", "15", text});
        EXPECT_TRUE(runEventsUntil([&] { return !guard || guard->text() == text; }, std::chrono::seconds(5)))
            << "typed: " << (guard ? guard->text().toStdString() : std::string("(the field went)"));
    }
    // Types into any focusable widget (a multi-line editor too), after clearing it.
    void typeInto(QWidget* widget, const QString& text) {
        widget->setFocus();
        if (!x11_) {
            QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(widget, Qt::Key_Backspace);
            QTest::keyClicks(widget, text);
            return;
        }
        focusWindow(widget);
        xdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
        xdotool({"type", "--delay", "15", text});
        settleEvents(std::chrono::milliseconds(100));
    }
    void key(QWidget* focus, const char* xName, Qt::Key qtKey) {
        focus->setFocus();
        if (!x11_) {
            QTest::keyClick(focus, qtKey);
            return;
        }
        focusWindow(focus);
        xdotool({"key", "--clearmodifiers", xName});
        settleEvents(std::chrono::milliseconds(100));
    }
    void click(QWidget* widget) {
        if (!x11_) {
            QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
            return;
        }
        QPointer<QWidget> guard(widget);
        const bool ready = runEventsUntil([&] { return !guard || placed(guard); }, std::chrono::seconds(5));
        if (!guard) {
            ADD_FAILURE() << "the widget went before it could be clicked";
            return;
        }
        EXPECT_TRUE(ready) << "the widget was not shown to be clicked";
        QPoint at = widget->mapTo(widget->window(), widget->rect().center());
        xdotool({"mousemove", "--window", QString::number(widget->window()->winId()), QString::number(at.x()),
                 QString::number(at.y()), "click", "1"});
        settleEvents(std::chrono::milliseconds(100));
    }

private:
    void focusWindow(QWidget* w) {
        xdotool({"windowfocus", "--sync", QString::number(w->window()->winId())});
        // The window's focus-in is handled before the keys that follow it.
        runEventsUntil([&] { return w->window()->isActiveWindow(); }, std::chrono::seconds(2));
    }
    void xdotool(const QStringList& args) {
        QProcess p;
        p.start("xdotool", args);
        runEventsUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(10));
        settleEvents(std::chrono::milliseconds(30));
    }
    bool x11_ = false;
};

}  // namespace e2e
