/*
 * Shows the main window and checks its title and the status label's text.
 */
#include "main/main_window.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace app {
namespace {

TEST(MainWindow, ShowsTitleAndSaysWhatIsNotBuilt) {
    int argc = 1;
    char name[] = "app_tests";
    char* argv[] = {name, nullptr};
    // QApplication refers to argc and argv for its whole life, so both are locals declared before
    // it.
    QApplication qt(argc, argv);
    MainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), "Kestrova");
    auto* status = window.findChild<QLabel*>("status");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains("not built yet"));
}

}  // namespace
}  // namespace app
