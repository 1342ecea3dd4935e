/*
 * Starts the application binary as a child process, once for each way of launching it, and judges
 * it by its printed output and exit status alone. Where a window is expected, a test first waits
 * for the line announcing it and only then searches the output, because a check that some text is
 * absent proves little before start-up has got that far. Those runs end through `stopCleanly`,
 * while a session window with nothing to start has to exit by itself.
 */
#include <csignal>
#include <gtest/gtest.h>

#include "e2e/process.h"
#include "testkit/sandbox.h"

namespace {

using namespace std::chrono_literals;

class AppRoles : public testkit::SandboxTest {
protected:
    static std::vector<std::string> env() { return {"QT_QPA_PLATFORM=offscreen"}; }
};

TEST_F(AppRoles, EachRoleShowsItsWindowAndStopsCleanly) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;
        std::string stream;
    };
    for (const auto& c : std::vector<Case>{
             {{"--cm"}, "[App] connection manager window shown", "initializing FFI cm"},
             {{"--install"}, "[App] install page shown", "initializing FFI main"},
             {{"multi_window", "4", R"({"type":4,"id":"77","password":"pw-secret","connToken":"tok-secret"})"},
              "[App] session window 4 shown (port forward)", "initializing FFI port forward"},
             {{"multi_window", "7", R"({"type":1,"id":"123"})"}, "[App] session window 7 shown (remote)",
              "initializing FFI remote"},
         }) {
        SCOPED_TRACE(c.args[0]);
        e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", c.args, env());
        ASSERT_TRUE(shell.wait_for_output(c.shown, 30s)) << shell.output();
        // Searched once, without waiting, so this line must be printed before the window line
        // awaited above.
        EXPECT_NE(shell.output().find(c.stream), std::string::npos) << shell.output();
        EXPECT_EQ(shell.output().find("initialize failed"), std::string::npos) << shell.output();
        EXPECT_EQ(shell.output().find("pw-secret"), std::string::npos) << "password reached the log";
        EXPECT_EQ(shell.output().find("tok-secret"), std::string::npos) << "token reached the log";
        // A fatal failure inside a helper returns only from that helper; the wrapper makes it end
        // this test as well.
        ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(shell));
    }
}

TEST_F(AppRoles, ASessionWindowThatStartsNothingEndsTheProcess) {
    // Valid JSON without a type, types 0 and 6, and text that does not parse all end alike,
    // whereas types 1 and 4 above open windows.
    for (auto json : {"{}", R"({"type":0})", R"({"type":6})", "not json"}) {
        SCOPED_TRACE(json);
        e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"multi_window", "3", json}, env());
        auto status = shell.wait_exit(20s);
        ASSERT_TRUE(status.has_value()) << shell.output();
        EXPECT_EQ(*status, 0) << shell.output();
        EXPECT_EQ(shell.output().find("initializing FFI"), std::string::npos) << shell.output();
    }
}

TEST_F(AppRoles, AConnectArgumentOpensARemoteDesktopWindowForThePeer) {
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--connect", "123456789", "--password", "pw-secret"}, env());
    ASSERT_TRUE(shell.wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell.output();
    // Hidden once the session window is on screen.
    ASSERT_TRUE(shell.wait_for_output("[App] main window hidden for a link", 10s)) << shell.output();
    const std::string out = shell.output();
    // The link was taken, so the main window stays hidden and only the
    // session window is active.
    EXPECT_NE(out.find("[App] main window hidden for a link"), std::string::npos) << out;
    EXPECT_EQ(out.find("[App] main window shown"), std::string::npos) << out;
    // The raw string keeps its backslashes, so this matches JSON printed with escaped quotes. It
    // stops after the id, leaving later fields open.
    EXPECT_NE(out.find(R"({\"type\":1,\"id\":\"123456789\")"), std::string::npos) << out;
    EXPECT_NE(out.find("initializing FFI remote"), std::string::npos) << out;
    EXPECT_TRUE(shell.wait_for_output("[MultiWindowHandler] active window changed: {1}", 10s)) << shell.output();
    EXPECT_EQ(shell.output().find("pw-secret"), std::string::npos) << "password reached the log";
    ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(shell));
    // Looked for again because stopping can add output.
    EXPECT_EQ(shell.output().find("pw-secret"), std::string::npos) << "password reached the log";
}

}  // namespace
