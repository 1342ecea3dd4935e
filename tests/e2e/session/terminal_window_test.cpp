// `Kestrova --terminal 123456789` on an X display of the test's own, typed
// into with xdotool: the shell of the simulated peer (a real one in its
// sandbox) runs what is typed, writes into its home, follows the window's
// size and ends the tab with its exit status.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <QGuiApplication>
#include <gtest/gtest.h>

#include "process.h"
#include "testkit/sandbox.h"
#include "xvfb_fixture.h"

namespace {

using namespace std::chrono_literals;

int xdotool(const std::string& display, const std::string& args) {
    return std::system(("DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1").c_str());
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

// The centre of the rightmost run of the notice's button text colour on the
// banner's row: the positive button.
std::optional<QPoint> positiveButton(const QImage& screen) {
    auto isButtonText = [](QRgb c) { return qBlue(c) > 200 && qGreen(c) > 150 && qRed(c) > 100 && qRed(c) < 170; };
    std::optional<QPoint> found;
    for (int y = 80; y < 220 && y < screen.height(); ++y) {
        for (int x = screen.width() - 1; x >= 0; --x) {
            if (isButtonText(screen.pixel(x, y))) {
                if (!found || x > found->x()) found = QPoint(x, y);
                break;
            }
        }
    }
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

class TerminalWindow : public testkit::SandboxTest {};

TEST_F(TerminalWindow, TypedCommandsRunOnThePeerAndFollowTheWindowSize) {
    int argc = 1;
    char name[] = "e2e_terminal_window_tests";
    char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    testkit::TempDir fb("kestrova-xvfb");
    e2e::XvfbFixture xvfb(fb.path());
    ASSERT_TRUE(xvfb.running()) << "Xvfb did not start";
    testkit::TempDir home("kestrova-terminal-home");
    testkit::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    testkit::ScopedEnv display("DISPLAY", xvfb.display());
    testkit::ScopedEnv terminalHome("KESTROVA_TERMINAL_HOME", home.path().string());
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--terminal", "123456789"}, {});
    ASSERT_TRUE(shell.wait_for_output("[App] session window 1 shown (terminal)", 30s)) << shell.output();
    ASSERT_TRUE(shell.wait_for_output("sessionOpenTerminal called successfully", 20s)) << shell.output();
    std::this_thread::sleep_for(1500ms);  // the prompt

    // Typed again while nothing came: on a loaded machine the first keys may
    // arrive before the shell reads them.
    std::string size;
    for (int attempt = 0; attempt < 3 && size.empty(); ++attempt) {
        ASSERT_EQ(xdotool(xvfb.display(), "mousemove 700 450 click 1"), 0);
        ASSERT_EQ(xdotool(xvfb.display(), "type --delay 40 'echo hello; stty size > size'"), 0);
        ASSERT_EQ(xdotool(xvfb.display(), "key Return"), 0);
        size = waitFile(home.path() / "size", 8s);
    }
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
    std::this_thread::sleep_for(500ms);

    // A smaller window: the peer's terminal gets the new size.
    ASSERT_EQ(xdotool(xvfb.display(), "search --onlyvisible --name 123456789 windowsize %@ 800 500"), 0);
    std::this_thread::sleep_for(1500ms);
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
    int argc = 1;
    char name[] = "e2e_terminal_window_tests";
    char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    testkit::TempDir fb("kestrova-xvfb");
    e2e::XvfbFixture xvfb(fb.path());
    ASSERT_TRUE(xvfb.running()) << "Xvfb did not start";
    testkit::TempDir home("kestrova-terminal-home");
    const auto calls = home.path().parent_path() / (home.path().filename().string() + "-calls.log");
    testkit::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    testkit::ScopedEnv display("DISPLAY", xvfb.display());
    testkit::ScopedEnv terminalHome("KESTROVA_TERMINAL_HOME", home.path().string());
    testkit::ScopedEnv callLog("KESTROVA_STANDIN_CALL_LOG", calls.string());
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--terminal", "123456789"}, {});
    ASSERT_TRUE(shell.wait_for_output("sessionOpenTerminal called successfully", 30s)) << shell.output();
    std::this_thread::sleep_for(1500ms);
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
    std::this_thread::sleep_for(500ms);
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
    // The system clipboard holds it too.
    EXPECT_EQ(run("DISPLAY=" + xvfb.display() + " timeout 3 xclip -o -selection clipboard -t UTF8_STRING 2>&1"), "hello clip");
    const std::string log = readFile(calls);
    EXPECT_NE(log.find("\"allow-terminal-clipboard-write\",\"value\":\"Y\""), std::string::npos) << log.substr(0, 2000);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(positiveButton(xvfb.screen())) << "the notice stays after Enable";
}

}  // namespace
