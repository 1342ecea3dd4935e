#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "e2e/x_close.h"
#include "e2e/shell_road.h"
#include "testkit/contrast.h"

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

using testkit::contrastIn;

// A tooltip that came up between two screens in `area`: the contrast between
// its background (the most common of the changed pixels) and its text (the
// changed pixel farthest from it). 1 when nothing came up, or an empty box.
double tipContrast(const QImage& before, const QImage& after, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) ++counts[after.pixel(x, y)];
    if (counts.empty()) return 1;
    const QRgb ground = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    QImage tip(area.size(), QImage::Format_RGB32);
    tip.fill(ground);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) tip.setPixel(x - area.left(), y - area.top(), after.pixel(x, y));
    // The box's corner is its background now.
    tip.setPixel(0, 0, ground);
    return contrastIn(tip, tip.rect());
}

// Every window and dialog in both themes, each screen saved as
// "<screen>-<theme>.png" and its texts measured against their background.
class ThemeTour : public FrameRoad {
protected:
    void shoot(const std::string& screen, const char* theme) {
        std::this_thread::sleep_for(700ms);
        screenshot(screen + "-" + theme + ".png");
    }
    void click(int x, int y) {
        ASSERT_EQ(xdotool(display(), "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 0);
    }
    void park() { ASSERT_EQ(xdotool(display(), "mousemove 1430 890"), 0); }
    // Rests the pointer on `at` in the active window `title` long enough for
    // a tooltip and answers the tip's contrast in `area`.
    double restForTip(const std::string& title, QPoint at, const QRect& area, const std::string& shot, const char* theme) {
        EXPECT_EQ(xdotool(display(), "search --onlyvisible --name '" + title + "' windowfocus"), 0);
        std::this_thread::sleep_for(300ms);
        const QImage before = xvfb().screen();
        EXPECT_EQ(xdotool(display(), "mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y())), 0);
        std::this_thread::sleep_for(2500ms);
        shoot(shot, theme);
        return tipContrast(before, xvfb().screen(), area);
    }
    std::unique_ptr<e2e::Child> start(const char* theme, const std::vector<std::string>& args, const std::string& shown) {
        storeOptions("Kestrova_local.toml", std::string("theme = '") + theme + "'\n");
        auto shell = launchShell(args);
        EXPECT_TRUE(shell->wait_for_output(shown, 30s)) << shell->output();
        return shell;
    }
    static constexpr const char* kThemes[] = {"light", "dark"};
};

TEST_F(ThemeTour, MainWindowPagesPeerTabsAndLogin) {
    writeScenario(R"({"peer_lists": {"recent": [
        {"id": "555123999", "username": "grace", "hostname": "build-box-in-the-basement-next-to-the-boiler", "platform": "Linux"},
        {"id": "987654321", "username": "eve", "hostname": "phone", "platform": "Android", "alias": "Pocket"}]}})");
    for (const char* theme : kThemes) {
        SCOPED_TRACE(theme);
        auto shell = start(theme, {}, "[App] main window shown");
        ASSERT_NO_FATAL_FAILURE(park());
        shoot("home", theme);
        QImage home = xvfb().screen();
        // A big tile's user and host, cut short, whole in its tooltip.
        EXPECT_GT(restForTip("Kestrova", QPoint(320, 314), QRect(300, 322, 420, 40), "peer-card-tip", theme), 4.5);
        ASSERT_NO_FATAL_FAILURE(park());
        std::this_thread::sleep_for(300ms);
        // This device's ID and its one-time password.
        EXPECT_GT(contrastIn(home, QRect(30, 196, 150, 28)), 4.5) << "the ID";
        EXPECT_GT(contrastIn(home, QRect(30, 250, 100, 28)), 4.5) << "the password";
        EXPECT_GT(contrastIn(home, QRect(30, 180, 40, 14)), 3.0) << "the ID's label (dimmed)";
        const char* peerTabs[] = {"recent", "favourites", "discovered", "address-book", "groups"};
        for (int i = 0; i < 5; ++i) {
            ASSERT_NO_FATAL_FAILURE(click(227 + 34 * i, 208));
            ASSERT_NO_FATAL_FAILURE(park());
            shoot(std::string("peers-") + peerTabs[i], theme);
        }
        // Signed out, the address book offers the login dialog.
        ASSERT_NO_FATAL_FAILURE(click(261 + 33 * 2, 208));
        ASSERT_NO_FATAL_FAILURE(click(605, 417));
        shoot("login", theme);
        ASSERT_EQ(xdotool(display(), "key Escape"), 0);
        ASSERT_NO_FATAL_FAILURE(click(986, 13));
        const char* pages[] = {"general", "security", "network", "display", "account", "about"};
        for (int i = 0; i < 6; ++i) {
            ASSERT_NO_FATAL_FAILURE(click(45, 95 + 40 * i));
            ASSERT_NO_FATAL_FAILURE(park());
            shoot(std::string("settings-") + pages[i], theme);
            QImage page = xvfb().screen();
            // The tab list's labels are dimmed: the large-text measure.
            EXPECT_GT(contrastIn(page, QRect(18, 288, 50, 16)), 3.0) << pages[i] << ": the tab list";
            if (i == 0) EXPECT_GT(contrastIn(page, QRect(228, 48, 120, 22)), 4.5) << "the first heading";
        }
        ASSERT_EQ(stopShell(*shell), 0);
    }
}

TEST_F(ThemeTour, SessionWindowsAndTheConnectionManager) {
    writeScenario(R"({"cm": {"clients": [{"after_ms": 300, "id": 7, "name": "Ada Lovelace", "peer_id": "123456789", "kind": "remote"}]},
                      "peers": {"555666777": {"password": "s3cret"}}})");
    auto windows = e2e::windowKinds({"remote", "file-transfer", "terminal", "port-forward", "connection-manager"});
    // The peer that asks for a password, second.
    windows.insert(windows.begin() + 1, {"remote-password", {"--connect", "555666777"}, "[App] session window 1 shown (remote)"});
    for (const char* theme : kThemes) {
        for (const auto& w : windows) {
            SCOPED_TRACE(std::string(theme) + " " + w.name);
            auto shell = start(theme, w.args, w.shown);
            ASSERT_NO_FATAL_FAILURE(park());
            std::this_thread::sleep_for(1500ms);
            shoot(w.name, theme);
            if (std::string(w.name) == "remote-password")
                EXPECT_GT(contrastIn(xvfb().screen(), QRect(587, 362, 200, 26)), 4.5) << "the message box's title";
            if (std::string(w.name) == "file-transfer")  // built before its window took the theme
                EXPECT_GT(contrastIn(xvfb().screen(), QRect(1110, 478, 180, 26)), 4.5) << "the empty job list's text";
            if (std::string(w.name) == "remote") {
                // The connection's kind and fingerprint on the tab's shield,
                // in the active window (Qt shows tooltips only there).
                // The shield: after the tab's 10 px inset and its icon (18 px and 5 px).
                EXPECT_GT(restForTip("123456789", QPoint(189, 92), QRect(170, 100, 320, 90), "remote-shield-tip", theme), 4.5);
                ASSERT_NO_FATAL_FAILURE(park());
                const int menus[] = {687, 725, 761, 796};
                for (int i = 0; i < 4; ++i) {
                    ASSERT_NO_FATAL_FAILURE(click(menus[i], 130));
                    shoot("remote-menu-" + std::to_string(i + 1), theme);
                    ASSERT_EQ(xdotool(display(), "key Escape"), 0);
                }
            }
            ASSERT_EQ(stopShell(*shell), 0);
        }
    }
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

// Session windows restored over several runs on a 1080-high screen: each run
// opens a camera window for a peer of its own, which restores the kind's
// saved frame 30 px further (its window id) and saves where it went. Every
// restored window stays inside the screen.
TEST_F(FrameRoad, RestoredSessionWindowsStayOnTheScreenRunAfterRun) {
    e2e::Display x11(1920, 1080);
    auto& xvfb = x11.xvfb();
    ASSERT_TRUE(xvfb.running()) << "Xvfb did not start";
    // Where a camera window of an earlier run was left: low on the screen.
    std::filesystem::create_directories(prefs());
    std::ofstream(prefs() / "Kestrova_local.toml")
        << "[ui_options]\n"
           "wm_ViewCamera = '{\"width\":1340.0,\"height\":780.0,\"offsetWidth\":559.0,\"offsetHeight\":419.0,"
           "\"isMaximized\":false,\"isFullscreen\":false}'\n";
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string peer = std::to_string(100000001 + run);
        auto shell = launchShellOn(x11.name(), {"--view-camera", peer});
        ASSERT_TRUE(shell->wait_for_output("[App] session window 1 shown (view camera)", 30s)) << shell->output();
        ASSERT_TRUE(shell->wait_for_output("restore lpos: ", 10s)) << shell->output();
        // The place the window was given, read from its line.
        const std::string& out = shell->output();
        const auto at = out.find("restore lpos: ");
        double w = 0, h = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + at, "restore lpos: %lf/%lf, offset:%lf/%lf", &w, &h, &x, &y), 4)
            << out.substr(at, 120);
        auto placed = e2e::waitForWindow(x11.name(), [&](const e2e::WindowBox& b) {
            return b.w == static_cast<int>(w) && b.h == static_cast<int>(h) && b.x == static_cast<int>(x) &&
                   b.y == static_cast<int>(y);
        });
        ASSERT_TRUE(placed) << "the camera window is not at " << x << "," << y << " " << w << "x" << h;
        EXPECT_GE(placed->x, 0);
        EXPECT_GE(placed->y, 0);
        EXPECT_LE(placed->x + placed->w, 1920);
        EXPECT_LE(placed->y + placed->h, 1080);
        if (run == 3) xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / "restored-camera-window.png");
        const auto status = stopShell(*shell);
        ASSERT_TRUE(status.has_value()) << shell->output();
    }
}

}  // namespace
