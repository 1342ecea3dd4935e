// Whole-window rebuilds of the real shell on an X display of its own: a
// language change rebuilds every window, and each shows its page again; the
// terminal's clipboard notice opens again after a rebuild took its banner.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "e2e/screen_probe.h"
#include "e2e/shell_road.h"
#include "testkit/sandbox.h"

namespace {

using namespace std::chrono_literals;
using e2e::xdotool;

constexpr const char* kRebuilt = "=====Global State Rebuild (win-";

// Pixels of `box` that differ from the colour at its top-left corner: what a
// page draws on its background. A blank page has next to none.
int inkIn(const QImage& s, const QRect& box) {
    const QRect area = box.intersected(s.rect());
    const QRgb ground = s.pixel(area.topLeft());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += s.pixel(x, y) != ground ? 1 : 0;
    return n;
}

class RebuildRoad : public e2e::ShellRoad {
protected:
    // The page area of the session window (the widest) or of the connection
    // manager (300 px wide at the top right): below its 28 px bar.
    std::optional<QRect> pageArea(bool cm) {
        auto window = cm ? e2e::waitForTopRightWindow(xvfb(), 300) : e2e::widestWindow(display());
        if (!window) return std::nullopt;
        return QRect(window->x, window->y + 30, window->w, window->h - 30);
    }
};

// A session window (and the connection manager) gets the core's language
// event, as every window does after a change in the main window's settings.
TEST_F(RebuildRoad, ALanguageChangeRebuildsEveryWindowKindWithItsPageOnScreen) {
    writeScenario(R"({"events": [{"stream": "global", "event": {"name": "language", "lang": "en"},
                                  "after_call": "start_global_event_stream", "after_ms": 5000}],
                      "cm": {"clients": [{"after_ms": 300, "id": 7, "name": "Ada Lovelace", "peer_id": "123456789",
                                          "kind": "remote"}]}})");
    const auto windows =
        e2e::windowKinds({"remote", "view-camera", "file-transfer", "terminal", "port-forward", "connection-manager"});
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        auto shell = launchShell(w.args);
        ASSERT_TRUE(shell->wait_for_output(w.shown, 30s)) << shell->output();
        ASSERT_EQ(xdotool(display(), "mousemove 1430 890"), 0);
        std::this_thread::sleep_for(1500ms);
        auto area = pageArea(std::string(w.name) == "connection-manager");
        ASSERT_TRUE(area) << "no window on the display";
        ASSERT_EQ(shell->output().find(kRebuilt), std::string::npos) << "rebuilt before the page was looked at";
        const QImage shot = xvfb().screen();
        const int before = inkIn(shot, *area);
        const QRgb ground = shot.pixel(area->topLeft());
        screenshot(std::string("rebuild-") + w.name + "-before.png");
        ASSERT_TRUE(shell->wait_for_output(kRebuilt, 20s)) << shell->output();
        std::this_thread::sleep_for(1500ms);
        const QImage rebuilt = xvfb().screen();
        const int after = inkIn(rebuilt, *area);
        screenshot(std::string("rebuild-") + w.name + "-after.png");
        EXPECT_GT(before, 100) << "the page drew nothing before the rebuild";
        // A blank stand-in in the page's place has a ground of its own (the
        // terminal's page is dark in the light theme).
        EXPECT_EQ(rebuilt.pixel(area->topLeft()), ground) << "another page took the tab's place";
        EXPECT_GT(after, before / 2) << "the rebuilt page is blank (" << before << " pixels of ink before, " << after
                                     << " after)";
        ASSERT_EQ(stopShell(*shell), 0);
    }
}

// The main window rebuilds when a language is chosen in Settings > General:
// Home and Settings both show their pages afterwards.
TEST_F(RebuildRoad, ChoosingALanguageInTheSettingsKeepsHomeAndSettingsOnScreen) {
    auto shell = startMainWindow();
    auto window = waitForMainWindow();
    ASSERT_TRUE(window);
    const QRect page(window->x, window->y + 30, window->w, window->h - 30);
    std::this_thread::sleep_for(1000ms);
    const int home = inkIn(xvfb().screen(), page);
    // The Settings button at the bar's right end, then the language list.
    ASSERT_EQ(xdotool(display(), "mousemove " + std::to_string(window->x + window->w - 11) + " " +
                                     std::to_string(window->y + 13) + " click 1"),
              0);
    std::this_thread::sleep_for(1000ms);
    const int settings = inkIn(xvfb().screen(), page);
    ASSERT_EQ(xdotool(display(), "mousemove " + std::to_string(window->x + 254) + " " + std::to_string(window->y + 278) +
                                     " click 1"),
              0);
    std::this_thread::sleep_for(700ms);
    ASSERT_EQ(xdotool(display(), "key Down Return"), 0);
    ASSERT_TRUE(shell->wait_for_output("=====Global State Rebuild (win-main)=====", 10s)) << shell->output();
    ASSERT_EQ(xdotool(display(), "mousemove 1430 890"), 0);
    std::this_thread::sleep_for(1000ms);
    screenshot("rebuild-main-settings-after.png");
    EXPECT_GT(inkIn(xvfb().screen(), page), settings / 2) << "the rebuilt Settings page is blank";
    // The Home tab, left of Settings in the strip.
    ASSERT_EQ(xdotool(display(), "mousemove " + std::to_string(window->x + 95) + " " + std::to_string(window->y + 13) +
                                     " click 1"),
              0);
    ASSERT_EQ(xdotool(display(), "mousemove 1430 890"), 0);
    std::this_thread::sleep_for(1000ms);
    screenshot("rebuild-main-home-after.png");
    EXPECT_GT(inkIn(xvfb().screen(), page), home / 2) << "the rebuilt Home page is blank";
    ASSERT_EQ(stopShell(*shell), 0);
}

// A program's clipboard write opens the notice; a rebuild takes its banner
// with the old screen, and the next write opens the notice again.
TEST_F(RebuildRoad, TheTerminalsClipboardNoticeOpensAgainAfterARebuild) {
    testkit::TempDir home("kestrova-terminal-home");
    writeScenario(R"({"events": [{"stream": "global", "event": {"name": "language", "lang": "en"},
                                  "after_call": "start_global_event_stream", "after_ms": 15000}]})");
    auto shell = launchShell({"--terminal", "123456789"}, {"KESTROVA_TERMINAL_HOME=" + home.path().string()});
    ASSERT_TRUE(shell->wait_for_output("[TerminalModel] Terminal resized to ", 20s)) << shell->output();
    // "hello clip" in Base64, written by the program as an OSC 52 request.
    auto write = [&] {
        EXPECT_EQ(xdotool(display(), "mousemove 700 450 click 1"), 0);
        EXPECT_EQ(xdotool(display(), "type --delay 30 'printf \"\\033]52;c;aGVsbG8gY2xpcA==\\a\"'"), 0);
        EXPECT_EQ(xdotool(display(), "key Return"), 0);
    };
    write();
    ASSERT_TRUE(e2e::wait_for([&] { return e2e::clipboardNoticeButton(xvfb().screen()).has_value(); }, 10s)) << shell->collect_output();
    ASSERT_EQ(shell->output().find(kRebuilt), std::string::npos) << "the rebuild came before the notice";
    ASSERT_TRUE(shell->wait_for_output(kRebuilt, 30s)) << shell->output();
    std::this_thread::sleep_for(1000ms);
    screenshot("rebuild-terminal-notice-gone.png");
    EXPECT_FALSE(e2e::clipboardNoticeButton(xvfb().screen())) << "the notice outlived the rebuild";
    write();
    EXPECT_TRUE(e2e::wait_for([&] { return e2e::clipboardNoticeButton(xvfb().screen()).has_value(); }, 10s))
        << "no notice after the rebuild\n" << shell->collect_output();
    screenshot("rebuild-terminal-notice-again.png");
    ASSERT_EQ(stopShell(*shell), 0);
}

// The core's theme event reaches an open file window: its pane buttons and
// its empty job card, made in the theme's colours when the window was built,
// take the new theme's card colour along with the page.
TEST_F(RebuildRoad, AThemeChangeReachesTheOpenFileWindowsButtonsAndJobCard) {
    writeScenario(R"({"events": [{"stream": "global", "role": "file transfer", "event": {"name": "theme", "dark": "dark"},
                                  "after_call": "start_global_event_stream", "after_ms": 5000}]})");
    storeOptions("Kestrova_local.toml", "theme = 'light'\n");
    auto shell = launchShell({"--file-transfer", "123456789"});
    ASSERT_TRUE(shell->wait_for_output("[App] session window 1 shown (file transfer)", 30s)) << shell->output();
    ASSERT_EQ(xdotool(display(), "mousemove 1430 890"), 0);
    std::this_thread::sleep_for(1000ms);
    auto window = e2e::widestWindow(display());
    ASSERT_TRUE(window);
    // The local pane's row of buttons, and the middle of the job card.
    const QRect buttons(window->x + 14, window->y + 125, 140, 30);
    const QRect card(window->x + 1060, window->y + 240, 200, 120);
    const QRgb lightCard = 0xFFEFEFF2, darkCard = 0xFF24252B, darkPage = 0xFF18191E;
    const QImage light = xvfb().screen();
    screenshot("theme-file-window-light.png");
    ASSERT_GT(e2e::countColour(light, buttons, lightCard, 2), 300) << "the buttons are not in the light card colour";
    ASSERT_GT(e2e::countColour(light, card, lightCard, 2), 20000);
    // The page turns dark when the event came.
    ASSERT_TRUE(e2e::wait_for([&] { return e2e::colourNear(xvfb().screen().pixel(window->x + 700, window->y + 600), darkPage, 2); },
                              15s))
        << "the theme event did not reach the window";
    std::this_thread::sleep_for(500ms);
    const QImage dark = xvfb().screen();
    screenshot("theme-file-window-dark.png");
    EXPECT_EQ(e2e::countColour(dark, buttons, lightCard, 2), 0) << "the buttons kept the light theme";
    EXPECT_GT(e2e::countColour(dark, buttons, darkCard, 2), 300);
    EXPECT_GT(e2e::countColour(dark, card, darkCard, 2), 20000) << "the job card kept the light theme";
    ASSERT_EQ(stopShell(*shell), 0);
}

}  // namespace
