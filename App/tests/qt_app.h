#pragma once

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include "desktop/widgets/material_mod_popup_menu.h"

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

// The label under `parent` that shows exactly this text, the last one if several do.
inline QLabel* labelWithText(QWidget* parent, const QString& text) {
    QLabel* found = nullptr;
    for (auto* label : parent->findChildren<QLabel*>())
        if (label->text() == text) found = label;
    return found;
}

// The item of a menu that holds a text, its button the one a click presses.
inline FlatTextButton* itemWith(QWidget* menu, const QString& text) {
    for (auto* label : menu->findChildren<QLabel*>())
        if (label->text() == text) {
            for (QWidget* w = label; w && w != menu; w = w->parentWidget())
                if (auto* b = qobject_cast<FlatTextButton*>(w); b && b->enabledButton()) return b;
        }
    return nullptr;
}

}  // namespace app::testing
