// Several session windows of one program, opened from its main window as a
// user opens them, each covering the ones before: every window, raised and
// read back from the X server as a person reads it (`xwd -id`) and as its
// own pixels, shows its page whole, also after a language change rebuilt
// every window and after a resize. A tab that shows all the peer's displays,
// moved to a window of its own, shows them all there. In both themes.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "e2e/screen_probe.h"
#include "e2e/shell_road.h"
#include "e2e/x_window_image.h"

namespace {

using namespace std::chrono_literals;
using e2e::xdotool;

constexpr const char* kThemes[] = {"light", "dark"};

// Distinct colours of a picture, counted up to `enough`.
int colours(const QImage& image, int enough = 64) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 2) {
            seen.insert(row[x] | 0xFF000000u);
            if (static_cast<int>(seen.size()) >= enough) return enough;
        }
    }
    return static_cast<int>(seen.size());
}

// The share of pixels in which two pictures of one size differ.
double differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1.0;
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += (a.pixel(x, y) | 0xFF000000u) != (b.pixel(x, y) | 0xFF000000u) ? 1 : 0;
    return static_cast<double>(n) / (static_cast<double>(a.width()) * a.height());
}

// Whether a tip shows text: a ground and the ink of its letters.
bool hasText(const QImage& tip) { return colours(tip.copy(tip.rect().adjusted(2, 2, -2, -2)), 8) >= 4; }

struct SessionWindow {
    const char* kind;   // as the shell logs it: "(file transfer)"
    const char* title;  // a part of the window's title
};

class SessionWindowsRoad : public e2e::ShellRoad {
protected:
    std::optional<e2e::WindowBox> main_;

    void clickInMain(int x, int y) {
        ASSERT_EQ(xdotool(display(), "mousemove " + std::to_string(main_->x + x) + " " + std::to_string(main_->y + y) +
                                         " click 1"),
                  0);
    }

    // The pointer off every window, where it shows no hover and raises no tip.
    void park() { ASSERT_EQ(xdotool(display(), "mousemove 1430 890"), 0); }
    void raise(const std::string& id) { EXPECT_EQ(xdotool(display(), "windowraise " + id), 0); }
    std::string windowTitled(const std::string& part) {
        std::string out = xdotoolOutput("search --onlyvisible --name '" + part + "'");
        return out.substr(0, out.find('\n'));
    }
    std::string xdotoolOutput(const std::string& args) { return e2e::xdotoolOutput(display(), args); }

    // The tip of what lies at (x, y) of window `id` (focused first: Qt shows
    // a tip only in the active window), read both ways.
    void expectTipReadsWhole(const std::string& id, int x, int y, const std::string& shot) {
        raise(id);
        ASSERT_EQ(xdotool(display(), "windowfocus " + id), 0);
        const std::string at = xdotoolOutput("getwindowgeometry --shell " + id);
        auto value = [&at](const std::string& key) {
            const auto p = at.find(key + "=");
            return p == std::string::npos ? 0 : std::stoi(at.substr(p + key.size() + 1));
        };
        ASSERT_NO_FATAL_FAILURE(park());
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(xdotool(display(), "mousemove " + std::to_string(value("X") + x) + " " + std::to_string(value("Y") + y)), 0);
        std::vector<e2e::WindowBox> tips;
        ASSERT_TRUE(e2e::wait_for([&] { return !(tips = e2e::popupWindows(display())).empty(); }, 5s)) << "no tip came up";
        std::this_thread::sleep_for(500ms);  // drawn
        const QImage read = e2e::xwdImage(display(), tips.back().id);
        const QImage own = e2e::windowImage(display(), tips.back().id);
        ASSERT_FALSE(own.isNull());
        ASSERT_FALSE(read.isNull()) << "xwd cannot read the tip";
        read.save(QString::fromStdString((shots() / (shot + ".png")).string()));
        EXPECT_TRUE(hasText(own)) << shot << ": the tip drew no text";
        EXPECT_TRUE(hasText(read)) << shot << ": xwd -id reads the tip as one colour";
        EXPECT_LT(differing(read, own), 0.01) << shot << ": xwd -id reads another tip than its window holds";
        ASSERT_NO_FATAL_FAILURE(park());
    }

    // The window, raised, read both ways: not one colour, and xwd's reading
    // is the window's own picture.
    void expectPaintedWhole(const std::string& id, const std::string& shot) {
        raise(id);
        ASSERT_NO_FATAL_FAILURE(park());
        std::this_thread::sleep_for(700ms);
        const QImage read = e2e::xwdImage(display(), id);
        const QImage own = e2e::windowImage(display(), id);
        ASSERT_FALSE(own.isNull()) << "the window cannot be read";
        ASSERT_FALSE(read.isNull()) << "xwd cannot read the window";
        read.save(QString::fromStdString((shots() / (shot + ".png")).string()));
        EXPECT_GE(colours(own), 16) << shot << ": the window holds one colour";
        EXPECT_GE(colours(read), 16) << shot << ": xwd -id reads one colour, " << std::hex << read.pixel(read.width() / 2, read.height() / 2);
        // The remote page's picture moves between the two readings.
        EXPECT_LT(differing(read, own), 0.1) << shot << ": xwd -id reads another picture than the window holds";
    }
};

// The three kinds opened in turn from the main window; each new one lies
// over the ones before (all are centred, each a little larger).
TEST_F(SessionWindowsRoad, EveryWindowReadsBackWholeWithThreeOpenAcrossRebuildsAndResizes) {
    const std::vector<SessionWindow> windows{
        {"(file transfer)", "File Transfer"}, {"(remote)", "Remote Desktop"}, {"(terminal)", "123456789@peer-123456789 - Kestrova"}};
    for (const char* theme : kThemes) {
        SCOPED_TRACE(theme);
        storeOptions("Kestrova_local.toml", std::string("theme = '") + theme + "'\n");
        auto shell = startMainWindow();
        main_ = waitForMainWindow();
        ASSERT_TRUE(main_);
        std::this_thread::sleep_for(500ms);
        ASSERT_NO_FATAL_FAILURE(typeRemoteId(*main_, "123456789"));
        ASSERT_NO_FATAL_FAILURE(chooseConnectMenuEntry(*main_, 0));
        ASSERT_TRUE(shell->wait_for_output("[App] session window 1 shown (file transfer)", 20s)) << shell->output();
        ASSERT_NO_FATAL_FAILURE(clickConnect(*main_));
        ASSERT_TRUE(shell->wait_for_output("[App] session window 2 shown (remote)", 20s)) << shell->output();
        ASSERT_NO_FATAL_FAILURE(chooseConnectMenuEntry(*main_, 2));
        ASSERT_TRUE(shell->wait_for_output("[App] session window 3 shown (terminal)", 20s)) << shell->output();
        std::this_thread::sleep_for(1500ms);
        std::vector<std::string> ids;
        for (const auto& w : windows) {
            ids.push_back(windowTitled(w.title));
            ASSERT_FALSE(ids.back().empty()) << "no window titled " << w.title;
        }
        ASSERT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u) << "the three windows are not three";
        screenshot(std::string("three-windows-") + theme + ".png");
        for (std::size_t i = 0; i < windows.size(); ++i)
            expectPaintedWhole(ids[i], std::string("open-") + std::to_string(i + 1) + "-" + theme);
        // A tip over the three windows: the file window's Refresh (its local
        // pane's), in its own X window.
        ASSERT_NO_FATAL_FAILURE(expectTipReadsWhole(ids[0], 457, 103, std::string("refresh-tip-") + theme));

        // Settings > General > Language in the main window: the core's
        // "language" event rebuilds every session window (each one several
        // times, as every window reloads all of them).
        EXPECT_EQ(xdotool(display(), "windowraise " + main_->id + " windowfocus " + main_->id), 0);
        std::this_thread::sleep_for(300ms);
        clickInMain(main_->w - 11, 13);
        std::this_thread::sleep_for(1000ms);
        clickInMain(254, 278);
        std::this_thread::sleep_for(700ms);
        ASSERT_EQ(xdotool(display(), "key Down Return"), 0);
        for (int id = 1; id <= 3; ++id)
            ASSERT_TRUE(shell->wait_for_output("=====Global State Rebuild (win-" + std::to_string(id) + ")=====", 15s))
                << shell->output();
        std::this_thread::sleep_for(2000ms);
        for (std::size_t i = 0; i < windows.size(); ++i)
            expectPaintedWhole(ids[i], std::string("rebuilt-") + std::to_string(i + 1) + "-" + theme);

        // A resize repaints the window at its new size.
        ASSERT_EQ(xdotool(display(), "windowsize " + ids[0] + " 1100 660"), 0);
        std::this_thread::sleep_for(1000ms);
        expectPaintedWhole(ids[0], std::string("resized-1-") + theme);
        screenshot(std::string("three-windows-resized-") + theme + ".png");
        ASSERT_EQ(stopShell(*shell), 0);
    }
}

// The second tab of a remote window shows all the peer's displays at once
// (its monitor menu's "All monitors"), then moves to a new window (its tab
// menu): the new window's own pixels show both displays' pictures side by
// side, moving, as the tab did; not a black view while the core goes on
// painting textures for both.
TEST_F(SessionWindowsRoad, ATabShowingAllDisplaysMovedToANewWindowShowsThemAll) {
    writeScenario(R"({"peer": {"displays": [[1280, 720], [1280, 720]], "platform": "Windows", "version": "1.4.8"}})");
    // Two displays side by side: 2560 x 720; one alone would be 16:9.
    auto showsBoth = [](const QRect& p) { return p.height() > 40 && static_cast<double>(p.width()) / p.height() > 3.0; };
    for (const char* theme : kThemes) {
        SCOPED_TRACE(theme);
        storeOptions("Kestrova_local.toml",
                     std::string("theme = '") + theme + "'\nenable-open-new-connections-in-tabs = 'Y'\n");
        auto shell = startMainWindow();
        main_ = waitForMainWindow();
        ASSERT_TRUE(main_);
        std::this_thread::sleep_for(500ms);
        ASSERT_NO_FATAL_FAILURE(typeRemoteId(*main_, "123456789"));
        ASSERT_NO_FATAL_FAILURE(clickConnect(*main_));
        ASSERT_TRUE(shell->wait_for_output("[App] session window 1 shown (remote)", 20s)) << shell->output();
        ASSERT_NO_FATAL_FAILURE(typeRemoteId(*main_, "987654321"));
        ASSERT_NO_FATAL_FAILURE(clickConnect(*main_));
        ASSERT_TRUE(shell->wait_for_output("[Remote Page] call new_remote_desktop", 20s)) << shell->output();
        ASSERT_TRUE(waitForCall("session_start", 2, 15s)) << calls();
        const auto remote = e2e::widestWindow(display(), 1000);
        ASSERT_TRUE(remote);
        raise(remote->id);
        std::vector<e2e::Tile> tiles;
        ASSERT_TRUE(e2e::wait_for([&] { return (tiles = e2e::toolbarTiles(xvfb().screen())).size() >= 5; }, 20s))
            << "no toolbar\n" << shell->output();
        std::this_thread::sleep_for(1000ms);  // both tabs drawn with their peer's facts
        screenshot(std::string("all-displays-two-tabs-") + theme + ".png");

        // The monitor tile (94 wide, left of the five tiles before Close)
        // opens the menu of the displays' buttons: #1, #2, then all of them.
        const QPoint monitors = tiles.back().centre - QPoint(180 + 18 + 47, 0);
        ASSERT_EQ(xdotool(display(), "mousemove " + std::to_string(monitors.x()) + " " + std::to_string(monitors.y()) + " click 1"), 0);
        ASSERT_TRUE(e2e::wait_for([&] { return !e2e::popupWindows(display()).empty(); }, 5s)) << "no monitor menu";
        std::this_thread::sleep_for(500ms);
        screenshot(std::string("all-displays-monitor-menu-") + theme + ".png");
        const QPoint all = monitors + QPoint(-47 + 2 + 6 + 6 + 2 * 44 + 10, 16 + 8 + 12 + 16);
        ASSERT_EQ(xdotool(display(), "mousemove " + std::to_string(all.x()) + " " + std::to_string(all.y()) + " click 1"), 0);
        ASSERT_TRUE(e2e::wait_for([&] { return calls().find(R"("call":"session_switch_display")") != std::string::npos; }, 5s))
            << "\"All monitors\" was not pressed";
        EXPECT_NE(calls().find("[0,1]"), std::string::npos) << calls();
        QRect tab;
        ASSERT_TRUE(e2e::wait_for([&] { return showsBoth(tab = e2e::tintedPicture(xvfb().screen(), 4)); }, 15s))
            << "the tab does not show both displays: " << tab.width() << "x" << tab.height();
        screenshot(std::string("all-displays-tab-") + theme + ".png");

        // The tab menu of the second tab (the last label on the bar, read
        // from the bar's empty right part leftwards): "Move tab to new
        // window", under "Hide Toolbar".
        ASSERT_NO_FATAL_FAILURE(park());
        std::this_thread::sleep_for(300ms);
        const QImage bar = xvfb().screen();
        const int barY = remote->y + 14;
        const int emptyX = remote->x + remote->w * 3 / 4;
        const QRgb ground = bar.pixel(emptyX, barY);
        int secondTab = -1;
        for (int x = emptyX; x > remote->x && secondTab < 0; --x)
            if (std::abs(qGray(bar.pixel(x, barY)) - qGray(ground)) > 80) secondTab = x - 30;
        ASSERT_GT(secondTab, remote->x) << "no tab label on the bar";
        const auto before = e2e::shownWindows(display());
        ASSERT_EQ(xdotool(display(), "mousemove " + std::to_string(secondTab) + " " + std::to_string(barY) + " click 3"), 0);
        std::this_thread::sleep_for(800ms);
        screenshot(std::string("all-displays-tab-menu-") + theme + ".png");
        ASSERT_EQ(xdotool(display(), "mousemove " + std::to_string(secondTab + 40) + " " + std::to_string(barY + 36) + " click 1"), 0);
        ASSERT_TRUE(shell->wait_for_output("[Remote Page] call get_cached_session_data", 15s)) << shell->output();
        std::optional<e2e::WindowBox> moved;
        ASSERT_TRUE(e2e::wait_for(
            [&] {
                for (const auto& w : e2e::shownWindows(display())) {
                    bool old = false;
                    for (const auto& b : before) old = old || b.id == w.id;
                    if (!old && w.w > 400) moved = w;
                }
                return moved.has_value();
            },
            15s))
            << "no new window";

        // The new window's own pixels: both displays' pictures, and both move.
        raise(moved->id);
        QImage own;
        QRect shown;
        const bool both = e2e::wait_for(
            [&] {
                // Below the tab bar, whose selected tab is underlined in a tint.
                own = e2e::windowImage(display(), moved->id);
                if (!own.isNull()) own = own.copy(0, 32, own.width(), own.height() - 32);
                return !own.isNull() && showsBoth(shown = e2e::tintedPicture(own, 4));
            },
            15s);
        own.save(QString::fromStdString((shots() / (std::string("all-displays-moved-") + theme + ".png")).string()));
        screenshot(std::string("all-displays-moved-screen-") + theme + ".png");
        ASSERT_TRUE(both) << "the moved tab's window does not show both displays: " << shown.width() << "x" << shown.height() << " ("
                          << colours(own) << " colours)\n" << shell->output();
        for (const QRect half : {QRect(shown.left(), shown.top(), shown.width() / 2, shown.height()),
                                 QRect(shown.center().x(), shown.top(), shown.width() / 2, shown.height())}) {
            EXPECT_TRUE(e2e::wait_for([&] { return differing(own.copy(half), e2e::windowImage(display(), moved->id).copy(half.translated(0, 32))) > 0.005; }, 10s))
                << "a display's picture stands still in the new window";
        }
        ASSERT_EQ(stopShell(*shell), 0);
    }
}

}  // namespace
