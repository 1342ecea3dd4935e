// The main window of the real `Kestrova` on an X display of the test's own,
// driven by xdotool, with peers seeded by a scenario: the home page shows
// the grouped ID, a one-time password, the green "Ready" line, the connect
// card and the peer lists; a double click on the ID puts it on the
// clipboard; refresh shows a new password; a seeded peer's ID start is
// suggested and Return opens its remote-desktop window; the kinds menu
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

#include "process.h"
#include "testkit/sandbox.h"
#include "xvfb_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

std::string xdo(const std::string& display, const std::string& args) {
    return capture("env DISPLAY=" + display + " " XDOTOOL " " + args + " 2>/dev/null");
}

std::string clipboard(const std::string& display) {
    return capture("env DISPLAY=" + display + " timeout 5 " XCLIP " -o -selection clipboard 2>/dev/null");
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
    std::string id;
};

// The main window: the widest visible window.
std::optional<Geometry> mainWindow(const std::string& display) {
    std::istringstream ids(xdo(display, "search --onlyvisible --name ."));
    std::string id;
    std::optional<Geometry> best;
    while (ids >> id) {
        std::istringstream g(xdo(display, "getwindowgeometry --shell " + id));
        Geometry geo;
        std::string line;
        while (std::getline(g, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string k = line.substr(0, eq);
            const int v = std::atoi(line.c_str() + eq + 1);
            if (k == "X") geo.x = v;
            if (k == "Y") geo.y = v;
            if (k == "WIDTH") geo.w = v;
            if (k == "HEIGHT") geo.h = v;
        }
        geo.id = id;
        if (geo.w >= 900 && (!best || geo.w > best->w)) best = geo;
    }
    return best;
}

bool near(QRgb c, QRgb want) {
    return std::abs(qRed(c) - qRed(want)) < 14 && std::abs(qGreen(c) - qGreen(want)) < 14 && std::abs(qBlue(c) - qBlue(want)) < 14;
}

int countColour(const QImage& s, QRect r, QRgb want) {
    int n = 0;
    r = r.intersected(s.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += near(s.pixel(x, y), want);
    return n;
}

// The accent bars of the ID and password boards: vertical runs of the accent
// colour in the left pane, top to bottom.
std::vector<QRect> accentBars(const QImage& s, const Geometry& w) {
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

void ensureApp() {
    static int argc = 1;
    static char name[] = "e2e_home_tests";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication* app = new QGuiApplication(argc, argv);  // for QImage's PNG writer
    (void)app;
}

class HomeRoad : public testkit::SandboxTest {
protected:
    fs::path prefs() const { return home() / "Library/Preferences/com.pellwin.Kestrova"; }
    fs::path calls() const { return root() / "calls.log"; }
    fs::path shots() const { return KESTROVA_SCREENSHOT_DIR; }
    bool logged(const std::string& needle, std::chrono::milliseconds limit = 5s) {
        return waitFor([&] { return readFile(calls()).find(needle) != std::string::npos; }, limit);
    }
    std::unique_ptr<e2e::Child> start(const std::string& display) {
        const fs::path scenario = root() / "scenario.json";
        std::ofstream(scenario) << R"({"peer_lists": {
            "recent": [{"id": "555123999", "username": "grace", "hostname": "build-box", "platform": "Linux"},
                       {"id": "987654321", "username": "ada", "hostname": "Studio-Mac", "alias": "Office"}],
            "favs": [{"id": "987654321", "username": "ada", "hostname": "Studio-Mac", "alias": "Office"}],
            "lan": [{"id": "444555666", "hostname": "printer-room"}]}})";
        testkit::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
        testkit::ScopedEnv disp("DISPLAY", display);
        testkit::ScopedEnv sc("KESTROVA_STANDIN_SCENARIO", scenario.string());
        testkit::ScopedEnv log("KESTROVA_STANDIN_CALL_LOG", calls().string());
        auto shell = std::make_unique<e2e::Child>(KESTROVA_BIN_DIR "/Kestrova", std::vector<std::string>{},
                                                  std::vector<std::string>{});
        EXPECT_TRUE(shell->wait_for_output("[App] main window shown", 30s)) << shell->output();
        return shell;
    }
};

TEST_F(HomeRoad, IdPasswordSuggestionsKindsMenuAndTheStatusLine) {
    ensureApp();
    testkit::TempDir fb("kestrova-xvfb");
    e2e::XvfbFixture xvfb(fb.path());
    ASSERT_TRUE(xvfb.running()) << "Xvfb did not start";
    const std::string display = xvfb.display();
    fs::create_directories(shots());

    auto shell = start(display);
    std::optional<Geometry> win;
    ASSERT_TRUE(waitFor([&] { return (win = mainWindow(display)).has_value(); })) << shell->collect_output();
    std::this_thread::sleep_for(2500ms);  // the first polls and the peer lists are in
    win = mainWindow(display);
    ASSERT_TRUE(win);
    QImage screen = xvfb.screen();
    xvfb.saveScreen(shots() / "home_1_ready.png");
    const QRect window(win->x, win->y, win->w, win->h);
    const QRect statusLine(win->x + 200, win->y + win->h - 44, 300, 44);
    EXPECT_GT(countColour(screen, statusLine, qRgb(0x32, 0xBE, 0xA6)), 20) << "no green status dot";
    auto bars = accentBars(screen, *win);
    ASSERT_EQ(bars.size(), 2u) << "the ID and password boards";
    auto click = [&](QPoint p, const char* how = "click 1") {
        xdo(display, "mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " " + how);
    };

    // The ID, copied as it is shown.
    const QPoint idField(bars[0].x() + 50, bars[0].bottom() - 14);
    click(idField, "click --repeat 2 --delay 80 1");
    EXPECT_TRUE(waitFor([&] { return clipboard(display) == "123 456 789"; }, 5s)) << clipboard(display);

    // A new one-time password within a poll.
    const QRect password(bars[1].x() + 10, bars[1].bottom() - 28, 110, 28);
    const QImage before = xvfb.screen().copy(password);
    click(QPoint(win->x + 152, bars[1].bottom() - 14));
    ASSERT_TRUE(logged(R"("call":"main_update_temporary_password")")) << readFile(calls());
    EXPECT_TRUE(waitFor([&] { return xvfb.screen().copy(password) != before; }, 3s)) << "the password did not change";
    xvfb.saveScreen(shots() / "home_2_new_password.png");

    // A seeded peer suggested as its ID is typed; Return opens its session.
    const QPoint remoteId(win->x + 330, win->y + 95);
    click(remoteId);
    xdo(display, "key ctrl+a BackSpace");
    xdo(display, "type --delay 60 5551");
    std::this_thread::sleep_for(900ms);
    xvfb.saveScreen(shots() / "home_3_suggestion.png");
    ASSERT_TRUE(logged(R"("call":"query_onlines","kind":"async","args":{"ids":["555123999"]})")) << readFile(calls());
    xdo(display, "key Return");
    ASSERT_TRUE(shell->wait_for_output("session window 1 shown (remote)", 20s)) << shell->collect_output();
    EXPECT_TRUE(logged(R"("id":"555123999")"));
    std::this_thread::sleep_for(1500ms);
    xvfb.saveScreen(shots() / "home_4_remote_window.png");

    // The kinds menu at the pointer: "Transfer file" opens a file-transfer window.
    // No window manager here: the main window (found before the wider session
    // window opened) is raised by hand over the session window.
    xdo(display, "windowraise " + win->id);
    std::this_thread::sleep_for(300ms);
    const QPoint kinds(win->x + win->w - 12 - 20 - 14, win->y + 150);
    click(kinds);
    std::this_thread::sleep_for(600ms);
    xvfb.saveScreen(shots() / "home_5_kinds_menu.png");
    click(QPoint(kinds.x() + 30, kinds.y() + 16));
    EXPECT_TRUE(shell->wait_for_output("shown (file transfer)", 20s)) << shell->collect_output();
    shell->signal(SIGTERM);
    (void)shell->wait_exit(10s);
}

TEST_F(HomeRoad, AStoppedServiceIsStartedAgain) {
    ensureApp();
    testkit::TempDir fb("kestrova-xvfb");
    e2e::XvfbFixture xvfb(fb.path());
    ASSERT_TRUE(xvfb.running()) << "Xvfb did not start";
    const std::string display = xvfb.display();
    fs::create_directories(shots());
    fs::create_directories(prefs());
    std::ofstream(prefs() / "Kestrova2.toml") << "[options]\nstop-service = 'Y'\n";

    auto shell = start(display);
    std::optional<Geometry> win;
    ASSERT_TRUE(waitFor([&] { return (win = mainWindow(display)).has_value(); })) << shell->collect_output();
    std::this_thread::sleep_for(2500ms);
    win = mainWindow(display);
    ASSERT_TRUE(win);
    const QRect statusLine(win->x + 200, win->y + win->h - 44, 400, 44);
    EXPECT_GT(countColour(xvfb.screen(), statusLine, qRgb(0xF5, 0x85, 0x3B)), 20) << "no orange status dot";
    EXPECT_EQ(countColour(xvfb.screen(), statusLine, qRgb(0x32, 0xBE, 0xA6)), 0);
    xvfb.saveScreen(shots() / "home_6_stopped.png");

    // "Start service" follows the text "Service is not running" on the line.
    xdo(display, "mousemove " + std::to_string(win->x + 460) + " " + std::to_string(win->y + win->h - 21) + " click 1");
    ASSERT_TRUE(logged(R"("call":"main_set_option","kind":"async","args":{"key":"stop-service","value":")")) << readFile(calls());
    EXPECT_TRUE(waitFor([&] { return countColour(xvfb.screen(), statusLine, qRgb(0x32, 0xBE, 0xA6)) > 20; }, 5s))
        << "the line did not turn green";
    xvfb.saveScreen(shots() / "home_7_started.png");
    shell->signal(SIGTERM);
    (void)shell->wait_exit(10s);
}

}  // namespace
