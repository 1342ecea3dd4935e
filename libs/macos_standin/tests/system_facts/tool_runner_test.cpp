#include <gtest/gtest.h>

#include "system_tools/tool_runner.h"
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

TEST_F(ToolRunnerTest, OutputIsCapped) {
    tools::testing::set_tool_path("who", kFixtures / "print-arguments");
    auto result = tools::run_tool("who", {std::string(1000, 'x')}, std::chrono::seconds(10), 10);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->standard_output, std::string(10, 'x'));
}

}  // namespace
