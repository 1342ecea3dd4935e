#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "terminal_pair.h"

namespace app {
namespace {

// What a hostile or broken program on the peer may print. Each case runs in
// a child process that an alarm ends, so a crash or a hang fails the case
// instead of the whole run; libvterm's memory lies against guard pages there
// (guarded_vterm.cpp). Both terminals of a pair (plain-text path on and off)
// must then show the same, and the text the case names.
struct Step {
    std::string bytes;
    int cols = 0, rows = 0;  // a resize instead, when set
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<std::string> row;    // the first screen row, when it matters
    std::optional<std::string> title;  // the title, when it matters
};

Step resizeTo(int cols, int rows) { return Step{{}, cols, rows}; }

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Runs in the child: 0 when the case holds.
int runCase(const Case& c) {
    testing::TerminalPair p(80, 24);
    for (const auto& step : c.steps) {
        if (step.cols > 0) p.resize(step.cols, step.rows);
        else p.write(step.bytes);
    }
    const KestrovaTerminal& t = p.reference;
    const std::string row = t.buffer().lineText(t.buffer().historySize());
    if (c.row && row != *c.row) {
        std::fprintf(stderr, "%s: first row \"%s\"\n", c.name, row.c_str());
        return 1;
    }
    if (c.title && t.title() != *c.title) {
        std::fprintf(stderr, "%s: title \"%s\"\n", c.name, t.title().c_str());
        return 1;
    }
    p.write("after the case some text to draw\r\n" + testing::kTerminalProbe);
    if (const auto d = testing::terminalDifference(p); !d.empty()) {
        std::fprintf(stderr, "%s: the two terminals differ: %s\n", c.name, d.c_str());
        return 1;
    }
    return 0;
}

TEST(TerminalPeerOutput, NeitherCrashesNorHangsAndBothPathsShowTheSame) {
    const std::string longText = "some plain text that the fast path writes";
    const std::vector<Case> cases = {
        {"17 parameters", {{"\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1H" + longText}}, longText, {}},
        {"500000 parameters", {{"\x1b[" + repeat("1;", 500000) + "H" + longText}}, longText, {}},
        {"40 sub-parameter colons", {{"\x1b[" + std::string(40, ':') + "m" + longText}}, longText, {}},
        {"16 sub-parameter colons", {{"\x1b[" + std::string(16, ':') + "m" + longText}}, longText, {}},
        // ESC and then a byte that is no part of an escape: the escape is
        // cancelled, the byte is text, and no repeat of a blank follows.
        {"escape broken by a high byte", {{"\x1b\x93[b"}}, "\xef\xbf\xbd[b", {}},
        {"scroll region beyond a shrunk screen",
         {{"\x1b[20;24r"}, resizeTo(80, 11), {std::string(30, '\n') + longText}}, {}, {}},
        {"saved cursor beyond a shrunk screen", {{"\x1b[24;80H\x1b" "7"}, resizeTo(40, 11), {"\x1b" "8" + longText}}, {}, {}},
        {"margins beyond a narrowed screen",
         {{"\x1b[?69h\x1b[30;80s"}, resizeTo(40, 11), {"\x1b[1;35H" + longText}}, {}, {}},
        // An escape with an intermediate ends at its final byte, whatever
        // that byte is; the text after it is text.
        {"escape with an intermediate and a bracket", {{"\x1b'" "]'''''"}}, "'''''", {}},
        {"escape with an intermediate and a CSI bracket", {{"\x1b![6g~#l"}}, "6g~#l", {}},
        // SUB cancels a command; what follows is text, not a designation.
        {"command cancelled by SUB", {{"\x1b\x1b]\x1a(0qqqqq"}}, "(0qqqqq", {}},
        // Controls inside a sequence act in place; the sequence goes on.
        {"control inside a sequence", {{"ab\x1b[\r3Cxy"}}, "ab xy", {}},
        {"C1 characters have no place in text", {{"\xc2\x85\xc2\x85\x1bH\x1b[2@x\xc2\x9b" "5bz"}}, "x5bz", {}},
        // A title long enough to overrun libvterm's stack is cut; the
        // controls inside one are left out.
        {"title of 20 MiB", {{"\x1b]2;" + std::string(20 << 20, 'A') + "\x07" + longText}}, longText,
         std::string(4096, 'A')},
        {"title with controls", {{"\x1b]2;a\x0e\nb\xc2\x9b" "c\x07" + longText}}, longText, "abc"},
        // Every mode of a list is set or reset, as in a terminal; libvterm
        // alone takes only the first.
        {"mode list", {{"abc\r\x1b[4h\x1b[1;4lxy"}}, "xyc", {}},
        // After a single shift libvterm reads the next character alone.
        {"single shift before a line that reaches the margin",
         {{"\x1bN" + std::string(79, 'a') + "e\xcc\x81x"}}, std::string(79, 'a') + "e\xcc\x81", {}},
    };
    for (const auto& c : cases) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);
            _exit(runCase(c));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) {
            ADD_FAILURE() << c.name << ": "
                          << (WTERMSIG(status) == SIGALRM ? "write() did not return" : strsignal(WTERMSIG(status)));
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
        }
    }
}

}  // namespace
}  // namespace app
