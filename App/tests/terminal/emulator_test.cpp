#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include "session_fakes.h"

#include "models/kestrova_terminal.h"
#include "models/terminal_stream_scanner.h"
#include "models/terminal_utf8.h"

namespace app {
namespace {

// Records what the scanner hands on; neighbouring pass-through bytes are
// joined, so any split of the input must give the same record.
struct RecordingSink final : TerminalStreamScanner::Sink {
    std::vector<std::string> events;
    void text(std::string_view b) {
        if (!events.empty() && events.back().starts_with("T:")) events.back().append(b);
        else events.push_back("T:" + std::string(b));
    }
    void passThrough(std::string_view b) override { text(b); }
    void osc(std::string_view body) override { events.push_back("OSC:" + std::string(body)); }
    void eraseScrollback() override { events.push_back("3J"); }
    void privateMode(int mode, bool set) override { events.push_back("M" + std::to_string(mode) + (set ? "h" : "l")); }
    void fullReset() override { events.push_back("RIS"); }
};

std::vector<std::string> scan(const std::vector<std::string_view>& chunks) {
    RecordingSink sink;
    TerminalStreamScanner scanner(sink);
    for (auto c : chunks) scanner.feed(c);
    return sink.events;
}

TEST(TerminalStreamScanner, SameEventsForEverySplitOfTheStream) {
    const std::string stream =
        "ab\x1b[1;31mred\x1b[0m\x1b]52;c;aGk=\x07z\x1b[3J\x1b[?1002;1006h\x1b[?2004l"
        "\x1b]0;title\x1b\\\x1bP1$r\x1b[3J\x1b\\\x1b" "c\x1b[2J\x1b]7;file://x\x1b[mtail\xc3\xa9";
    const auto whole = scan({stream});
    const std::vector<std::string> expected = {
        "T:ab\x1b[1;31mred\x1b[0m", "OSC:52;c;aGk=", "T:z", "3J",
        // libvterm takes only the first mode of a list: each goes on alone.
        "M1002h", "T:\x1b[?1002h", "M1006h", "T:\x1b[?1006h", "M2004l", "T:\x1b[?2004l", "OSC:0;title",
        // An ESC inside a device-control string cancels it (nothing of it is
        // handed on) and starts a sequence.
        "3J", "T:\x1b\\", "RIS",
        // An ESC inside a command cancels it (nothing of it is left); the
        // sequence it starts goes on.
        "T:\x1b" "c\x1b[2J\x1b[mtail\xc3\xa9"};
    EXPECT_EQ(whole, expected);
    for (std::size_t i = 0; i <= stream.size(); ++i) {
        const std::string_view s(stream);
        EXPECT_EQ(scan({s.substr(0, i), s.substr(i)}), expected) << "split at " << i;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < stream.size(); ++i) bytes.push_back(std::string_view(stream).substr(i, 1));
    EXPECT_EQ(scan(bytes), expected) << "byte by byte";
}

TEST(TerminalStreamScanner, DropsAnOversizedCommandInsteadOfHoldingIt) {
    std::string big = "\x1b]52;c;" + std::string(TerminalStreamScanner::kMaxOscBody, 'A') + "\x07" + "after";
    EXPECT_EQ(scan({big}), (std::vector<std::string>{"T:after"}));
}

// A terminal with recorders around it.
struct TerminalFixture : ::testing::Test {
    std::vector<std::string> logs, blocked, succeeded, written, sent;
    TerminalClipboardWritePermission permission = TerminalClipboardWritePermission::allowed;
    bool clipboardWorks = true;
    KestrovaTerminal terminal{[this] { return permission; }, [this](const std::string& t) { blocked.push_back(t); },
                              [this](const std::string& t) { succeeded.push_back(t); },
                              [this](std::string t) {
                                  written.push_back(t);
                                  return [](bool works) -> QCoro::Task<bool> { co_return works; }(clipboardWorks);
                              },
                              [this](const std::string& l) { logs.push_back(l); }};
    TerminalFixture() {
        terminal.onOutput = [this](const std::string& s) { sent.push_back(s); };
    }
    void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    std::string row(int r) const { return terminal.buffer().lineText(terminal.buffer().historySize() + r); }
};

void app() { testing::qtApp(); }

using Emulator = TerminalFixture;

TEST_F(Emulator, DrawsTextAndColoursAndKeepsTheHistory) {
    app();
    terminal.write("\x1b[31mhello\x1b[0m w\xc3\xb6rld\r\n\xe4\xb8\xad!\r\n");
    EXPECT_EQ(row(0), "hello w\xc3\xb6rld");
    EXPECT_EQ(row(1), "\xe4\xb8\xad!");
    const auto& cell = terminal.buffer().screenRow(0)[0];
    EXPECT_EQ(cell.fg, TerminalCell::kIndexedColour | 1);
    EXPECT_EQ(terminal.buffer().screenRow(1)[0].width, 2);
    for (int i = 0; i < 30; ++i) terminal.write("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(terminal.buffer().historySize(), 9);
    EXPECT_EQ(terminal.buffer().lineText(0), "hello w\xc3\xb6rld");
    EXPECT_EQ(row(22), "line 29");
}

TEST_F(Emulator, HistoryStopsAtItsLimitAndCsi3JKeepsOnlyTheScreen) {
    KestrovaTerminal small({}, {}, {}, {}, {}, 100);
    for (int i = 0; i < 1000; ++i) small.write("n" + std::to_string(i) + "\r\n");
    EXPECT_EQ(small.buffer().historySize(), 100);
    EXPECT_EQ(small.buffer().lineText(0), "n877");
    // 30 lines in a 24-row buffer: CSI 3 J removes the 6 oldest.
    KestrovaTerminal t({}, {}, {}, {}, {});
    for (int i = 0; i < 30; ++i) t.write("r" + std::to_string(i) + (i < 29 ? "\r\n" : ""));
    ASSERT_EQ(t.buffer().lineCount(), 30);
    t.write("\x1b[3");
    t.write("J");
    EXPECT_EQ(t.buffer().lineCount(), 24);
    EXPECT_EQ(t.buffer().lineText(0), "r6");
    EXPECT_EQ(t.buffer().lineText(23), "r29");
    // CSI 2 J keeps the emulator's own handling: the screen clears.
    t.write("\x1b[2J");
    EXPECT_EQ(t.buffer().lineText(23), "");
}

// A cursor saved before the screen shrank and restored by a control
// sequence: libvterm reports it outside the screen, then puts it back where
// it was without a report. The terminal shows the cursor where libvterm has
// it (its answer to CSI 6 n), and text goes on from there.
TEST(EmulatorCursor, ACursorRestoredOutsideAShrunkScreenIsShownWhereLibvtermHasIt) {
    for (const char* restore : {"\x1b[?1049l", "\x1b[?1048l"}) {
        SCOPED_TRACE(restore);
        std::string sent;
        KestrovaTerminal t({}, {}, {}, {}, {});
        t.onOutput = [&](const std::string& s) { sent += s; };
        t.resize(49, 53, 8, 16);
        t.write("\x1b[4;2Hh\x1b" "7");
        t.resize(10, 3, 8, 16);
        t.write(restore);
        t.write("\x1b[6n");
        EXPECT_EQ(sent, "\x1b[3;3R");
        EXPECT_EQ(t.cursor().row, 2);
        EXPECT_EQ(t.cursor().col, 2);
        t.write("xy");
        EXPECT_EQ(t.cursor().row, 2);
        EXPECT_EQ(t.cursor().col, 4);
    }
}

TEST_F(Emulator, AlternateScreenAndScrollRegionsAndResize) {
    terminal.write("main");
    terminal.write("\x1b[?1049h");
    EXPECT_TRUE(terminal.isUsingAltBuffer());
    terminal.write("\x1b[Halt");
    EXPECT_EQ(row(0), "alt");
    terminal.write("\x1b[?1049l");
    EXPECT_FALSE(terminal.isUsingAltBuffer());
    EXPECT_EQ(row(0), "main");
    // A scroll region below the top saves nothing.
    KestrovaTerminal t({}, {}, {}, {}, {});
    t.write("top\x1b[5;10r\x1b[10;1H");
    for (int i = 0; i < 8; ++i) t.write("\r\nx" + std::to_string(i));
    EXPECT_EQ(t.buffer().historySize(), 0);
    EXPECT_EQ(t.buffer().lineText(0), "top");
    EXPECT_EQ(t.buffer().lineText(9), "x7");
    // Shrinking keeps the cursor row on screen.
    terminal.resize(40, 10, 8, 16);
    EXPECT_EQ(terminal.viewWidth(), 40);
    EXPECT_EQ(terminal.viewHeight(), 10);
    terminal.write("\x1b[10;1Hbottom\x1b[6n");
    EXPECT_EQ(row(9), "bottom");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "\x1b[10;7R");  // the emulator's reply reaches the input path
}

TEST_F(Emulator, TracksTheModesTheParserDoesNotReport) {
    EXPECT_EQ(terminal.mouseMode(), TerminalMouseMode::none);
    terminal.write("\x1b[?1002h\x1b[?1006h\x1b[?2004h");
    EXPECT_EQ(terminal.mouseMode(), TerminalMouseMode::buttonEvent);
    EXPECT_EQ(terminal.mouseReportEncoding(), TerminalMouseReportEncoding::sgr);
    EXPECT_TRUE(terminal.bracketedPasteMode());
    terminal.paste("ls");
    EXPECT_EQ(sent.back(), "\x1b[200~ls\x1b[201~");
    terminal.write("\x1b[?1006l\x1b[?1002l\x1b[?2004l");
    EXPECT_EQ(terminal.mouseMode(), TerminalMouseMode::none);
    EXPECT_EQ(terminal.mouseReportEncoding(), TerminalMouseReportEncoding::normal);
    EXPECT_FALSE(terminal.bracketedPasteMode());
    terminal.write("\x1b[?1000;1015h\x1b" "c");
    EXPECT_EQ(terminal.mouseMode(), TerminalMouseMode::none);
}

struct OscCase {
    const char* name;
    TerminalClipboardWritePermission permission;
    std::string command;  // body after ESC ]
    std::string log;      // the line written, or empty
    std::vector<std::string> written, blocked;
};

TEST_F(Emulator, ClipboardWritesFollowThePermissionAndTheirForm) {
    using P = TerminalClipboardWritePermission;
    const std::vector<OscCase> cases = {
        {"allowed", P::allowed, "52;c;aGk=", "", {"hi"}, {}},
        {"empty selection is the clipboard", P::allowed, "52;;aGk=", "", {"hi"}, {}},
        {"pending consent", P::unconfigured, "52;c;aGk=", "[KestrovaTerminal] Blocked OSC 52 write pending consent", {}, {"hi"}},
        {"denied", P::denied, "52;c;aGk=", "[KestrovaTerminal] Rejected unauthorized OSC 52 write", {}, {}},
        {"primary only", P::allowed, "52;p;aGk=", "[KestrovaTerminal] Ignored unsupported OSC 52 selection", {}, {}},
        {"primary and clipboard", P::allowed, "52;pc;aGk=", "[KestrovaTerminal] Ignored unsupported OSC 52 selections", {"hi"}, {}},
        {"unknown letter", P::allowed, "52;x;aGk=", "[KestrovaTerminal] Rejected malformed OSC 52 command", {}, {}},
        {"capital C", P::allowed, "52;C;aGk=", "[KestrovaTerminal] Rejected malformed OSC 52 command", {}, {}},
        {"query", P::allowed, "52;c;?", "[KestrovaTerminal] Rejected OSC 52 clipboard query", {}, {}},
        {"three arguments", P::allowed, "52;c;aG;k=", "[KestrovaTerminal] Rejected malformed OSC 52 command", {}, {}},
        {"not UTF-8", P::allowed, "52;c;/w==", "[KestrovaTerminal] Rejected malformed OSC 52 payload", {}, {}},
        {"not Base64", P::allowed, "52;c;a!k=", "[KestrovaTerminal] Rejected malformed OSC 52 payload", {}, {}},
        {"empty payload", P::allowed, "52;c;", "", {""}, {}},
        {"other code", P::allowed, "7;file://host/x", "", {}, {}},
    };
    app();
    for (const auto& c : cases) {
        logs.clear(), written.clear(), blocked.clear(), succeeded.clear();
        permission = c.permission;
        // Split in two writes: the parser alone would lose the command.
        const std::string seq = "\x1b]" + c.command + "\x07";
        terminal.write(seq.substr(0, 5));
        terminal.write(seq.substr(5));
        settle();
        EXPECT_EQ(written, c.written) << c.name;
        EXPECT_EQ(succeeded, c.written) << c.name;
        EXPECT_EQ(blocked, c.blocked) << c.name;
        if (c.log.empty()) EXPECT_TRUE(logs.empty()) << c.name << ": " << (logs.empty() ? "" : logs.front());
        else EXPECT_NE(std::find(logs.begin(), logs.end(), c.log), logs.end()) << c.name;
    }
}

TEST_F(Emulator, RefusedClipboardAsksTheUserAndOversizedPayloadsAreNotDecoded) {
    app();
    clipboardWorks = false;
    terminal.write("\x1b]52;c;aGk=\x1b\\");
    settle();
    EXPECT_EQ(written, (std::vector<std::string>{"hi"}));
    EXPECT_EQ(blocked, (std::vector<std::string>{"hi"}));
    EXPECT_EQ(logs.back(), "[KestrovaTerminal] OSC 52 clipboard write requires interaction");
    logs.clear();
    terminal.handlePrivateOsc("52", {"c", std::string(22369625, 'A')});
    EXPECT_EQ(logs, (std::vector<std::string>{"[KestrovaTerminal] Rejected oversized OSC 52 payload"}));
    logs.clear();
    clipboardWorks = true;
    // 16 MiB pass.
    terminal.handlePrivateOsc("52", {"c", std::string(22369624 - 2, 'A') + "=="});
    EXPECT_TRUE(logs.empty());
}

TEST(TerminalClipboardPermission, FollowsGrantOptionAndConsent) {
    using P = TerminalClipboardWritePermission;
    struct Row { std::string option; bool canAsk, grants; P expected; };
    for (const auto& r : std::vector<Row>{{"Y", false, true, P::allowed}, {"Y", true, false, P::denied},
                                          {"", true, true, P::unconfigured}, {"", false, true, P::denied},
                                          {"N", true, true, P::denied}, {"y", true, true, P::denied}}) {
        EXPECT_EQ(terminalClipboardWritePermission(r.option, r.canAsk, r.grants), r.expected) << r.option << r.canAsk;
    }
    EXPECT_TRUE(canHandleTerminalClipboardWriteRequest(true, ""));
    EXPECT_TRUE(canHandleTerminalClipboardWriteRequest(false, "Y"));
    EXPECT_FALSE(canHandleTerminalClipboardWriteRequest(false, "N"));
}

TEST(TerminalUtf8, StreamDecoderCarriesASplitCharacter) {
    const std::string text = "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80z";
    for (std::size_t i = 0; i <= text.size(); ++i) {
        Utf8StreamDecoder d;
        std::string out = d.decode(text.substr(0, i));
        out += d.decode(text.substr(i));
        EXPECT_EQ(out, text) << "split at " << i;
    }
    Utf8StreamDecoder d;
    EXPECT_EQ(d.decode("x\xff" "y\xc3"), "x\xEF\xBF\xBDy");
    EXPECT_EQ(d.finish(), "\xEF\xBF\xBD");
    EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));  // a surrogate
    EXPECT_FALSE(isValidUtf8("\xc0\xaf"));      // overlong
    EXPECT_EQ(utf16Length("a\xf0\x9f\x98\x80"), 3u);
    EXPECT_EQ(lastUtf16Units("ab\xf0\x9f\x98\x80", 2), "\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace app
