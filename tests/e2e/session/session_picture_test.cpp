// `Kestrova --connect 123456789` on an X display of the test's own: the
// simulated peer's moving picture appears scaled in the tab with the peer's
// cursor over it, and SIGTERM ends the program with status 0.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>

#include <QGuiApplication>
#include <gtest/gtest.h>

#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;

bool isWhite(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }
bool isCursorRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 40 && qBlue(c) < 40; }

// The white band's top row in one column of the picture, below the frame label.
std::optional<int> bandRow(const QImage& screen, int x, int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
        if (isWhite(screen.pixel(x, y)) && isWhite(screen.pixel(x, y + 1))) return y;
    }
    return std::nullopt;
}

struct Found {
    QRect picture;  // the painted remote image
    int cursorPixels = 0;
};

// The picture is the large area of colour that is neither the page's grey nor black.
Found look(const QImage& s) {
    Found f;
    const int midY = s.height() / 2;
    int left = -1, right = -1;
    for (int x = 0; x < s.width(); ++x) {
        const QRgb c = s.pixel(x, midY);
        const bool colour = std::abs(qRed(c) - qGreen(c)) > 12 || std::abs(qGreen(c) - qBlue(c)) > 12;
        if (colour && left < 0) left = x;
        if (colour) right = x;
    }
    if (left < 0) return f;
    // Left of the middle: the toolbar's tiles are tinted too.
    const int midX = left + (right - left) / 4;
    int top = -1, bottom = -1;
    for (int y = 0; y < s.height(); ++y) {
        const QRgb c = s.pixel(midX, y);
        const bool tinted = std::abs(qRed(c) - qGreen(c)) > 12 || std::abs(qGreen(c) - qBlue(c)) > 12;
        const bool colour = tinted || isWhite(c);
        // The picture starts at its first tinted row: the white tab bar above it is not part of it.
        if (tinted && top < 0) top = y;
        if (colour) bottom = y;
    }
    f.picture = QRect(QPoint(left, top), QPoint(right, bottom));
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) f.cursorPixels += isCursorRed(s.pixel(x, y)) ? 1 : 0;
    }
    return f;
}

class SessionPicture : public e2e::ShellRoad {};

TEST_F(SessionPicture, ThePeersMovingPictureAndCursorAppearInTheTab) {
    std::unique_ptr<e2e::Child> launched;
    ASSERT_NO_FATAL_FAILURE(startSession(launched, {"--connect", "123456789"}, "(remote)"));
    e2e::Child& shell = *launched;
    auto& xvfb = this->xvfb();

    std::filesystem::create_directories(KESTROVA_SCREENSHOT_DIR);
    // Wait for the window to settle: the same picture rectangle twice running.
    Found first;
    QImage firstScreen;
    QRect previous;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        firstScreen = xvfb.screen();
        first = look(firstScreen);
        if (first.picture.width() > 400 && first.cursorPixels > 10 && first.picture == previous) break;
        previous = first.picture;
        std::this_thread::sleep_for(200ms);
    }
    xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / "session_picture_1.png");
    // The 1920 x 1080 display fitted into the window: scaled down, its shape kept.
    ASSERT_GT(first.picture.width(), 400) << shell.output();
    EXPECT_LT(first.picture.width(), 1440);
    EXPECT_NEAR(static_cast<double>(first.picture.width()) / first.picture.height(), 1920.0 / 1080.0, 0.05)
        << first.picture.x() << "," << first.picture.y() << " " << first.picture.width() << "x" << first.picture.height();
    EXPECT_GT(first.cursorPixels, 10) << "the peer's cursor is not painted";

    const int column = first.picture.center().x();
    const int labelBottom = first.picture.top() + first.picture.height() / 10;
    auto row1 = bandRow(firstScreen, column, labelBottom, first.picture.bottom() - 1);
    std::optional<int> row2;
    for (int i = 0; i < 30 && (!row2 || row2 == row1); ++i) {
        std::this_thread::sleep_for(150ms);
        QImage again = xvfb.screen();
        row2 = bandRow(again, column, labelBottom, first.picture.bottom() - 1);
        if (i == 0) xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / "session_picture_2.png");
    }
    EXPECT_TRUE(row1 || row2) << "no band in the picture";
    EXPECT_NE(row1, row2) << "the band did not move between two reads";

    shell.signal(SIGTERM);
    auto status = shell.wait_exit(10s);
    ASSERT_TRUE(status.has_value()) << shell.output();
    EXPECT_EQ(*status, 0) << shell.output();
}

TEST_F(SessionPicture, FaultyFramesAreLoggedAndReleasedAndTheSessionGoesOn) {
    testkit::TempDir dir("kestrova-scenario");
    const auto scenario = dir.path() / "scenario.json";
    {
        std::FILE* f = std::fopen(scenario.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(R"({"peer": {"displays": [[640, 360]], "faults": {"short_frames": true, "unknown_display": true}}})", f);
        std::fclose(f);
    }
    testkit::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    testkit::ScopedEnv file("KESTROVA_STANDIN_SCENARIO", scenario.string());
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--connect", "123456789"}, {});
    ASSERT_TRUE(shell.wait_for_output("onRgba error: a frame of 919040 bytes does not hold 640x360 pixels of display 0", 30s))
        << shell.output();
    // The item of a display the peer does not have holds no frame: it is released at once.
    ASSERT_TRUE(shell.wait_for_output("No display 1 in this session", 10s)) << shell.output();
    shell.signal(SIGTERM);
    auto status = shell.wait_exit(10s);
    ASSERT_TRUE(status.has_value()) << shell.output();
    EXPECT_EQ(*status, 0) << shell.output();
}

}  // namespace
