#include "platform/macos/gui_sessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "tool_fixture.h"

namespace kestrova::platform::macos {
namespace {

using ::testing::Contains;
using ::testing::Not;

// A console listing line as "ls -n" prints it, owned by `uid`.
std::string console_line(const std::string& uid) {
    return "crw--w----  1 " + uid + "  4  0x0 Dec 26 09:12 /dev/console\n";
}

struct Case {
    const char* what;
    std::optional<std::string> who;  // nothing: "who" cannot be started
    std::map<std::string, std::string> id;
    std::set<std::uint32_t> gui;
    std::string ls;
    std::vector<std::uint32_t> expected;
};

class GuiSessionUids : public platform_test::ToolFixture {};

TEST_F(GuiSessionUids, Table) {
    const Case cases[] = {
        {"a user on two terminals is listed once",
         "alice    console  Dec 26 09:12\nalice    ttys000  Dec 26 09:30\n",
         {{"alice", "501\n"}}, {501}, "", {501}},
        {"a user without a GUI domain (a remote shell) is left out",
         "alice console Dec 26 09:12\nbob ttys001 Dec 26 10:00 (10.0.0.7)\n",
         {{"alice", "501\n"}, {"bob", "502\n"}}, {501}, "", {501}},
        {"nobody logged in and a root console: the login window alone", "", {}, {}, console_line("0"), {0}},
        {"who missing and a user at the console", std::nullopt, {}, {501}, console_line("501"), {501}},
        {"white space around id's number is accepted, a sign or an overflow is not",
         "alice a\nbob b\ncarol c\ndave d\nerin e\n",
         {{"alice", " \t501 \r\n"}, {"bob", "4294967296\n"}, {"carol", "-5\n"}, {"dave", "+503"},
          {"erin", "4294967295\n"}},
         {501, 503, 504, 4294967295u}, "", {501, 503, 4294967295u}},
        {"an unknown user is skipped", "ghost ttys002\n", {}, {501}, "", {0}},
        {"a console user without a GUI domain adds nothing", "", {}, {}, console_line("502"), {0}},
        {"a console owner field that is not a number adds nothing", "", {}, {501}, console_line("staff"), {0}},
        {"users and the console together, ascending", "carol c\nalice a\n",
         {{"carol", "503\n"}, {"alice", "501\n"}}, {501, 503}, console_line("0"), {0, 501, 503}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(answers());
        std::filesystem::remove_all(root() / "standin/gui");
        std::filesystem::create_directories(answers() / "id");
        macos_standin::system_tools::testing::set_tool_path("who", platform_test::kFixtureTools / "who");
        if (c.who) {
            write("who.out", *c.who);
        } else {
            remove_tool("who");
        }
        for (const auto& [name, output] : c.id) user(name, output);
        for (auto uid : c.gui) gui_domain(uid);
        write("ls.out", c.ls);
        EXPECT_EQ(gui_session_uids(), c.expected);
    }
}

TEST_F(GuiSessionUids, ToolsAreAskedAsTheFlowSays) {
    write("who.out", "-rf ttys003\nalice console\n");
    user("-rf", "900\n");
    user("alice", "501\n");
    gui_domain(501);
    write("ls.out", console_line("0"));
    EXPECT_EQ(gui_session_uids(), (std::vector<std::uint32_t>{0, 501}));
    const auto seen = calls();
    EXPECT_EQ(seen.front(), "who");
    // A name that begins with "-" stays a name.
    EXPECT_THAT(seen, Contains("id -u -- -rf"));
    EXPECT_THAT(seen, Contains("launchctl print gui/900"));
    EXPECT_THAT(seen, Contains("ls -n " + (root() / "dev/console").string()));
    // A root console is taken without asking launchctl.
    EXPECT_THAT(seen, Not(Contains("launchctl print gui/0")));
}

TEST_F(GuiSessionUids, NoToolAtAllGivesTheLoginWindow) {
    for (const char* tool : {"who", "id", "launchctl", "ls"}) remove_tool(tool);
    EXPECT_EQ(gui_session_uids(), std::vector<std::uint32_t>{0});
}

class ConsoleOwner : public platform_test::ToolFixture {};

TEST_F(ConsoleOwner, ThirdFieldOfTheFirstLineThatHasOne) {
    const struct {
        const char* listing;
        const char* expected;
    } cases[] = {
        {"crw------- 1 501 0 0, 0 Dec 26 09:12 /dev/console\n", "501"},
        {"total 0\ncrw------- 1 502 0 0, 0 Dec 26 09:12 /dev/console\n", "502"},
        {"crw-------\xE3\x80\x80" "1\xC2\xA0" "503 0\r\n", "503"},
        {"a b", ""},
        {"", ""},
        {"crw------- 1 r\xFFoot 0", "r\xEF\xBF\xBDoot"},
    };
    for (const auto& c : cases) {
        write("ls.out", c.listing);
        EXPECT_EQ(console_owner("-n"), c.expected) << c.listing;
    }
    remove_tool("ls");
    EXPECT_EQ(console_owner("-n"), "");
}

}  // namespace
}  // namespace kestrova::platform::macos
