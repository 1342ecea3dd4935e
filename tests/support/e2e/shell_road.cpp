/*
 * Starts the application's windows on a virtual X display and drives them with xdotool as a user
 * would. Each launch goes through launchOn, which puts the display, the call log and the scenario
 * into the environment before spawning. Tests write scenario and options first, launch, wait for
 * the window's line in the output, and then click at fixed offsets from the window's corner. The
 * window offsets hold only while the connection page keeps its layout.
 */
#include "e2e/shell_road.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <QGuiApplication>
#include <gtest/gtest.h>

#include "e2e/x_window_image.h"

namespace e2e {

namespace fs = std::filesystem;

// May be called repeatedly: the static pointer creates the application once. argc and argv are
// static because QGuiApplication keeps referring to them for its whole life. A platform already
// set in the environment is kept.
void ensureImageApp() {
    static int argc = 1;
    static char name[] = "e2e_road";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Pictures the test draws itself come out the same on every machine.
    QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
    // Never destroyed: a picture of a later test may still use it.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

fs::path prefsOf(const fs::path& home) { return home / "Library/Preferences/com.pellwin.Kestrova"; }

// Builds the exact text to look for in the call log, without a space after the colon: the name
// login gives "call":"login".
std::string callEntry(const std::string& name) { return "\"call\":\"" + name + "\""; }

Display::Display(int width, int height) : xvfb_(fb_.path(), width, height) {}

ShellRoad::ShellRoad(fs::path shots) : shots_(std::move(shots)) {
    ensureImageApp();
    fs::create_directories(shots_);
}

ShellRoad::~ShellRoad() = default;

// The temporary stream is closed at the end of the statement, so the file is complete on return. A
// previous scenario is replaced.
void ShellRoad::writeScenario(const std::string& json) const { std::ofstream(scenarioFile()) << json; }

void ShellRoad::storeOptions(const std::string& name, const std::string& body) const {
    fs::create_directories(prefs());
    // Replaces the whole file; `body` holds only the lines below the section header.
    std::ofstream(prefs() / name) << "[options]\n" << body;
}

// The display is created on first use and shared by later calls. A failed start is reported
// without ending the test, so callers that depend on it check running() themselves.
XvfbFixture& ShellRoad::xvfb() {
    if (!display_) {
        display_ = std::make_unique<Display>();
        EXPECT_TRUE(display_->xvfb().running()) << "Xvfb did not start";
    }
    return display_->xvfb();
}

std::unique_ptr<Child> ShellRoad::launchShell(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return launchShellOn(display(), args, env);
}

namespace {

// The program with these variables set for it, in place of the test's own.
std::unique_ptr<Child> launchOn(const fs::path& program, const std::string& display, const std::vector<std::string>& args,
                                const fs::path& callLog, const fs::path& scenario, const std::vector<std::string>& env) {
    // The caller's entries are appended after these defaults and so applied last.
    std::vector<std::string> all{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display, "KESTROVA_STANDIN_CALL_LOG=" + callLog.string()};
    // The scenario is looked up at launch, so it has to be written before the program starts.
    if (fs::exists(scenario)) all.push_back("KESTROVA_STANDIN_SCENARIO=" + scenario.string());
    all.insert(all.end(), env.begin(), env.end());
    // The variables go into the test's own environment because Child puts its extra_env behind the
    // inherited one, where an inherited value would win. They stay set until Child's constructor
    // has copied the environment.
    std::vector<std::unique_ptr<testkit::ScopedEnv>> set;
    for (const auto& entry : all) {
        const auto eq = entry.find('=');
        // Splits at the first equals sign only, so A=b=c sets A to "b=c". Every entry needs one.
        set.push_back(std::make_unique<testkit::ScopedEnv>(entry.substr(0, eq), entry.substr(eq + 1)));
    }
    return std::make_unique<Child>(program.string(), args, std::vector<std::string>{});
}

}  // namespace

std::unique_ptr<Child> ShellRoad::launchShellOn(const std::string& display, const std::vector<std::string>& args,
                                                const std::vector<std::string>& env) const {
    // The macro has to be a string literal, since it is joined with the program's name at compile
    // time.
    return launchOn(KESTROVA_BIN_DIR "/Kestrova", display, args, callLog(), scenarioFile(), env);
}

std::unique_ptr<Child> ShellRoad::launchProgram(const fs::path& program, const std::vector<std::string>& args,
                                                const std::vector<std::string>& env) {
    return launchOn(program, display(), args, callLog(), scenarioFile(), env);
}

// Returns copies in the order of `names`, each with the arguments that open the window and the
// output line that tells it is shown.
std::vector<WindowKind> windowKinds(std::initializer_list<std::string_view> names) {
    static const WindowKind kKinds[] = {
        {"remote", {"--connect", "123456789"}, "[App] session window 1 shown (remote)"},
        {"view-camera", {"--view-camera", "123456789"}, "[App] session window 1 shown (view camera)"},
        {"file-transfer", {"--file-transfer", "123456789"}, "[App] session window 1 shown (file transfer)"},
        {"terminal", {"--terminal", "123456789"}, "[App] session window 1 shown (terminal)"},
        {"port-forward", {"--port-forward", "123456789"}, "[App] session window 1 shown (port forward)"},
        {"connection-manager", {"--cm"}, "[App] connection manager window shown"},
    };
    std::vector<WindowKind> chosen;
    for (std::string_view name : names) {
        auto found = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const WindowKind& k) { return k.name == name; });
        // A misspelt name throws instead of quietly leaving a window untested.
        if (found == std::end(kKinds)) throw std::invalid_argument("no window kind " + std::string(name));
        chosen.push_back(*found);
    }
    return chosen;
}

std::unique_ptr<Child> ShellRoad::startMainWindow(const std::vector<std::string>& env) {
    auto shell = launchShell({}, env);
    EXPECT_TRUE(shell->wait_for_output("[App] main window shown", std::chrono::seconds(30))) << shell->output();
    return shell;
}

// Hands the child back through `shell` because the fatal checks need a void function; the caller
// holds it even when the window never shows.
void ShellRoad::startSession(std::unique_ptr<Child>& shell, const std::vector<std::string>& args, const std::string& kind,
                             const std::vector<std::string>& env) {
    ASSERT_TRUE(xvfb().running());
    shell = launchShell(args, env);
    // With kind "(remote)" this waits for "[App] session window 1 shown (remote)"; an empty kind
    // accepts any session window.
    const std::string shown = "[App] session window 1 shown" + (kind.empty() ? std::string() : " " + kind);
    ASSERT_TRUE(shell->wait_for_output(shown, std::chrono::seconds(30))) << shell->output();
}

std::optional<WindowBox> ShellRoad::waitForMainWindow(std::chrono::milliseconds limit) {
    const std::string on = display();
    std::optional<WindowBox> found;
    // Assigns and tests in one step, so `found` keeps the result of the last poll, or nullopt
    // after a time-out.
    wait_for([&] { return (found = widestWindow(on)).has_value(); }, limit);
    return found;
}

namespace {

// Places on the main window's connection page, from the window's top left.
constexpr int kIdFieldX = 300, kIdFieldY = 109;
// Connect and the menu button share one row, hence the single y.
constexpr int kConnectX = 883, kMenuButtonX = 953, kButtonsY = 154;
// The ▾ menu's entries: the first row's middle, and the rows' pitch.
constexpr int kMenuEntryX = 30, kMenuFirstY = 16, kMenuPitch = 20;

void raiseAndFocus(const std::string& display, const WindowBox& w) {
    EXPECT_EQ(xdotool(display, "windowraise " + w.id), 0);
    EXPECT_EQ(xdotool(display, "windowfocus " + w.id), 0);
    // Gives the window time to take the focus before keys or clicks are sent to it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

int clickAt(const std::string& display, int x, int y) {
    // Move and click go in one xdotool command, so the click lands where the pointer was just put.
    return xdotool(display, "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

}  // namespace

void ShellRoad::typeRemoteId(const WindowBox& main, const std::string& peer) {
    raiseAndFocus(display(), main);
    ASSERT_EQ(clickAt(display(), main.x + kIdFieldX, main.y + kIdFieldY), 0);
    // Selects and deletes what the field holds before typing, so an earlier id does not run into
    // the new one.
    ASSERT_EQ(xdotool(display(), "key ctrl+a BackSpace type " + peer), 0);
}

void ShellRoad::clickConnect(const WindowBox& main) {
    raiseAndFocus(display(), main);
    ASSERT_EQ(clickAt(display(), main.x + kConnectX, main.y + kButtonsY), 0);
}

void ShellRoad::chooseConnectMenuEntry(const WindowBox& main, int index) {
    raiseAndFocus(display(), main);
    ASSERT_EQ(clickAt(display(), main.x + kMenuButtonX, main.y + kButtonsY), 0);
    std::vector<WindowBox> menus;
    // `menus` is refilled on each poll and holds the popups of the successful one for the click
    // below.
    ASSERT_TRUE(wait_for([&] { return !(menus = popupWindows(display())).empty(); }, std::chrono::seconds(5)))
        << "the connect menu did not come up";
    // The popup can be listed before it is ready for input.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // `index` counts from 0: entry 2 is clicked 16 + 20 * 2 = 56 pixels below the menu's top.
    ASSERT_EQ(clickAt(display(), menus.back().x + kMenuEntryX, menus.back().y + kMenuFirstY + kMenuPitch * index), 0);
}

// Starts the display if none is up yet, as every use of xvfb() does.
void ShellRoad::screenshot(const std::string& name) { xvfb().saveScreen(shots() / name); }

// Unlike stopCleanly it judges nothing: the caller gets the status, 143 if SIGTERM itself ended
// the shell, or nullopt if it still runs.
std::optional<int> ShellRoad::stopShell(Child& shell, std::chrono::milliseconds limit) {
    shell.signal(SIGTERM);
    return shell.wait_exit(limit);
}

}  // namespace e2e
