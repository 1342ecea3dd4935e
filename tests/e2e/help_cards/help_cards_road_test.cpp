// The real `Kestrova` on an X display of the test's own, driven by xdotool,
// with the stand-in core steered by a scenario: a refused screen-recording
// permission shows its help card, Configure and the user's grant take it
// away within a tick; a newer release goes from its card through the
// verifying and progress dialogs and the counted-down prompt to "update-me",
// and Cancel during a download closes the dialog; `--install` into a folder
// that is not empty warns, and Continue hands the installation to the core,
// which installs there, starts the installed copy and ends; a target that
// cannot be written is reported.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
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

using e2e::read_file;
using e2e::WindowBox;

std::string xdo(const std::string& display, const std::string& args) { return e2e::xdotoolOutput(display, args); }

// By class: the install window has no title.
std::optional<WindowBox> widestWindow(const std::string& display, int minWidth) {
    return e2e::widestWindow(display, minWidth, e2e::WindowKey::windowClass);
}

bool near(QRgb c, QRgb want, int tolerance = 14) { return e2e::colourNear(c, want, tolerance); }

// The help card's box: the rows whose left edge has the gradient's first colour.
std::optional<QRect> helpCard(const QImage& s, const WindowBox& w) {
    const int x = w.x + 26;
    int top = -1, bottom = -1;
    for (int y = w.y; y < w.y + w.h; ++y) {
        if (near(s.pixel(x, y), qRgb(0xE2, 0x42, 0xBC), 20)) {
            if (top < 0) top = y;
            bottom = y;
        }
    }
    if (top < 0 || bottom - top < 30) return std::nullopt;
    return QRect(w.x + 20, top, 169, bottom - top + 1);
}

// The longest horizontal run of one colour in a region: its middle and length.
std::pair<QPoint, int> longestRun(const QImage& s, QRect r, QRgb want, int tolerance = 14) {
    r = r.intersected(s.rect());
    std::pair<QPoint, int> best{{}, 0};
    for (int y = r.top(); y <= r.bottom(); ++y) {
        int start = -1;
        for (int x = r.left(); x <= r.right() + 1; ++x) {
            const bool on = x <= r.right() && near(s.pixel(x, y), want, tolerance);
            if (on && start < 0) start = x;
            if (!on && start >= 0) {
                if (x - start > best.second) best = {QPoint((start + x) / 2, y), x - start};
                start = -1;
            }
        }
    }
    return best;
}

// The longest run of a filled button of that colour: the colour goes on
// below the run's middle (an outlined button's edge is one pixel high).
std::pair<QPoint, int> longestFilledRun(const QImage& s, QRect r, QRgb want) {
    r = r.intersected(s.rect());
    std::pair<QPoint, int> best{{}, 0};
    for (int y = r.top(); y <= r.bottom() - 8; ++y) {
        int start = -1;
        for (int x = r.left(); x <= r.right() + 1; ++x) {
            const bool on = x <= r.right() && near(s.pixel(x, y), want);
            if (on && start < 0) start = x;
            if (!on && start >= 0) {
                const QPoint middle((start + x) / 2, y);
                if (x - start > best.second && near(s.pixel(middle.x(), y + 8), want)) best = {middle + QPoint(0, 8), x - start};
                start = -1;
            }
        }
    }
    return best;
}

// The card's button: its white outline's top edge, the longest white run in the card.
// The card once it stays put: on a loaded machine the page may still be
// laying out when the card first shows, and a click at its first place misses.
std::optional<QRect> settledCard(const e2e::XvfbFixture& xvfb, const WindowBox& w) {
    std::optional<QRect> last;
    std::optional<QRect> found;
    e2e::wait_for([&] {
        auto now = helpCard(xvfb.screen(), w);
        const bool same = now && last && *now == *last;
        last = now;
        if (same) found = now;
        return same;
    }, 10s);
    return found;
}

std::optional<QPoint> cardButton(const QImage& s, QRect card) {
    auto [middle, length] = longestRun(s, card.adjusted(4, 4, -4, -4), qRgb(0xFF, 0xFF, 0xFF), 10);
    if (length < 100) return std::nullopt;
    return middle + QPoint(0, 18);
}

const QRgb kPrimary = qRgb(0x00, 0x71, 0xFF);

class HelpCardsRoad : public e2e::ShellRoad {
protected:
    bool logged(const std::string& needle, std::chrono::milliseconds limit = 5s) {
        return e2e::wait_for_in_file(callLog(), needle, limit);
    }
    std::unique_ptr<e2e::Child> start(const std::string& scenarioText, std::vector<std::string> args = {},
                                      const char* shown = "[App] main window shown") {
        writeScenario(scenarioText);
        auto shell = launchShell(args);
        EXPECT_TRUE(shell->wait_for_output(shown, 30s)) << shell->output();
        return shell;
    }
    void click(const std::string& display, QPoint p) {
        xdo(display, "mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
    }
};

TEST_F(HelpCardsRoad, ARefusedPermissionShowsItsCardUntilTheUserGrantsIt) {

    auto shell = start(R"({"permissions": {"screen_recording": false}})");
    std::optional<WindowBox> win;
    ASSERT_TRUE(e2e::wait_for([&] { return (win = widestWindow(display(), 900)).has_value(); })) << shell->collect_output();
    std::optional<QRect> card;
    ASSERT_TRUE(e2e::wait_for([&] { return helpCard(xvfb().screen(), *win).has_value(); })) << "no help card";
    card = settledCard(xvfb(), *win);
    ASSERT_TRUE(card) << "the card kept moving";
    std::this_thread::sleep_for(500ms);
    xvfb().saveScreen(shots() / "cards_1_screen_recording.png");
    auto button = cardButton(xvfb().screen(), *card);
    ASSERT_TRUE(button) << "no Configure button on the card";
    click(display(), *button);
    ASSERT_TRUE(logged(R"("call":"main_is_can_screen_recording","kind":"sync","args":{"prompt":true})")) << calls();
    // The stand-in's user grants it; the next tick sees it and the card goes.
    EXPECT_TRUE(e2e::wait_for([&] { return !helpCard(xvfb().screen(), *win); }, 3s)) << "the card stayed";
    std::this_thread::sleep_for(300ms);
    xvfb().saveScreen(shots() / "cards_2_granted.png");
    shell->signal(SIGTERM);
    (void)shell->wait_exit(10s);
}

TEST_F(HelpCardsRoad, ANewerReleaseIsVerifiedDownloadedAndHandedOverAndADownloadCanBeCancelled) {

    auto shell = start(R"({"update": {"version": "1.5.0", "total_size": 4000000, "download_ms": 3000}})");
    std::optional<WindowBox> win;
    ASSERT_TRUE(e2e::wait_for([&] { return (win = widestWindow(display(), 900)).has_value(); })) << shell->collect_output();
    std::optional<QRect> card;
    ASSERT_TRUE(e2e::wait_for([&] { return helpCard(xvfb().screen(), *win).has_value(); })) << "no new-version card";
    card = settledCard(xvfb(), *win);
    ASSERT_TRUE(card) << "the card kept moving";
    std::this_thread::sleep_for(500ms);
    xvfb().saveScreen(shots() / "update_1_card.png");
    auto button = cardButton(xvfb().screen(), *card);
    ASSERT_TRUE(button) << "no Update button";
    click(display(), *button);
    ASSERT_TRUE(logged(R"("key":"verified-download-url-https://kestrova.example/releases/1.5.0")")) << calls();
    ASSERT_TRUE(logged(R"("key":"download-new-version")")) << calls();
    ASSERT_TRUE(logged(R"("key":"download-data-road-)")) << calls();
    std::this_thread::sleep_for(1200ms);
    xvfb().saveScreen(shots() / "update_2_downloading.png");
    // Finished after 3 s; the prompt's OK presses itself 5 s later.
    ASSERT_TRUE(logged(R"("key":"remove-downloader")", 6s)) << calls();
    std::this_thread::sleep_for(1500ms);
    xvfb().saveScreen(shots() / "update_3_install_prompt.png");
    ASSERT_TRUE(logged(R"("key":"update-me","value":"https://download.kestrova.example/kestrova-1.5.0.dmg")", 8s))
        << calls();

    // Again, and Cancel while it downloads: the outlined Cancel's top edge is
    // the dialog's longest run of the accent colour.
    xdo(display(), "mousemove " + std::to_string(win->x + 600) + " " + std::to_string(win->y + 500));  // off the button's hover
    std::this_thread::sleep_for(500ms);
    card = helpCard(xvfb().screen(), *win);
    ASSERT_TRUE(card) << "the card went";
    button = cardButton(xvfb().screen(), *card);
    ASSERT_TRUE(button);
    click(display(), *button);
    std::this_thread::sleep_for(1200ms);
    const QRect window(win->x, win->y, win->w, win->h);
    auto [cancel, length] = longestRun(xvfb().screen(), window, kPrimary);
    ASSERT_GT(length, 40) << "no Cancel button";
    click(display(), cancel + QPoint(0, 10));
    ASSERT_TRUE(logged(R"("key":"cancel-downloader")")) << calls();
    EXPECT_TRUE(e2e::wait_for([&] { return longestRun(xvfb().screen(), window, kPrimary).second < 40; }, 4s)) << "the dialog stayed";
    xvfb().saveScreen(shots() / "update_4_cancelled.png");
    shell->signal(SIGTERM);
    (void)shell->wait_exit(10s);
}

TEST_F(HelpCardsRoad, InstallingIntoAFolderThatIsNotEmptyWarnsThenStarts) {
    const fs::path target = root() / "Applications" / "Kestrova.app";
    fs::create_directories(target);
    std::ofstream(target / "Info.plist") << "old";

    auto shell = start(R"({"answers": [{"call": "install_install_path", "value": ")" + target.string() +
                           R"("}, {"call": "main_is_installed", "value": false}]})",
                       {"--install"}, "[App] install page shown");
    // The page is shown first and centred on the screen after.
    std::optional<WindowBox> win;
    ASSERT_TRUE(e2e::wait_for([&] {
        return (win = widestWindow(display(), 700)) && std::abs(2 * win->x + win->w - xvfb().width()) <= 2 &&
               std::abs(2 * win->y + win->h - xvfb().height()) <= 2;
    })) << shell->collect_output();
    const QRect window(win->x, win->y, win->w, win->h);
    QImage screen;
    auto orange = [&] {
        screen = xvfb().screen();
        int n = 0;
        for (int y = window.top(); y < window.top() + 250; ++y)
            for (int x = window.left(); x < window.right(); ++x) n += near(screen.pixel(x, y), qRgb(0xF5, 0x7C, 0x00), 30);
        return n;
    };
    EXPECT_TRUE(e2e::wait_for([&] { return orange() > 20; })) << "no orange warning under the path";
    xvfb().saveScreen(shots() / "install_1_page.png");

    // "Accept and Install", the page's one filled button.
    auto [accept, acceptRun] = longestFilledRun(screen, window, kPrimary);
    ASSERT_GT(acceptRun, 60) << "no Accept and Install";
    click(display(), accept);
    std::this_thread::sleep_for(800ms);
    xvfb().saveScreen(shots() / "install_2_warning.png");
    // "Continue", the warning's filled button (the page under the mask is dimmed).
    auto [go, goRun] = longestFilledRun(xvfb().screen(), window, kPrimary);
    ASSERT_GT(goRun, 40) << "no Continue";
    click(display(), go);
    ASSERT_TRUE(logged(R"("call":"install_install_me","kind":"async","args":{"options":" startmenu desktopicon","path":")" +
                       target.string() + "\"}"))
        << calls();
    xvfb().saveScreen(shots() / "install_3_installing.png");
    // Every control is disabled now: no filled button is left.
    EXPECT_LT(longestFilledRun(xvfb().screen(), window, kPrimary).second, 40) << "a control stayed enabled";

    // The core installs the bundle there, starts the installed copy and ends this one.
    ASSERT_TRUE(shell->wait_for_output("the installed copy runs (pid ", 60s)) << shell->output();
    const std::string said = shell->output().substr(shell->output().find("the installed copy runs (pid "));
    const pid_t installed = std::atoi(said.c_str() + std::strlen("the installed copy runs (pid "));
    const auto status = shell->wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the installing program stays";
    EXPECT_EQ(*status, 0) << shell->output();
    ASSERT_TRUE(e2e::process_running(installed)) << shell->collect_output();
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(installed) + "/exe"), target / "Contents/MacOS/Kestrova");
    EXPECT_EQ(fs::file_size(target / "Contents/MacOS/libApp.so"), fs::file_size(KESTROVA_BIN_DIR "/libApp.so"));
    EXPECT_NE(read_file(target / "Info.plist"), "old") << "the folder's old content stayed";
    // The installed copy opens the application's main window.
    EXPECT_TRUE(shell->wait_for_output("[App] main window shown", 30s)) << shell->output();
    EXPECT_TRUE(e2e::wait_for([&] { return widestWindow(display(), 900).has_value(); })) << "no main window of the installed copy";
    xvfb().saveScreen(shots() / "install_4_installed_copy.png");
    e2e::stop_process(installed, 10s);
}

// An installation that cannot be written is reported as the core reports
// it; the page stays as the hand-over left it, and the program runs on.
TEST_F(HelpCardsRoad, AnInstallationThatCannotBeWrittenIsReported) {
    std::ofstream(root() / "Blocked") << "a file where the folder should be";
    const fs::path target = root() / "Blocked" / "Kestrova.app";
    auto shell = start(R"({"answers": [{"call": "install_install_path", "value": ")" + target.string() +
                           R"("}, {"call": "main_is_installed", "value": false}]})",
                       {"--install"}, "[App] install page shown");
    std::optional<WindowBox> win;
    ASSERT_TRUE(e2e::wait_for([&] { return (win = widestWindow(display(), 700)).has_value(); })) << shell->collect_output();
    std::this_thread::sleep_for(1500ms);
    const QRect window(win->x, win->y, win->w, win->h);
    auto [accept, acceptRun] = longestFilledRun(xvfb().screen(), window, kPrimary);
    ASSERT_GT(acceptRun, 60) << "no Accept and Install";
    click(display(), accept);
    ASSERT_TRUE(shell->wait_for_output("[stand-in core] Failed to install: cannot make " + target.parent_path().string(), 15s))
        << shell->output();
    std::this_thread::sleep_for(500ms);
    xvfb().saveScreen(shots() / "install_5_failed.png");
    EXPECT_FALSE(shell->wait_exit(1s).has_value()) << "the program ended";
    EXPECT_FALSE(fs::exists(root() / "Applications")) << "something was installed elsewhere";
}

}  // namespace
