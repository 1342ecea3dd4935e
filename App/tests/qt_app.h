#pragma once

#include <QApplication>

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

}  // namespace app::testing
