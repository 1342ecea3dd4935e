#pragma once

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

namespace app::testing {

// The one Qt application of a test program (offscreen). Never destroyed:
// Qt's own exit-time clean-up must not run after the test framework has torn
// down what it depends on. Inline, so a program built over several sets of
// fakes still has one.
inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "kestrova_app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The colour a button is filled with as its window shows it: a point of its
// top edge's middle, clear of the label, the icon and the border.
inline QColor buttonFill(QPushButton* button) {
    if (!button) return {};
    QWidget* window = button->window();
    return window->grab().toImage().pixelColor(button->mapTo(window, QPoint(button->width() / 2, 4)));
}

}  // namespace app::testing
