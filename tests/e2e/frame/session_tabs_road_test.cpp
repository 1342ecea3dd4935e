// The session windows' tabs of the real shell on an X display of its own, in
// both themes: each tab shows the peer's alias (through the tab frame's label
// getter) after its icon, and the remote tab's shield tip keeps each of its
// lines whole and draws its text into its own X window.

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "e2e/shell_road.h"
#include "e2e/x_window_image.h"
#include "testkit/contrast.h"

namespace {

using namespace std::chrono_literals;
using e2e::xdotool;

constexpr const char* kAlias = "Office";
constexpr int kStripLeft = 78;  // the room of the window's own buttons
constexpr const char* kThemes[] = {"light", "dark"};

// The rightmost column of the selected first tab's text, from the strip's
// left edge: pixels of neither the tab's own ground nor the bar's.
int inkExtent(const QImage& s, const e2e::WindowBox& w) {
    const int left = w.x + kStripLeft;
    const QRgb tab = s.pixel(left + 2, w.y + 4);
    const QRgb bar = s.pixel(w.x + w.w - 80, w.y + 4);
    int last = 0;
    for (int x = left; x < w.x + w.w - 80 && x < s.width(); ++x)
        for (int y = w.y + 4; y < w.y + 24; ++y)
            if (s.pixel(x, y) != tab && s.pixel(x, y) != bar) last = x - left;
    return last;
}

// Bands of rows that hold ink: the lines of a tip's text (its padding's
// columns left out, so that no corner counts).
int textLines(const QImage& tip) {
    const QRgb ground = tip.pixel(tip.width() / 2, 1);
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < tip.height(); ++y) {
        bool ink = false;
        for (int x = 6; x < tip.width() - 6 && !ink; ++x) ink = tip.pixel(x, y) != ground;
        if (ink && !inLine) ++lines;
        inLine = ink;
    }
    return lines;
}

int argc = 1;
char arg0[] = "session_tabs_road";
char* argv[] = {arg0, nullptr};

class SessionTabRoad : public e2e::ShellRoad {
protected:
    static void SetUpTestSuite() {
        // The labels' widths are measured in the fonts the shell draws with.
        if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    }
    std::unique_ptr<e2e::Child> start(const char* theme, const std::vector<std::string>& args, const std::string& shown) {
        storeOptions("Kestrova_local.toml", std::string("theme = '") + theme + "'\n");
        auto shell = launchShell(args);
        EXPECT_TRUE(shell->wait_for_output(shown, 30s)) << shell->output();
        return shell;
    }
};

TEST_F(SessionTabRoad, EverySessionTabShowsThePeersAliasAfterItsIcon) {
    writeScenario(std::string(R"({"peer_lists": {"recent": [{"id": "123456789", "alias": ")") + kAlias +
                  R"(", "hostname": "box", "platform": "Linux"}]}})");
    const auto windows = e2e::windowKinds({"remote", "view-camera", "file-transfer", "port-forward", "terminal"});
    const std::string host = "@peer-123456789";
    QFont font;
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    // Where the label ends (10 px inset, the 18 px icon and 5 px): with the
    // alias, or with the peer ID the tab was labelled with.
    auto end = [&](const std::string& label) { return 10 + 23 + metrics.horizontalAdvance(QString::fromStdString(label)); };
    for (const char* theme : kThemes) {
        for (const auto& w : windows) {
            SCOPED_TRACE(std::string(theme) + " " + w.name);
            auto shell = start(theme, w.args, w.shown);
            ASSERT_EQ(xdotool(display(), "mousemove 1430 890"), 0);
            std::this_thread::sleep_for(1500ms);
            auto window = e2e::widestWindow(display());
            ASSERT_TRUE(window);
            const QImage shot = xvfb().screen();
            screenshot(std::string("tab-") + w.name + "-" + theme + ".png");
            const bool terminal = std::string(w.name) == "terminal";
            // The remote and camera tabs show the connection's shield (18 px and 5 px) before the label.
            const std::string name = w.name;
            const int shield = name == "remote" || name == "view-camera" ? 23 : 0;
            const int withAlias = shield + end(std::string(kAlias) + (terminal ? " #1" : host));
            const int withId = shield + end(std::string("123456789") + (terminal ? " #1" : host));
            const int shown = inkExtent(shot, *window);
            EXPECT_LT(std::abs(shown - withAlias), std::abs(shown - withId))
                << "the tab's text ends at " << shown << ": " << withAlias << " with the alias, " << withId << " with the ID";
            EXPECT_LT(std::abs(shown - withAlias), 8);
            ASSERT_EQ(stopShell(*shell), 0);
        }
    }
}

// The session opened from the main window, as a user opens it: the tip lies
// over the session window, which lies over the main window, and reads back
// with its text both as `xwd -id` reads it and as its window's own pixels.
TEST_F(SessionTabRoad, TheShieldTipKeepsItsLinesWholeAndDrawsItsText) {
    for (const char* theme : kThemes) {
        SCOPED_TRACE(theme);
        storeOptions("Kestrova_local.toml", std::string("theme = '") + theme + "'\n");
        auto shell = startMainWindow();
        auto main = waitForMainWindow();
        ASSERT_TRUE(main);
        ASSERT_NO_FATAL_FAILURE(typeRemoteId(*main, "123456789"));
        ASSERT_NO_FATAL_FAILURE(clickConnect(*main));
        ASSERT_TRUE(shell->wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell->output();
        std::this_thread::sleep_for(1500ms);
        auto window = e2e::widestWindow(display(), main->w + 1);
        ASSERT_TRUE(window) << "no session window wider than the main window";
        // Qt shows a tip only in the active window. The shield follows the
        // tab's 10 px inset and its 18 px icon with 5 px after it.
        ASSERT_EQ(xdotool(display(), "search --onlyvisible --name 'Remote Desktop' windowfocus"), 0);
        ASSERT_EQ(xdotool(display(), "mousemove 1000 600"), 0);
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(xdotool(display(), "mousemove " + std::to_string(window->x + kStripLeft + 42) + " " +
                                         std::to_string(window->y + 13)),
                  0);
        std::vector<e2e::WindowBox> tips;
        e2e::wait_for([&] { return !(tips = e2e::popupWindows(display())).empty(); }, 5s);
        ASSERT_FALSE(tips.empty()) << "no tip came up";
        std::this_thread::sleep_for(500ms);  // drawn
        const QImage own = e2e::windowImage(display(), tips.back().id);
        const QImage read = e2e::xwdImage(display(), tips.back().id);
        ASSERT_FALSE(own.isNull());
        ASSERT_FALSE(read.isNull()) << "xwd cannot read the tip";
        read.save(QString::fromStdString((shots() / (std::string("shield-tip-") + theme + ".png")).string()));
        screenshot(std::string("shield-tip-screen-") + theme + ".png");
        for (const QImage* tip : {&own, &read}) {
            SCOPED_TRACE(tip == &own ? "the tip's own pixels" : "xwd -id");
            // The kind of connection, "Fingerprint:", and the fingerprint of 39
            // characters on one line.
            EXPECT_EQ(textLines(*tip), 3);
            EXPECT_GT(testkit::contrastIn(*tip, tip->rect().adjusted(1, 1, -1, -1)), 4.5) << "the tip's text cannot be read";
        }
        ASSERT_EQ(stopShell(*shell), 0);
    }
}

}  // namespace
