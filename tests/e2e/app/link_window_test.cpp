// The shell started with links and environments as a user starts it: a
// link's secrets stay out of every output (the process's own and the stand-in
// core's call log), a link that opens nothing leaves the main window on
// screen, and "DISABLE_KESTROVA_RESTORE_WINDOW_POSITION" in the environment
// (or in a scenario of the stand-in core) keeps a saved frame from being
// restored.
//
// Under Xvfb (QT_QPA_PLATFORM=xcb with a DISPLAY) the main window is also
// looked up on the X server; offscreen, the shell's own account is all there is.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "e2e/process.h"
#include "testkit/sandbox.h"

namespace {

using namespace std::chrono_literals;

const char* const kSecrets[] = {"pw-secret", "tok-secret"};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool onRealDisplay() {
    const char* display = std::getenv("DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return display != nullptr && *display != '\0' && platform != nullptr && std::string(platform) == "xcb";
}

// Whether a window with this exact title is mapped and viewable on the X
// server. Qt also keeps an unmapped helper window of the application's name,
// so every window of that title is asked.
bool xWindowViewable(const std::string& title, std::string& account) {
    e2e::Child tree("/usr/bin/xwininfo", {"-root", "-tree"}, {});
    tree.wait_exit(10s);
    const std::string quoted = "\"" + title + "\"";
    std::istringstream lines(tree.output());
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find("0x");
        if (at == std::string::npos || line.find(" " + quoted + ":") == std::string::npos) continue;
        const std::string id = line.substr(at, line.find(' ', at) - at);
        e2e::Child info("/usr/bin/xwininfo", {"-id", id}, {});
        info.wait_exit(10s);
        account += info.output();
        if (info.output().find("Map State: IsViewable") != std::string::npos) return true;
    }
    account += tree.output();
    return false;
}

class LinkWindows : public testkit::SandboxTest {
protected:
    std::filesystem::path callLog() const { return home() / "calls.jsonl"; }
    std::vector<std::string> env(std::vector<std::string> more = {}) const {
        more.push_back("QT_QPA_PLATFORM=offscreen");
        more.push_back("KESTROVA_STANDIN_CALL_LOG=" + callLog().string());
        return more;
    }
    // Everything the run put out: the process's output and the core's call log.
    void expectNoSecretIn(const e2e::Child& shell) {
        const std::string log = readFile(callLog());
        EXPECT_FALSE(log.empty()) << "the call log was not written";
        for (const char* secret : kSecrets) {
            EXPECT_EQ(shell.output().find(secret), std::string::npos) << secret << " in the output:\n" << shell.output();
            EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the call log:\n" << log;
        }
    }
    void stop(e2e::Child& shell) {
        ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(shell));
    }
};

TEST_F(LinkWindows, ALinksSecretsReachNoOutput) {
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova",
                     {"kestrova://connection/new/123456789?password=pw-secret&connToken=tok-secret&relay"}, env());
    ASSERT_TRUE(shell.wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell.output();
    ASSERT_TRUE(shell.wait_for_output("[App] main window hidden for a link", 10s)) << shell.output();
    EXPECT_NE(shell.output().find(R"(launch args: ["kestrova://connection/new/123456789?password=***&connToken=***&relay"])"),
              std::string::npos)
        << shell.output();
    EXPECT_NE(shell.output().find("[stand-in core] WARN writing every call to"), std::string::npos) << shell.output();
    // The session window got the password; its launch line shows that it did, masked.
    EXPECT_NE(shell.output().find(R"(\"password\":\"***\")"), std::string::npos) << shell.output();
    stop(shell);
    expectNoSecretIn(shell);
}

TEST_F(LinkWindows, ALinkThatOpensNoSessionLeavesTheMainWindowShown) {
    for (const char* link : {"kestrova://", "kestrova://xy?password=pw-secret", "kestrova://connection/new/",
                             "kestrova://file-transfer/"}) {
        SCOPED_TRACE(link);
        std::filesystem::remove(callLog());
        e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {link}, env());
        ASSERT_TRUE(shell.wait_for_output("[App] main window shown", 30s)) << shell.output();
        EXPECT_EQ(shell.output().find("[App] main window hidden for a link"), std::string::npos) << shell.output();
        EXPECT_EQ(shell.output().find("initializing FFI remote"), std::string::npos) << "no session window";
        if (onRealDisplay()) {
            std::string account;
            EXPECT_TRUE(xWindowViewable("Kestrova", account)) << account;
        }
        // Still shown a moment later: nothing hides it after the link settled.
        EXPECT_FALSE(shell.wait_for_output("[App] main window hidden for a link", 300ms)) << shell.output();
        if (onRealDisplay()) {
            std::string account;
            EXPECT_TRUE(xWindowViewable("Kestrova", account)) << account;
        }
        stop(shell);
        expectNoSecretIn(shell);
    }
}

class SavedFrames : public LinkWindows {
protected:
    void SetUp() override {
        // A remote-desktop frame saved by an earlier run, inside the screen once moved by the window's id.
        auto dir = home() / "Library/Preferences/com.pellwin.Kestrova";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "Kestrova_local.toml")
            << "[ui_options]\n"
               "wm_RemoteDesktop = '{\"width\":600.0,\"height\":400.0,\"offsetWidth\":100.0,\"offsetHeight\":50.0,"
               "\"isMaximized\":false,\"isFullscreen\":false}'\n";
    }
    // Starts a remote-desktop session; returns the run's output and call log.
    std::pair<std::string, std::string> run(std::vector<std::string> extraEnv) {
        std::filesystem::remove(callLog());
        e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--connect", "123456789", "--password", "pw-secret"},
                         env(std::move(extraEnv)));
        EXPECT_TRUE(shell.wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell.output();
        // Start-up is over once the main window knows the link's window is up.
        EXPECT_TRUE(shell.wait_for_output("[App] main window hidden for a link", 30s)) << shell.output();
        stop(shell);
        expectNoSecretIn(shell);
        return {shell.output(), readFile(callLog())};
    }
    static constexpr const char* kRestored = "restore lpos: 600.0/400.0, offset:130.0/80.0";
    static constexpr const char* kSavedFrameRead = R"("call":"get_local_ui_option","kind":"sync","args":{"k":"wm_RemoteDesktop"})";
};

TEST_F(SavedFrames, RestoredUnlessTheEnvironmentSwitchesRestoringOff) {
    // Restoring is on: the saved frame is read and placed (moved by the window's id).
    auto [on, onLog] = run({"DISABLE_KESTROVA_RESTORE_WINDOW_POSITION="});
    EXPECT_NE(on.find(kRestored), std::string::npos) << on;
    EXPECT_NE(onLog.find(kSavedFrameRead), std::string::npos) << onLog;

    // The variable in the process environment switches it off: the core answers from there.
    auto [off, offLog] = run({"DISABLE_KESTROVA_RESTORE_WINDOW_POSITION=1"});
    EXPECT_EQ(off.find("restore lpos:"), std::string::npos) << off;
    EXPECT_NE(offLog.find(R"("call":"main_get_env")"), std::string::npos) << offLog;
    EXPECT_EQ(offLog.find(kSavedFrameRead), std::string::npos) << offLog;
}

TEST_F(SavedFrames, AScenarioCanSwitchRestoringOffAndABadOneChangesNothing) {
    auto scenario = home() / "scenario.json";
    std::ofstream(scenario) << R"({"env": {"DISABLE_KESTROVA_RESTORE_WINDOW_POSITION": "1"}})";
    auto [off, offLog] = run({"DISABLE_KESTROVA_RESTORE_WINDOW_POSITION=", "KESTROVA_STANDIN_SCENARIO=" + scenario.string()});
    EXPECT_NE(off.find("[stand-in core] WARN answering from the scenario"), std::string::npos) << off;
    EXPECT_EQ(off.find("restore lpos:"), std::string::npos) << off;
    EXPECT_EQ(offLog.find(kSavedFrameRead), std::string::npos) << offLog;

    std::ofstream(scenario) << R"({"env": {"DISABLE_KESTROVA_RESTORE_WINDOW_POSITION": 1}})";
    auto [bad, badLog] = run({"DISABLE_KESTROVA_RESTORE_WINDOW_POSITION=", "KESTROVA_STANDIN_SCENARIO=" + scenario.string()});
    EXPECT_NE(bad.find("[stand-in core] scenario not used, the core keeps its defaults: " + scenario.string() +
                       ": env.DISABLE_KESTROVA_RESTORE_WINDOW_POSITION must be a text"),
              std::string::npos)
        << bad;
    EXPECT_NE(bad.find(kRestored), std::string::npos) << bad;
}

}  // namespace
