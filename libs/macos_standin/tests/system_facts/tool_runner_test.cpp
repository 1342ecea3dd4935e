#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "process/exit_status.h"
#include "system_tools/tool_runner.h"
#include "testkit/redirected_output.h"
#include "testkit/sandbox.h"

namespace {

namespace tools = macos_standin::system_tools;
const std::filesystem::path kFixtures = KESTROVA_FIXTURE_TOOLS;

class ToolRunnerTest : public testkit::SandboxTest {
protected:
    ~ToolRunnerTest() override { tools::testing::reset_tool_paths(); }
};

TEST_F(ToolRunnerTest, TableGivesAbsolutePathsUnderTheSandbox) {
    EXPECT_EQ(tools::tool_path("ioreg"), root() / "usr/sbin/ioreg");
    EXPECT_EQ(tools::tool_path("route"), root() / "sbin/route");
    EXPECT_EQ(tools::tool_path("networksetup"), root() / "usr/sbin/networksetup");
    EXPECT_EQ(tools::tool_path("sh"), std::nullopt);
    tools::testing::set_tool_path("route", kFixtures / "route");
    EXPECT_EQ(tools::tool_path("route"), kFixtures / "route");
}

TEST_F(ToolRunnerTest, ArgumentsReachTheToolUnchanged) {
    tools::testing::set_tool_path("who", kFixtures / "print-arguments");
    auto result = tools::run_tool("who", {"$(touch pwned)", "a b", "'q'", ";", ""});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->standard_output, "$(touch pwned)\na b\n'q'\n;\n\n");
    EXPECT_EQ(result->standard_error, "done\n");
    EXPECT_EQ(result->exit_status, 3);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(ToolRunnerTest, FailuresAreErrors) {
    auto missing = tools::run_tool("route", {});  // nothing at the sandboxed stock path
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("Failed to start"), std::string::npos) << missing.error();

    tools::testing::set_tool_path("pgrep", std::filesystem::path("relative/tool"));
    EXPECT_FALSE(tools::run_tool("pgrep", {}).has_value());
    EXPECT_FALSE(tools::run_tool("not-in-table", {}).has_value());

    tools::testing::set_tool_path("hdiutil", kFixtures / "never-ends");
    auto hung = tools::run_tool("hdiutil", {}, std::chrono::milliseconds(200));
    ASSERT_FALSE(hung.has_value());
    EXPECT_NE(hung.error().find("did not finish within 200 ms"), std::string::npos);
}

TEST_F(ToolRunnerTest, TableHasTheSessionAndConsoleTools) {
    // By absolute path like every other tool: a root process must not look
    // tools up through a search path someone else may have set.
    EXPECT_EQ(tools::tool_path("id"), root() / "usr/bin/id");
    EXPECT_EQ(tools::tool_path("ls"), root() / "bin/ls");
    EXPECT_EQ(tools::tool_path("who"), root() / "usr/bin/who");
    EXPECT_EQ(tools::tool_path("launchctl"), root() / "bin/launchctl");
    EXPECT_EQ(tools::tool_path("hdiutil"), root() / "usr/bin/hdiutil");
}

TEST_F(ToolRunnerTest, PassThroughLeavesOutputToTheCallersStreams) {
    tools::testing::set_tool_path("hdiutil", kFixtures / "print-arguments");
    const auto file = root() / "own-output";
    std::expected<tools::ToolResult, std::string> result;
    {
        testkit::RedirectedOutput redirect(file);
        result = tools::run_tool("hdiutil", {"detach", "/Volumes/x"},
                                 {std::chrono::seconds(10), 0, tools::OutputMode::pass_through});
    }
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->exit_status, 3);
    EXPECT_EQ(result->status_text(), "exit status: 3");
    EXPECT_EQ(result->standard_output, "");
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "detach\n/Volumes/x\ndone\n");

    tools::testing::set_tool_path("hdiutil", kFixtures / "never-ends");
    auto hung = tools::run_tool("hdiutil", {}, {std::chrono::milliseconds(200), 0, tools::OutputMode::pass_through});
    ASSERT_FALSE(hung.has_value());
    EXPECT_NE(hung.error().find("did not finish within 200 ms"), std::string::npos) << hung.error();
}

TEST_F(ToolRunnerTest, OnlyTheStandardStreamsGoAlong) {
    const int mine = ::open("/dev/null", O_RDONLY);  // without close-on-exec, as a run time may leave one
    ASSERT_GE(mine, 0);
    ASSERT_EQ(::dup2(mine, 41), 41);
    ::close(mine);
    tools::testing::set_tool_path("hdiutil", kFixtures / "descriptor-closed");
    for (auto mode : {tools::OutputMode::capture, tools::OutputMode::pass_through}) {
        auto result = tools::run_tool("hdiutil", {"41"}, {std::chrono::seconds(10), 1024, mode});
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->exit_status, 0);
    }
    ::close(41);
}

TEST(ExitStatusText, NamesTheCodeOrTheSignal) {
    EXPECT_EQ(macos_standin::process::exit_status_text(0), "exit status: 0");
    EXPECT_EQ(macos_standin::process::exit_status_text(3 << 8), "exit status: 3");
    EXPECT_EQ(macos_standin::process::exit_status_text(SIGKILL), "signal: 9 (SIGKILL)");
    EXPECT_EQ(macos_standin::process::exit_status_text(SIGSEGV | 0x80), "signal: 11 (SIGSEGV) (core dumped)");
}

TEST_F(ToolRunnerTest, OutputIsCapped) {
    tools::testing::set_tool_path("who", kFixtures / "print-arguments");
    auto result = tools::run_tool("who", {std::string(1000, 'x')}, std::chrono::seconds(10), 10);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->standard_output, std::string(10, 'x'));
}

}  // namespace
