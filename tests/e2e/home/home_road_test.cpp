// The main window of the real `Kestrova` on an X display of the test's own,
// driven by xdotool, with peers seeded by a scenario: the home page shows
// the grouped ID, a one-time password, the green "Ready" line, the connect
// card and the peer lists; a double click on the ID puts it on the
// clipboard; refresh shows a new password; a seeded peer's ID start is
// suggested while Return opens a session for the ID as typed; the kinds menu
// opens a file transfer; a stopped service shows orange and Start service
// brings "Ready" back.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using e2e::WindowBox;

std::string xdo(const std::string& display, const std::string& args) { return e2e::xdotoolOutput(display, args); }

std::string clipboard(const std::string& display) {
    return e2e::commandOutput("env DISPLAY=" + display + " timeout 5 " XCLIP " -o -selection clipboard 2>/dev/null");
}

bool near(QRgb c, QRgb want) { return e2e::colourNear(c, want, 14); }

int countColour(const QImage& s, QRect r, QRgb want) { return e2e::countColour(s, r, want, 14); }

// The accent bars of the ID and password boards: vertical runs of the accent
// colour in the left pane, top to bottom.
std::vector<QRect> accentBars(const QImage& s, const WindowBox& w) {
    std::vector<QRect> bars;
    const QRgb accent = qRgb(0x00, 0x71, 0xFF);
    for (int x = w.x; x < w.x + 60; ++x) {
        int start = -1;
        for (int y = w.y; y < w.y + w.h; ++y) {
            // The bars are 2 wide; the logo's blue is wider.
            const bool on = near(s.pixel(x, y), accent) && !near(s.pixel(x + 4, y), accent);
            if (on && start < 0) start = y;
            if ((!on || y == w.y + w.h - 1) && start >= 0) {
                if (y - start > 20) bars.emplace_back(x, start, 2, y - start);
                start = -1;
            }
        }
        if (!bars.empty()) return bars;
    }
    return bars;
}

class HomeRoad : public e2e::ShellRoad {
protected:
    bool logged(const std::string& needle, std::chrono::milliseconds limit = 5s) {
        return e2e::wait_for_in_file(callLog(), needle, limit);
    }
    std::unique_ptr<e2e::Child> start() {
        writeScenario(R"({"peer_lists": {
            "recent": [{"id": "555123999", "username": "grace", "hostname": "build-box", "platform": "Linux"},
                       {"id": "987654321", "username": "ada", "hostname": "Studio-Mac", "alias": "Office"}],
            "favs": [{"id": "987654321", "username": "ada", "hostname": "Studio-Mac", "alias": "Office"}],
            "lan": [{"id": "444555666", "hostname": "printer-room"}]}})");
        return startMainWindow();
    }
};

TEST_F(HomeRoad, IdPasswordSuggestionsKindsMenuAndTheStatusLine) {

    auto shell = start();
    auto win = waitForMainWindow();
    ASSERT_TRUE(win) << shell->collect_output();
    std::this_thread::sleep_for(2500ms);  // the first polls and the peer lists are in
    win = e2e::widestWindow(display());
    ASSERT_TRUE(win);
    QImage screen = xvfb().screen();
    xvfb().saveScreen(shots() / "home_1_ready.png");
    const QRect window(win->x, win->y, win->w, win->h);
    const QRect statusLine(win->x + 200, win->y + win->h - 44, 300, 44);
    EXPECT_GT(countColour(screen, statusLine, qRgb(0x32, 0xBE, 0xA6)), 20) << "no green status dot";
    auto bars = accentBars(screen, *win);
    ASSERT_EQ(bars.size(), 2u) << "the ID and password boards";
    auto click = [&](QPoint p, const char* how = "click 1") {
        xdo(display(), "mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " " + how);
    };

    // The ID, copied as it is shown.
    const QPoint idField(bars[0].x() + 50, bars[0].bottom() - 14);
    click(idField, "click --repeat 2 --delay 80 1");
    EXPECT_TRUE(e2e::wait_for([&] { return clipboard(display()) == "123 456 789"; }, 5s)) << clipboard(display());

    // A new one-time password within a poll.
    const QRect password(bars[1].x() + 10, bars[1].bottom() - 28, 110, 28);
    const QImage before = xvfb().screen().copy(password);
    click(QPoint(win->x + 152, bars[1].bottom() - 14));
    ASSERT_TRUE(logged(R"("call":"main_update_temporary_password")")) << calls();
    EXPECT_TRUE(e2e::wait_for([&] { return xvfb().screen().copy(password) != before; }, 3s)) << "the password did not change";
    xvfb().saveScreen(shots() / "home_2_new_password.png");

    // A seeded peer suggested as its ID is typed; Return still connects to
    // the ID as typed, not to the suggestion.
    const QPoint remoteId(win->x + 330, win->y + 95);
    click(remoteId);
    xdo(display(), "key ctrl+a BackSpace");
    xdo(display(), "type --delay 60 5551");
    std::this_thread::sleep_for(900ms);
    xvfb().saveScreen(shots() / "home_3_suggestion.png");
    ASSERT_TRUE(logged(R"("call":"query_onlines","kind":"async","args":{"ids":["555123999"]})")) << calls();
    xdo(display(), "key Return");
    ASSERT_TRUE(shell->wait_for_output("session window 1 shown (remote)", 20s)) << shell->collect_output();
    EXPECT_TRUE(logged(R"("id":"5551")")) << calls();
    EXPECT_EQ(calls().find(R"("id":"555123999")"), std::string::npos) << calls();
    std::this_thread::sleep_for(1500ms);
    xvfb().saveScreen(shots() / "home_4_remote_window.png");

    // The kinds menu at the pointer: "Transfer file" opens a file-transfer window.
    // No window manager here: the main window (found before the wider session
    // window opened) is raised by hand over the session window.
    xdo(display(), "windowraise " + win->id);
    std::this_thread::sleep_for(300ms);
    const QPoint kinds(win->x + win->w - 12 - 20 - 14, win->y + 150);
    click(kinds);
    std::this_thread::sleep_for(600ms);
    xvfb().saveScreen(shots() / "home_5_kinds_menu.png");
    click(QPoint(kinds.x() + 30, kinds.y() + 16));
    EXPECT_TRUE(shell->wait_for_output("shown (file transfer)", 20s)) << shell->collect_output();
    shell->signal(SIGTERM);
    (void)shell->wait_exit(10s);
}

TEST_F(HomeRoad, AStoppedServiceIsStartedAgain) {
    storeOptions("Kestrova2.toml", "stop-service = 'Y'\n");

    auto shell = start();
    auto win = waitForMainWindow();
    ASSERT_TRUE(win) << shell->collect_output();
    std::this_thread::sleep_for(2500ms);
    win = e2e::widestWindow(display());
    ASSERT_TRUE(win);
    const QRect statusLine(win->x + 200, win->y + win->h - 44, 400, 44);
    EXPECT_GT(countColour(xvfb().screen(), statusLine, qRgb(0xF5, 0x85, 0x3B)), 20) << "no orange status dot";
    EXPECT_EQ(countColour(xvfb().screen(), statusLine, qRgb(0x32, 0xBE, 0xA6)), 0);
    xvfb().saveScreen(shots() / "home_6_stopped.png");

    // "Start service" follows the text "Service is not running" on the line.
    xdo(display(), "mousemove " + std::to_string(win->x + 460) + " " + std::to_string(win->y + win->h - 21) + " click 1");
    ASSERT_TRUE(logged(R"("call":"main_set_option","kind":"async","args":{"key":"stop-service","value":")")) << calls();
    EXPECT_TRUE(e2e::wait_for([&] { return countColour(xvfb().screen(), statusLine, qRgb(0x32, 0xBE, 0xA6)) > 20; }, 5s))
        << "the line did not turn green";
    xvfb().saveScreen(shots() / "home_7_started.png");
    shell->signal(SIGTERM);
    (void)shell->wait_exit(10s);
}

}  // namespace
