/*
 * Runs the shell binary as a child process and judges it from outside, by its output and exit
 * status, once with a normal start and stop and once with an unloadable library.
 */
#include <csignal>
#include <gtest/gtest.h>

#include "e2e/process.h"
#include "testkit/sandbox.h"

namespace {

using namespace std::chrono_literals;

class ShellStart : public testkit::SandboxTest {};

TEST_F(ShellStart, ShowsMainWindowAndExitsCleanlyOnRequest) {
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--password", "hidden-pw"}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(shell.wait_for_output("[App] main window shown", 30s)) << shell.output();
    // Shows that the arguments were logged at all; otherwise the password check below would pass
    // on silence.
    EXPECT_NE(shell.output().find("launch args: "), std::string::npos);
    EXPECT_EQ(shell.output().find("hidden-pw"), std::string::npos) << "password reached the log";
    ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(shell));
}

TEST_F(ShellStart, ReportsMissingAppLibrary) {
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--app-lib", "/nonexistent/libApp.so"}, {});
    auto status = shell.wait_exit(10s);
    // An empty status must end the test here, because the next line dereferences it.
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 127);
    EXPECT_NE(shell.output().find("cannot load /nonexistent/libApp.so"), std::string::npos) << shell.output();
}

}  // namespace
