// The session's text toast: shown over the window, and in the window's theme
// also when the theme changes while it shows.

#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include "common/theme.h"
#include "common/widgets/session_notices.h"
#include "fake_dialog_core.h"

namespace app {
namespace {

using testing::DialogEngine;

TEST(SessionToast, TakesTheThemeThatIsCurrentWhenItPaints) {
    DialogEngine d;
    MyTheme::apply(d.window.get(), ThemeMode::light);
    d.run();
    showTextToast(d.context(), "Remote desktop is offline", false, 2000);
    d.run();
    auto* toast = d.window->findChild<QLabel*>("sessionToast");
    ASSERT_NE(toast, nullptr);
    // A point of the toast's own surface, left of its text.
    const QPoint at = toast->mapTo(d.window.get(), QPoint(6, toast->height() / 2));
    auto lightness = [&] { return d.window->grab().toImage().pixelColor(at).lightness(); };
    // Light: a dark surface (black at 60 %); dark: a light one (white at 60 %).
    EXPECT_LT(lightness(), 110);
    MyTheme::apply(d.window.get(), ThemeMode::dark);
    d.run();
    EXPECT_GT(lightness(), 140) << "the toast kept the colours of the theme it was made in";
    MyTheme::apply(d.window.get(), ThemeMode::light);
    d.run();
    EXPECT_LT(lightness(), 110);
}

}  // namespace
}  // namespace app
