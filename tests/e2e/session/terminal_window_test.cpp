// `Kestrova --terminal 123456789` on an X display of the test's own, typed
// into with xdotool: the shell of the simulated peer (a real one in its
// sandbox) runs what is typed, writes into its home, follows the window's
// size and ends the tab with its exit status.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <gtest/gtest.h>

#include "e2e/x_close.h"
#include "e2e/screen_probe.h"
#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;

using e2e::xdotool;

std::string readFile(const std::filesystem::path& file) { return e2e::read_file(file); }

std::string waitFile(const std::filesystem::path& file, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::string text = readFile(file);
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(100ms);
    }
    return readFile(file);
}

// "rows cols" of the view's last layout, from the model's resize lines.
std::string lastLayout(const std::string& output) {
    static const std::regex line(R"(Terminal resized to (\d+)x(\d+) )");
    std::string found;
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it)
        found = (*it)[2].str() + " " + (*it)[1].str();
    return found;
}

// Inside the notice's positive button: 20 pixels left of its text's end.
std::optional<QPoint> positiveButton(const QImage& screen) {
    auto found = e2e::clipboardNoticeButton(screen);
    if (found) found->setX(found->x() - 20);
    return found;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The terminal view takes the keyboard once it has its first size (the
// model logs it); keys typed before the peer's terminal opened are kept
// until it has, so the view's size is all the typing waits for.
constexpr const char* kViewSized = "[TerminalModel] Terminal resized to ";
bool waitTakesKeys(e2e::Child& shell, std::size_t sizes = 1) { return shell.wait_for_output(kViewSized, 20s, sizes); }

// Places on the default windows (1440 x 900 screen, no window manager).
constexpr int kTerminalEntryOffset = 57;           // "Terminal" below the kinds button
constexpr int kFirstTabX = 206, kFirstTabY = 93;   // the terminal window's first tab
constexpr int kKeepSwitchDx = 133, kKeepSwitchDy = 39;  // the tab menu's keep switch, from the pointer
constexpr int kCloseOkX = 800, kCloseOkY = 506;    // OK of the window's close confirmation

class TerminalWindow : public e2e::ShellRoad {};

TEST_F(TerminalWindow, TypedCommandsRunOnThePeerAndFollowTheWindowSize) {
    auto& xvfb = this->xvfb();
    ASSERT_TRUE(xvfb.running());
    testkit::TempDir home("kestrova-terminal-home");
    e2e::ScopedDisplayEnv onX(xvfb.display());
    testkit::ScopedEnv terminalHome("KESTROVA_TERMINAL_HOME", home.path().string());
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--terminal", "123456789"}, {});
    ASSERT_TRUE(shell.wait_for_output("[App] session window 1 shown (terminal)", 30s)) << shell.output();
    ASSERT_TRUE(waitTakesKeys(shell)) << shell.output();
    ASSERT_EQ(xdotool(xvfb.display(), "mousemove 700 450 click 1"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "type --delay 40 'echo hello; stty size > size'"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "key Return"), 0);
    const std::string size = waitFile(home.path() / "size");
    shell.collect_output();
    const std::string layout = lastLayout(shell.output());
    ASSERT_FALSE(layout.empty()) << shell.output();
    EXPECT_EQ(size, layout + "\n");
    std::this_thread::sleep_for(500ms);
    std::filesystem::create_directories(KESTROVA_SCREENSHOT_DIR);
    xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / "terminal_hello.png");

    // Command+T opens tab 2 of the peer, Command+W closes it again.
    ASSERT_EQ(xdotool(xvfb.display(), "key super+t"), 0);
    EXPECT_TRUE(shell.wait_for_output("[TerminalPage] Terminal model created for terminal 2", 10s)) << shell.output();
    EXPECT_TRUE(shell.wait_for_output("Opening terminal 2,", 10s)) << shell.output();
    std::this_thread::sleep_for(1000ms);
    xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / "terminal_two_tabs.png");
    ASSERT_EQ(xdotool(xvfb.display(), "key super+w"), 0);
    EXPECT_TRUE(shell.wait_for_output("Unregistering terminal model for terminal 2", 10s)) << shell.output();

    // A smaller window: the peer's terminal has the new size once the view logged it.
    const std::size_t sized = shell.count_output(kViewSized);
    ASSERT_EQ(xdotool(xvfb.display(), "search --onlyvisible --name 123456789 windowsize %@ 800 500"), 0);
    ASSERT_TRUE(waitTakesKeys(shell, sized + 1)) << shell.output();
    ASSERT_EQ(xdotool(xvfb.display(), "type --delay 40 'stty size > size2'"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "key Return"), 0);
    const std::string size2 = waitFile(home.path() / "size2");
    shell.collect_output();
    EXPECT_EQ(size2, lastLayout(shell.output()) + "\n");
    EXPECT_NE(size2, size);

    // The shell's exit status ends the tab, and with it the window.
    ASSERT_EQ(xdotool(xvfb.display(), "type --delay 40 'exit 3'"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "key Return"), 0);
    EXPECT_TRUE(shell.wait_for_output("[TerminalModel] Terminal 1 closed with exit code 3", 15s)) << shell.output();
    EXPECT_TRUE(shell.wait_for_output("closing multi window, type: WindowType.Terminal", 15s)) << shell.output();
}

TEST_F(TerminalWindow, AClipboardWriteAsksAndEnableCopiesAndStoresTheChoice) {
    auto& xvfb = this->xvfb();
    ASSERT_TRUE(xvfb.running());
    testkit::TempDir home("kestrova-terminal-home");
    const auto calls = home.path().parent_path() / (home.path().filename().string() + "-calls.log");
    e2e::ScopedDisplayEnv onX(xvfb.display());
    testkit::ScopedEnv terminalHome("KESTROVA_TERMINAL_HOME", home.path().string());
    testkit::ScopedEnv callLog("KESTROVA_STANDIN_CALL_LOG", calls.string());
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--terminal", "123456789"}, {});
    ASSERT_TRUE(waitTakesKeys(shell)) << shell.output();
    ASSERT_EQ(xdotool(xvfb.display(), "mousemove 700 450 click 1"), 0);
    // "hello clip" in Base64, written by the program as an OSC 52 request.
    ASSERT_EQ(xdotool(xvfb.display(), "type --delay 30 'printf \"\\033]52;c;aGVsbG8gY2xpcA==\\a\"'"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "key Return"), 0);
    std::optional<QPoint> enable;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!enable && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(300ms);
        enable = positiveButton(xvfb.screen());
    }
    std::filesystem::create_directories(KESTROVA_SCREENSHOT_DIR);
    xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / "terminal_clipboard_notice.png");
    ASSERT_TRUE(enable) << shell.collect_output();
    ASSERT_EQ(xdotool(xvfb.display(), "mousemove " + std::to_string(enable->x()) + " " + std::to_string(enable->y()) + " click 1"), 0);
    // Enabled, the text is on the system clipboard before anything is pasted.
    const std::string readClipboard = "DISPLAY=" + xvfb.display() + " timeout 3 xclip -o -selection clipboard -t UTF8_STRING 2>&1";
    ASSERT_TRUE(e2e::wait_for([&] { return run(readClipboard) == "hello clip"; }, 10s)) << run(readClipboard);
    // The right button pastes the clipboard into the shell: it holds the text.
    ASSERT_EQ(xdotool(xvfb.display(), "mousemove 700 450"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "type --delay 30 'echo '"), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(xdotool(xvfb.display(), "click 3"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "type --delay 30 ' > clip'"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "key Return"), 0);
    const std::string clip = waitFile(home.path() / "clip");
    xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / "terminal_clipboard_pasted.png");
    const std::string& out = shell.collect_output();
    EXPECT_EQ(clip, "hello clip\n") << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    const std::string log = readFile(calls);
    EXPECT_NE(log.find("\"allow-terminal-clipboard-write\",\"value\":\"Y\""), std::string::npos) << log.substr(0, 2000);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(positiveButton(xvfb.screen())) << "the notice stays after Enable";
}

// The App stopped while the clipboard notice is open: the page goes with the
// engine before the notice's banner does, and the banner must not reach back
// into it. The process ends cleanly, by its own exit and not by a signal.
TEST_F(TerminalWindow, StoppedWhileTheClipboardNoticeIsOpenItExitsCleanly) {
    auto& xvfb = this->xvfb();
    ASSERT_TRUE(xvfb.running());
    testkit::TempDir home("kestrova-terminal-home");
    e2e::ScopedDisplayEnv onX(xvfb.display());
    testkit::ScopedEnv terminalHome("KESTROVA_TERMINAL_HOME", home.path().string());
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--terminal", "123456789"}, {});
    ASSERT_TRUE(waitTakesKeys(shell)) << shell.output();
    ASSERT_EQ(xdotool(xvfb.display(), "mousemove 700 450 click 1"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "type --delay 30 'printf \"\\033]52;c;aGVsbG8gY2xpcA==\\a\"'"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "key Return"), 0);
    ASSERT_TRUE(e2e::wait_for([&] { return positiveButton(xvfb.screen()).has_value(); }, 10s)) << shell.collect_output();
    ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(shell, 15s));
}

// A program on the peer that tracks drags with SGR reports (modes 1002 and
// 1006) in raw mode, reading byte by byte until the release ('m') came; then
// it leaves the modes and hands its record over in one rename.
constexpr const char* kDragRecorder =
    "printf '\\033[?1002h\\033[?1006h'\n"
    "stty raw -echo\n"
    ": > drag.part\n"
    "while c=$(dd bs=1 count=1 2>/dev/null) && [ -n \"$c\" ]; do\n"
    "  printf %s \"$c\" >> drag.part\n"
    "  [ \"$c\" = m ] && break\n"
    "done\n"
    "stty sane\n"
    "printf '\\033[?1002l\\033[?1006l'\n"
    "mv drag.part drag.log\n";

struct SgrReport {
    int code = 0, col = 0, row = 0;
    bool release = false;
};

std::vector<SgrReport> sgrReports(const std::string& bytes) {
    static const std::regex report("\x1b\\[<(\\d+);(\\d+);(\\d+)([Mm])");
    std::vector<SgrReport> out;
    for (std::sregex_iterator it(bytes.begin(), bytes.end(), report), end; it != end; ++it)
        out.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), (*it)[4] == "m"});
    return out;
}

TEST_F(TerminalWindow, ADragIsReportedInSgrToAProgramThatTracksIt) {
    auto& xvfb = this->xvfb();
    ASSERT_TRUE(xvfb.running());
    testkit::TempDir home("kestrova-terminal-home");
    std::ofstream(home.path() / "drag.sh") << kDragRecorder;
    e2e::ScopedDisplayEnv onX(xvfb.display());
    testkit::ScopedEnv terminalHome("KESTROVA_TERMINAL_HOME", home.path().string());
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--terminal", "123456789"}, {});
    ASSERT_TRUE(waitTakesKeys(shell)) << shell.output();
    ASSERT_EQ(xdotool(xvfb.display(), "mousemove 700 450 click 1"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "type --delay 40 'sh drag.sh'"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "key Return"), 0);
    const auto part = home.path() / "drag.part";
    const auto ready = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(part) && std::chrono::steady_clock::now() < ready) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists(part)) << shell.collect_output();
    std::this_thread::sleep_for(500ms);  // the modes are on before the first report

    // Left button down, three steps to the right and one down, up.
    ASSERT_EQ(xdotool(xvfb.display(), "mousemove 400 300 mousedown 1"), 0);
    for (const char* step : {"mousemove 460 300", "mousemove 520 300", "mousemove 580 340"}) {
        std::this_thread::sleep_for(150ms);
        ASSERT_EQ(xdotool(xvfb.display(), step), 0);
    }
    std::this_thread::sleep_for(150ms);
    ASSERT_EQ(xdotool(xvfb.display(), "mouseup 1"), 0);
    // The record has no line end: it is there once renamed.
    const auto done = std::chrono::steady_clock::now() + 15s;
    while (!std::filesystem::exists(home.path() / "drag.log") && std::chrono::steady_clock::now() < done)
        std::this_thread::sleep_for(100ms);
    const std::string log = readFile(home.path() / "drag.log");
    std::filesystem::create_directories(KESTROVA_SCREENSHOT_DIR);
    xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / "terminal_drag_reported.png");
    const auto reports = sgrReports(log);
    ASSERT_GE(reports.size(), 3u) << log << shell.collect_output();
    // A press of the left button, motions with it held, one release at the end.
    EXPECT_EQ(reports.front().code, 0);
    EXPECT_FALSE(reports.front().release);
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].code, 32) << i;
        EXPECT_FALSE(reports[i].release) << i;
        EXPECT_GE(reports[i].col, reports[i - 1].col) << i;
    }
    EXPECT_TRUE(reports.back().release);
    EXPECT_EQ(reports.back().code, 0);
    EXPECT_GT(reports.back().col, reports.front().col);
    EXPECT_GT(reports.back().row, reports.front().row);
    EXPECT_GE(reports.front().col, 1);
    EXPECT_GE(reports.front().row, 1);
    // Only the release ends the record: nothing else in it but reports.
    EXPECT_EQ(std::regex_replace(log, std::regex("\x1b\\[<\\d+;\\d+;\\d+[Mm]"), ""), "");
}

int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

bool waitCount(e2e::Child& shell, const std::string& needle, int count, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (occurrences(shell.collect_output(), needle) < count) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

TEST_F(TerminalWindow, KeptSessionsComeBackWithTheirOutputWhenThePeerIsOpenedAgain) {
    auto& xvfb = this->xvfb();
    ASSERT_TRUE(xvfb.running());
    const std::string x = xvfb.display();
    testkit::TempDir home("kestrova-terminal-home");
    const auto calls = home.path().parent_path() / (home.path().filename().string() + "-calls.log");
    e2e::ScopedDisplayEnv onX(x);
    testkit::ScopedEnv terminalHome("KESTROVA_TERMINAL_HOME", home.path().string());
    testkit::ScopedEnv callLog("KESTROVA_STANDIN_CALL_LOG", calls.string());
    const std::filesystem::path shots = KESTROVA_SCREENSHOT_DIR;
    std::filesystem::create_directories(shots);
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {}, {});
    ASSERT_TRUE(shell.wait_for_output("[App] main window shown", 30s)) << shell.output();
    std::optional<e2e::WindowBox> main;
    for (int i = 0; i < 100 && !(main = e2e::widestWindow(x)); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(main) << shell.collect_output();
    std::this_thread::sleep_for(1500ms);
    auto click = [&](int px, int py, const std::string& how = "click 1") {
        return xdotool(x, "mousemove " + std::to_string(px) + " " + std::to_string(py) + " " + how);
    };
    // The connection page: the peer's ID, then "Terminal" in the kinds menu.
    const int kindsX = main->x + main->w - 46, kindsY = main->y + 150;
    auto openTerminalFromConnectionPage = [&](const char* shot) {
        xdotool(x, "windowraise " + main->id);
        std::this_thread::sleep_for(300ms);
        click(main->x + 330, main->y + 95);
        xdotool(x, "key ctrl+a BackSpace");
        xdotool(x, "type --delay 40 123456789");
        std::this_thread::sleep_for(500ms);
        click(kindsX, kindsY);
        std::this_thread::sleep_for(600ms);
        xvfb.saveScreen(shots / shot);
        click(kindsX + 30, kindsY + kTerminalEntryOffset);
    };
    openTerminalFromConnectionPage("terminal_kinds_menu.png");
    ASSERT_TRUE(shell.wait_for_output("session window 1 shown (terminal)", 20s)) << shell.collect_output();
    ASSERT_TRUE(waitTakesKeys(shell)) << shell.output();

    // Tab 1 remembers a value in its shell; the tab menu keeps the sessions.
    ASSERT_EQ(click(700, 450), 0);
    ASSERT_EQ(xdotool(x, "type --delay 40 'KEPT=one; echo first-tab-output'"), 0);
    ASSERT_EQ(xdotool(x, "key Return"), 0);
    ASSERT_EQ(click(kFirstTabX, kFirstTabY, "click 3"), 0);
    std::this_thread::sleep_for(600ms);
    xvfb.saveScreen(shots / "terminal_tab_menu.png");
    ASSERT_EQ(click(kFirstTabX + kKeepSwitchDx, kFirstTabY + kKeepSwitchDy), 0);
    const auto toggled = std::chrono::steady_clock::now() + 5s;
    while (readFile(calls).find(R"("session_toggle_option")") == std::string::npos && std::chrono::steady_clock::now() < toggled)
        std::this_thread::sleep_for(100ms);
    ASSERT_NE(readFile(calls).find(R"("terminal-persistent")"), std::string::npos) << readFile(calls).substr(0, 3000);
    xdotool(x, "key Escape");

    // Tab 2 remembers another.
    ASSERT_EQ(click(700, 450), 0);
    const std::size_t sized = shell.count_output(kViewSized);
    ASSERT_EQ(xdotool(x, "key super+t"), 0);
    ASSERT_TRUE(waitCount(shell, "sessionOpenTerminal called successfully", 2, 15s)) << shell.output();
    ASSERT_TRUE(waitTakesKeys(shell, sized + 1)) << shell.output();
    ASSERT_EQ(xdotool(x, "type --delay 40 'KEPT=two; echo second-tab-output'"), 0);
    ASSERT_EQ(xdotool(x, "key Return"), 0);
    std::this_thread::sleep_for(800ms);
    xvfb.saveScreen(shots / "terminal_before_close.png");

    // The window closes as a window manager closes it; the peer keeps both.
    ASSERT_TRUE(e2e::requestClose(x, "123456789"));
    std::this_thread::sleep_for(1000ms);
    xvfb.saveScreen(shots / "terminal_close_asked.png");
    ASSERT_EQ(click(kCloseOkX, kCloseOkY), 0);  // "Disconnect all devices?" OK
    // The window is hidden for reuse, its sessions closed.
    ASSERT_TRUE(shell.wait_for_output(R"([Main] call hide with args {"id":1} from window 1)", 15s)) << shell.collect_output();
    std::this_thread::sleep_for(1000ms);

    // Opened again: both tabs come back, each replaying what it showed.
    openTerminalFromConnectionPage("terminal_kinds_menu_again.png");
    const std::string replayed = "message=Reconnected to existing terminal with pending output";
    ASSERT_TRUE(waitCount(shell, replayed, 2, 20s)) << shell.collect_output();
    std::this_thread::sleep_for(1500ms);
    xvfb.saveScreen(shots / "terminal_restored.png");
    // The shells are the ones kept: each tab still holds its value.
    ASSERT_EQ(click(700, 450), 0);  // no window manager gives the new window the keyboard
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{{"super+1", "one"}, {"super+2", "two"}}) {
        ASSERT_EQ(xdotool(x, "key " + key), 0);
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(xdotool(x, "type --delay 40 'echo \"$KEPT\" > restored-" + value + "'"), 0);
        ASSERT_EQ(xdotool(x, "key Return"), 0);
        EXPECT_EQ(waitFile(home.path() / ("restored-" + value)), value + "\n") << shell.collect_output();
    }
    xvfb.saveScreen(shots / "terminal_restored_tab2.png");
    shell.signal(SIGTERM);
    (void)shell.wait_exit(10s);
}

}  // namespace
