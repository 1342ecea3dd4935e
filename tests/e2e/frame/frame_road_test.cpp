#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "e2e/x_close.h"
#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;

// Pixels in a box that differ from the colour at its top-left corner.
int inkIn(const QImage& s, const QRect& box) {
    const QRgb ground = s.pixel(box.topLeft());
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) n += s.pixel(x, y) != ground ? 1 : 0;
    return n;
}

using e2e::xdotool;

class FrameRoad : public e2e::ShellRoad {};

TEST_F(FrameRoad, MainWindowBarInBothThemesAndTheSettingsTab) {
    std::filesystem::create_directories(KESTROVA_SCREENSHOT_DIR);
    struct Case {
        const char* theme;
        QRgb page;
    };
    for (auto c : {Case{"light", 0xFFFFFFFF}, Case{"dark", 0xFF18191E}}) {
        SCOPED_TRACE(c.theme);
        e2e::Display x11;
        auto& xvfb = x11.xvfb();
        ASSERT_TRUE(xvfb.running()) << "Xvfb did not start";
        const auto scenario = scenarioFile();
        std::ofstream(scenario) << R"({"answers":[{"call":"main_get_local_option","value":")" << c.theme << R"("}]})";
        e2e::ScopedDisplayEnv onX(xvfb.display());
        testkit::ScopedEnv script("KESTROVA_STANDIN_SCENARIO", scenario.string());
        e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {}, {});
        ASSERT_TRUE(shell.wait_for_output("[App] main window shown", 30s)) << shell.output();
        std::this_thread::sleep_for(800ms);
        QImage before = xvfb.screen();
        ASSERT_FALSE(before.isNull());
        xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / (std::string("main-") + c.theme + ".png"));
        // The window opens at the top-left corner of the display (no window manager).
        EXPECT_EQ(before.pixel(500, 200), c.page);
        // Home alone: the strip right of the window buttons' room is empty.
        const QRect strip(80, 2, 300, 22);
        EXPECT_EQ(inkIn(before, strip), 0);

        // The Settings button at the right end of the bar adds and selects its tab.
        ASSERT_EQ(xdotool(xvfb.display(), "mousemove 986 13 click 1"), 0);
        std::this_thread::sleep_for(800ms);
        ASSERT_EQ(xdotool(xvfb.display(), "mousemove 500 300"), 0);
        std::this_thread::sleep_for(300ms);
        QImage after = xvfb.screen();
        xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / (std::string("main-settings-") + c.theme + ".png"));
        EXPECT_GT(inkIn(after, strip), 100) << "both tabs show in the strip";
        shell.signal(SIGTERM);
        shell.wait_exit(10s);
    }
}

TEST_F(FrameRoad, ConnectWindowShowsItsTabAndClosingItEndsTheProgram) {
    std::unique_ptr<e2e::Child> launched;
    ASSERT_NO_FATAL_FAILURE(startSession(launched, {"--connect", "123456789"}));
    e2e::Child& shell = *launched;
    auto& xvfb = this->xvfb();
    std::this_thread::sleep_for(1500ms);
    QImage screen = xvfb.screen();
    ASSERT_FALSE(screen.isNull());
    xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / "connect-session-window.png");
    // The session window's bar shows its one labelled tab right of the window buttons' room.
    EXPECT_GT(inkIn(screen, QRect(69 + 80, 79 + 2, 200, 22)), 50);

    ASSERT_TRUE(e2e::requestClose(xvfb.display(), "Remote Desktop")) << "no session window on the display";
    EXPECT_TRUE(shell.wait_for_output("[Main] call hide", 10s)) << shell.output();
    auto status = shell.wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the program did not end\n" << shell.output();
    EXPECT_EQ(*status, 0) << shell.output();
}

// A second start with a link while the application runs: the link goes to
// the running one, which opens its session window; no second main window
// comes up, and the link's password shows in no output.
TEST_F(FrameRoad, ASecondStartsLinkOpensInTheRunningApplication) {
    auto& xvfb = this->xvfb();
    ASSERT_TRUE(xvfb.running());
    e2e::ScopedDisplayEnv onX(xvfb.display());
    e2e::Child first(KESTROVA_BIN_DIR "/Kestrova", {}, {});
    ASSERT_TRUE(first.wait_for_output("[App] main window shown", 30s)) << first.output();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(e2e::shownTitled(xvfb.display(), "Kestrova"), 1);

    e2e::Child second(KESTROVA_BIN_DIR "/Kestrova", {"kestrova://connect/123456789?password=pw-secret-5"}, {});
    const auto status = second.wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the second start runs on: " << second.collect_output();
    EXPECT_EQ(*status, 0) << second.output();
    EXPECT_NE(second.output().find("[shell] the link went to the running Kestrova"), std::string::npos) << second.output();
    ASSERT_TRUE(first.wait_for_output("[App] session window 1 shown (remote)", 30s)) << first.output();
    EXPECT_NE(first.output().find("A uri was received: kestrova://connect/123456789"), std::string::npos) << first.output();
    std::this_thread::sleep_for(1000ms);
    xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / "second-start-link.png");
    EXPECT_EQ(e2e::shownTitled(xvfb.display(), "Kestrova"), 1) << "a second main window";
    first.signal(SIGTERM);
    first.wait_exit(10s);
    for (const std::string& out : {first.output(), second.output()}) {
        EXPECT_EQ(out.find("pw-secret-5"), std::string::npos) << "the link's password shows";
    }
}

}  // namespace
