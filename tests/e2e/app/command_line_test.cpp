// The shell started with a password in its arguments, a link's or
// "--password"'s: every local user reads a process's command line
// (/proc/PID/cmdline), so the password is gone from it while the process runs,
// and the session still gets it (the stand-in core's peer takes only the
// right one and asks again for any other).

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/process.h"
#include "testkit/sandbox.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "pw-in-argv-7";

class CommandLine : public testkit::SandboxTest {
protected:
    std::filesystem::path callLog() const { return home() / "calls.jsonl"; }
    std::vector<std::string> env() const {
        const auto scenario = home() / "scenario.json";
        std::ofstream(scenario) << R"({"peers": {"123456789": {"password": ")" << kPassword << R"("}}})";
        return {"QT_QPA_PLATFORM=offscreen", "KESTROVA_STANDIN_CALL_LOG=" + callLog().string(),
                "KESTROVA_STANDIN_SCENARIO=" + scenario.string()};
    }
};

std::string commandLineOf(pid_t pid) {
    std::string text = e2e::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text) c = c == '\0' ? ' ' : c;
    return text;
}

TEST_F(CommandLine, APasswordGivenInTheArgumentsIsGoneFromTheCommandLineAndStillReachesTheSession) {
    const std::string link = std::string("kestrova://connection/new/123456789?password=") + kPassword + "&relay";
    const std::vector<std::vector<std::string>> starts = {
        {link},
        {"--connect", "123456789", "--password", kPassword},
    };
    for (const auto& args : starts) {
        SCOPED_TRACE(args.back());
        std::filesystem::remove(callLog());
        e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", args, env());
        ASSERT_TRUE(shell.wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell.output();
        const std::string shown = commandLineOf(shell.pid());
        EXPECT_NE(shown.find("Kestrova"), std::string::npos) << shown;  // the entry was read
        EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
        // The core's peer lets only the right password in (any other is
        // asked again): the session reached the picture, so it got it.
        EXPECT_TRUE(e2e::wait_for_in_file(callLog(), R"("call":"session_on_waiting_for_image_dialog_show")", 30s))
            << e2e::read_file(callLog());
        EXPECT_NE(e2e::read_file(callLog()).find(R"("password":"***")"), std::string::npos);
        ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(shell));
    }
}

}  // namespace
