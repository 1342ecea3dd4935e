// The real `Kestrova` on an X display of the test's own, driven by xdotool,
// with the stand-in core steered by a scenario: a refused screen-recording
// permission shows its help card, Configure and the user's grant take it
// away within a tick; `--install` into the folder the core names, where a
// copy is already (not empty), warns, and Continue hands the installation to
// the core, which installs there, starts the installed copy and ends; so does
// a folder picked in the home; a target that cannot be written is reported. (The update card's road:
// tests/e2e/update.)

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

#include "e2e/screen_probe.h"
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

using e2e::cardButton;
using e2e::helpCard;
using e2e::longestFilledRun;
using e2e::settledCard;

const QRgb kPrimary = e2e::kPrimaryColour;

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
    // The install page once it stands centred on the screen: it is shown
    // first and centred after.
    std::optional<WindowBox> centredInstallPage() {
        std::optional<WindowBox> win;
        const bool centred = e2e::wait_for([&] {
            return (win = widestWindow(display(), 700)) && std::abs(2 * win->x + win->w - xvfb().width()) <= 2 &&
                   std::abs(2 * win->y + win->h - xvfb().height()) <= 2;
        });
        return centred ? win : std::nullopt;
    }
    // The pixels of the path warning's orange in the page's top 250 rows.
    static int orangeIn(const QImage& screen, const QRect& window) {
        int n = 0;
        for (int y = window.top(); y < window.top() + 250; ++y)
            for (int x = window.left(); x < window.right(); ++x) n += near(screen.pixel(x, y), qRgb(0xF5, 0x7C, 0x00), 30);
        return n;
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

// The page checks the folder the core names, the one the install writes;
// this program (run from its build folder) is not the copy installed there,
// as the core answers by itself (no scripted answer).
TEST_F(HelpCardsRoad, InstallingIntoAFolderThatIsNotEmptyWarnsThenStarts) {
    const fs::path target = root() / "Applications" / "Kestrova.app";
    fs::create_directories(target);
    std::ofstream(target / "Info.plist") << "old";

    auto shell = start("{}", {"--install"},
                       "[App] install page shown");
    // The page is shown first and centred on the screen after.
    const std::optional<WindowBox> win = centredInstallPage();
    ASSERT_TRUE(win) << shell->collect_output();
    const QRect window(win->x, win->y, win->w, win->h);
    QImage screen;
    auto orange = [&] {
        screen = xvfb().screen();
        return orangeIn(screen, window);
    };
    EXPECT_TRUE(e2e::wait_for([&] { return orange() > 20; })) << "no orange warning under the path";
    xvfb().saveScreen(shots() / "install_1_page.png");

    // "Accept and Install", the page's one filled button.
    auto [accept, acceptRun] = longestFilledRun(screen, window, kPrimary);
    ASSERT_GT(acceptRun, 60) << "no Accept and Install";
    click(display(), accept);
    // The pointer off the dialog: a filled button under it is drawn lighter.
    xdo(display(), "mousemove " + std::to_string(win->x + 10) + " " + std::to_string(win->y + win->h - 10));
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
    // The copy starts once the installing program has ended.
    std::error_code ec;
    EXPECT_TRUE(e2e::wait_for([&] { return fs::read_symlink("/proc/" + std::to_string(installed) + "/exe", ec) == target / "Contents/MacOS/Kestrova"; }, 5s))
        << shell->collect_output();
    ASSERT_TRUE(e2e::process_running(installed)) << shell->collect_output();
    EXPECT_EQ(fs::file_size(target / "Contents/MacOS/libApp.so"), fs::file_size(KESTROVA_BIN_DIR "/libApp.so"));
    EXPECT_NE(read_file(target / "Info.plist"), "old") << "the folder's old content stayed";
    // The installed copy opens the application's main window.
    EXPECT_TRUE(shell->wait_for_output("[App] main window shown", 30s)) << shell->output();
    EXPECT_TRUE(e2e::wait_for([&] { return widestWindow(display(), 900).has_value(); })) << "no main window of the installed copy";
    xvfb().saveScreen(shots() / "install_4_installed_copy.png");
    e2e::stop_process(installed, 10s);
}

// An installation that cannot be written is reported as the core reports
// it, and the page shows the core's reason and is idle again (its Accept and
// Install enabled); the program runs on.
TEST_F(HelpCardsRoad, AnInstallationThatCannotBeWrittenIsReported) {
    std::ofstream(root() / "Applications") << "a file where the folder should be";
    const fs::path target = root() / "Applications" / "Kestrova.app";
    auto shell = start("{}", {"--install"},
                       "[App] install page shown");
    std::optional<WindowBox> win;
    ASSERT_TRUE(e2e::wait_for([&] { return (win = widestWindow(display(), 700)).has_value(); })) << shell->collect_output();
    std::this_thread::sleep_for(1500ms);
    const QRect window(win->x, win->y, win->w, win->h);
    auto [accept, acceptRun] = longestFilledRun(xvfb().screen(), window, kPrimary);
    ASSERT_GT(acceptRun, 60) << "no Accept and Install";
    click(display(), accept);
    ASSERT_TRUE(shell->wait_for_output("[stand-in core] Failed to install: cannot make " + target.parent_path().string(), 15s))
        << shell->output();
    // The error dialog's OK is the one accent-filled button while it shows.
    std::pair<QPoint, int> ok;
    EXPECT_TRUE(e2e::wait_for([&] { return (ok = longestFilledRun(xvfb().screen(), window, kPrimary)).second > 20; }, 5s))
        << "the refusal is not shown";
    std::this_thread::sleep_for(500ms);
    xvfb().saveScreen(shots() / "install_5_failed.png");
    EXPECT_TRUE(shell->wait_for_output("Install error: Failed to install: cannot make " + target.parent_path().string(), 5s))
        << shell->output();
    ok = longestFilledRun(xvfb().screen(), window, kPrimary);  // where the dialog settled
    click(display(), ok.first);
    // The pointer off the page: a hovered button is drawn lighter.
    xdo(display(), "mousemove " + std::to_string(win->x + 20) + " " + std::to_string(win->y + win->h - 20));
    EXPECT_TRUE(e2e::wait_for([&] { return longestFilledRun(xvfb().screen(), window, kPrimary).second > 60; }, 5s))
        << "Accept and Install stays disabled";
    EXPECT_FALSE(shell->wait_exit(1s).has_value()) << "the program ended";
    EXPECT_TRUE(fs::is_regular_file(root() / "Applications")) << "something was installed elsewhere";
}

// A folder picked with "Change Path" outside the sandbox's root (in the
// user's home) is the folder the page checks and the one the install
// writes: not a copy of its path below the sandbox root.
TEST_F(HelpCardsRoad, APickedFolderIsCheckedAndInstalledAtItsOwnPath) {
    const fs::path picked = home() / "Apps";
    const fs::path target = picked / "Kestrova";
    fs::create_directories(target);
    std::ofstream(target / "old.txt") << "old";
    auto shell = start("{}", {"--install"}, "[App] install page shown");
    const std::optional<WindowBox> win = centredInstallPage();
    ASSERT_TRUE(win) << shell->collect_output();
    const QRect window(win->x, win->y, win->w, win->h);
    auto orange = [&] { return orangeIn(xvfb().screen(), window); };
    std::this_thread::sleep_for(1000ms);
    EXPECT_LT(orange(), 5) << "the sandbox's empty application folder warns";

    // "Change Path", right of the path; the folder dialog takes a typed path.
    click(display(), QPoint(win->x + 697, win->y + 113));
    std::this_thread::sleep_for(1500ms);
    xvfb().saveScreen(shots() / "install_6_picker.png");
    xdo(display(), "key ctrl+a");
    xdo(display(), "type --delay 30 '" + picked.string() + "'");
    xdo(display(), "key Return");
    EXPECT_TRUE(e2e::wait_for([&] { return orange() > 20; })) << "no orange warning for the picked folder";
    xvfb().saveScreen(shots() / "install_7_picked.png");

    auto [accept, acceptRun] = longestFilledRun(xvfb().screen(), window, kPrimary);
    ASSERT_GT(acceptRun, 60) << "no Accept and Install";
    click(display(), accept);
    xdo(display(), "mousemove " + std::to_string(win->x + 10) + " " + std::to_string(win->y + win->h - 10));
    std::this_thread::sleep_for(800ms);
    auto [go, goRun] = longestFilledRun(xvfb().screen(), window, kPrimary);
    ASSERT_GT(goRun, 40) << "no Continue";
    click(display(), go);
    ASSERT_TRUE(logged(R"("call":"install_install_me","kind":"async","args":{"options":" startmenu desktopicon","path":")" +
                       target.string() + "\"}"))
        << calls();
    ASSERT_TRUE(shell->wait_for_output("the installed copy runs (pid ", 60s)) << shell->output();
    const std::string said = shell->output().substr(shell->output().find("the installed copy runs (pid "));
    const pid_t installed = std::atoi(said.c_str() + std::strlen("the installed copy runs (pid "));
    EXPECT_TRUE(shell->wait_exit(15s).has_value()) << "the installing program stays";
    EXPECT_TRUE(fs::is_regular_file(target / "Contents/MacOS/Kestrova")) << "not installed where the page looked";
    EXPECT_FALSE(fs::exists(target / "old.txt")) << "the folder's old content stayed";
    EXPECT_FALSE(fs::exists(root() / target.relative_path())) << "installed below the sandbox root instead";
    std::error_code ec;
    EXPECT_TRUE(e2e::wait_for([&] { return fs::read_symlink("/proc/" + std::to_string(installed) + "/exe", ec) == target / "Contents/MacOS/Kestrova"; }, 5s))
        << shell->collect_output();
    e2e::stop_process(installed, 10s);
}

}  // namespace
