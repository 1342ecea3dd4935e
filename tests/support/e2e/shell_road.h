#pragma once

// The set-up every road of the real shell shares: a sandbox (HOME and root
// prefix), the stand-in core's scenario file and call log, an X display of
// the road's own, `Kestrova` started on it and stopped, and screenshots.
// Each step waits for the state the next one needs: the shell's own log
// line, a call in the call log, a window at its place.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/process.h"
#include "e2e/xvfb_fixture.h"
#include "testkit/sandbox.h"

namespace e2e {

// A kind of window the shell opens for the stand-in's peer 123456789: its
// name, the arguments that open it and the line it logs once shown.
struct WindowKind {
    const char* name;
    std::vector<std::string> args;
    const char* shown;
};
// The kinds named ("remote", "view-camera", "file-transfer", "terminal",
// "port-forward", "connection-manager"), in that order.
std::vector<WindowKind> windowKinds(std::initializer_list<std::string_view> names);

// The test program's own application: it only reads and writes pictures
// (QImage's PNG writer), so it runs offscreen whatever the shell runs on.
void ensureImageApp();

// The configuration folder of a home (where the shell keeps its options).
std::filesystem::path prefsOf(const std::filesystem::path& home);

// `"call":"<name>"`: a call as the stand-in core logs it.
std::string callEntry(const std::string& name);

// An X display of its own with its screen file in a folder of its own.
class Display {
public:
    explicit Display(int width = 1440, int height = 900);
    XvfbFixture& xvfb() { return xvfb_; }
    const XvfbFixture& xvfb() const { return xvfb_; }
    std::string name() const { return xvfb_.display(); }

private:
    testkit::TempDir fb_{"kestrova-xvfb"};
    XvfbFixture xvfb_;
};

// The programs started in this scope show their windows on `display` (the
// xcb platform): they inherit the test's environment.
class ScopedDisplayEnv {
public:
    explicit ScopedDisplayEnv(const std::string& display) : platform_("QT_QPA_PLATFORM", "xcb"), display_("DISPLAY", display) {}

private:
    testkit::ScopedEnv platform_, display_;
};

class ShellRoad : public testkit::SandboxTest {
protected:
    // Each road program names its own screenshot folder (KESTROVA_SCREENSHOT_DIR).
#ifdef KESTROVA_SCREENSHOT_DIR
    ShellRoad() : ShellRoad(KESTROVA_SCREENSHOT_DIR) {}
#endif
    explicit ShellRoad(std::filesystem::path shots);
    ~ShellRoad() override;

    std::filesystem::path prefs() const { return prefsOf(home()); }
    std::filesystem::path scenarioFile() const { return home() / "scenario.json"; }
    std::filesystem::path callLog() const { return home() / "calls.jsonl"; }
    const std::filesystem::path& shots() const { return shots_; }

    // The scenario the stand-in core plays in every shell started after this.
    void writeScenario(const std::string& json) const;
    // The call log so far, how often it holds `call`, and a wait for it.
    std::string calls() const { return read_file(callLog()); }
    std::size_t callCount(const std::string& call) const { return count_in_file(callLog(), callEntry(call)); }
    bool waitForCall(const std::string& call, std::size_t times = 1,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return wait_for_in_file(callLog(), callEntry(call), limit, times);
    }
    // Writes the options file `name` of the sandbox's home ("[options]" and `body`).
    void storeOptions(const std::string& name, const std::string& body) const;

    // The road's display, started on first use (a failure there is the test's).
    XvfbFixture& xvfb();
    std::string display() { return xvfb().display(); }
    // `Kestrova` on the road's display, with the stand-in's scenario (once
    // written) and call log, and `env` ("NAME=value"), each in place of the
    // test's own variable of that name; the rest it inherits.
    std::unique_ptr<Child> launchShell(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {});
    // The same on another display.
    std::unique_ptr<Child> launchShellOn(const std::string& display, const std::vector<std::string>& args = {},
                                         const std::vector<std::string>& env = {}) const;
    // Another program (a copy of the shell) on the road's display with the
    // same environment.
    std::unique_ptr<Child> launchProgram(const std::filesystem::path& program, const std::vector<std::string>& args = {},
                                         const std::vector<std::string>& env = {});
    // `Kestrova` without a session: up to its main window shown.
    std::unique_ptr<Child> startMainWindow(const std::vector<std::string>& env = {});
    // `Kestrova` with a session's arguments into `shell`, up to its first
    // session window shown ("[App] session window 1 shown", then `kind`:
    // "(remote)", "(terminal)" …); call it under ASSERT_NO_FATAL_FAILURE.
    void startSession(std::unique_ptr<Child>& shell, const std::vector<std::string>& args, const std::string& kind = "",
                      const std::vector<std::string>& env = {});
    // The main window on the road's display (the widest one, while no wider
    // session window is up), once it is shown.
    std::optional<WindowBox> waitForMainWindow(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The main window's connection page, as a user drives it: the window is
    // raised and focused first (session windows may lie over it). The ID
    // field takes `peer`; Connect; the ▾ menu beside it and its entry
    // `index` (0 Transfer file, 1 View camera, 2 Terminal, 3 TCP tunneling).
    // Call them under ASSERT_NO_FATAL_FAILURE.
    void typeRemoteId(const WindowBox& main, const std::string& peer);
    void clickConnect(const WindowBox& main);
    void chooseConnectMenuEntry(const WindowBox& main, int index);
    // The screen of the road's display as `name` under the screenshot folder.
    void screenshot(const std::string& name);
    // Asks the shell to end (SIGTERM) and waits; answers its exit status.
    static std::optional<int> stopShell(Child& shell, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    std::filesystem::path shots_;
    std::unique_ptr<Display> display_;
};

}  // namespace e2e
