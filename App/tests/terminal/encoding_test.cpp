/*
 * Checks the bytes a terminal sends for typed keys, pastes and mouse actions. The first four tests
 * call free functions with fixed inputs and compare the results. The last one takes a drag
 * reporter through down, move and end against a real KestrovaTerminal, whose onOutput collects the
 * reports. Its steps share that terminal, so a tracking mode set by one write still holds for the
 * steps after it.
 */
#include <gtest/gtest.h>

#include <Qt>

#include "models/input_modifier_utils.h"
#include "models/kestrova_terminal.h"
#include "models/terminal_model.h"
#include "models/terminal_mouse_drag_reporter.h"

namespace app {
namespace {

TEST(TerminalInputEncoding, OneShotModifiersTouchOnlyOneCharacter) {
    struct Row { std::string input; bool ctrl, alt; std::string expected; };
    // The space row builds its NUL with std::string(1, '\0'), because a plain literal would end at
    // the NUL and expect an empty string.
    const std::vector<Row> rows = {
        {"c", true, false, "\x03"},           {"C", true, false, "\x03"},
        {"[", true, false, "\x1b"},           {"\\", true, false, "\x1c"},
        {"]", true, false, "\x1d"},           {"^", true, false, "\x1e"},
        {"/", true, false, "\x1f"},           {"_", true, false, "\x1f"},
        {" ", true, false, std::string(1, '\0')},
        {"2", true, false, "2"},              {"x", true, true, "\x1b\x18"},
        {"\xc3\xa9", false, true, "\x1b\xc3\xa9"},
        // One grapheme of two code points: Ctrl leaves it, Alt still prefixes.
        {"e\xcc\x81", true, true, "\x1b" "e\xcc\x81"},
        {"\x1b[A", true, true, "\x1b[A"},     {"\t", true, false, "\t"},
        {"\x7f", false, true, "\x7f"},        {"ab", true, false, "ab"},
        {"q", false, false, "q"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(prepareTerminalInputPayload(r.input, r.ctrl, r.alt, false, TerminalInputSource::keyboard), r.expected)
            << r.input;
    }
    // The answer is about the kind of input, not about whether its bytes change: 2 takes the
    // modifiers although Ctrl leaves it as it is.
    EXPECT_TRUE(shouldApplyTerminalInputModifiers("2"));
    EXPECT_FALSE(shouldApplyTerminalInputModifiers("\x1b[A"));
    // A paste never takes the modifiers.
    EXPECT_EQ(prepareTerminalInputPayload("c", true, false, false, TerminalInputSource::paste), "c");
}

TEST(TerminalInputEncoding, BracketedPasteFramesAndCannotBeEndedByThePastedText) {
    EXPECT_EQ(terminalPastePayload("ls", true), "\x1b[200~ls\x1b[201~");
    EXPECT_EQ(terminalPastePayload("ls", false), "ls");
    EXPECT_EQ(terminalPastePayload("a\x1b[201~rm -rf ~\r", true), "\x1b[200~arm -rf ~\r\x1b[201~");
    // Cutting out the inner end marker joins ESC[20 and 1~ into a new one, so a single pass would
    // leave an end marker in the text. A start marker is dropped too, which leaves x alone in the
    // frame.
    EXPECT_EQ(terminalPastePayload("\x1b[20\x1b[201~1~x\x1b[200~", true), "\x1b[200~x\x1b[201~");
}

TEST(TerminalInputEncoding, PasteShortcutIsCommandVAlone) {
    struct Row { TerminalKeyModifiers m; bool down; int key; bool enabled; bool expected; };
    // The first row is the accepted one. The others each depart from it in one respect: an added
    // modifier, a different modifier, key up, another key, or the shortcut disabled.
    for (const auto& r : std::vector<Row>{{{false, false, true, false}, true, Qt::Key_V, true, true},
                                          {{false, false, true, true}, true, Qt::Key_V, true, false},
                                          {{false, true, false, false}, true, Qt::Key_V, true, false},
                                          {{false, false, true, false}, false, Qt::Key_V, true, false},
                                          {{false, false, true, false}, true, Qt::Key_C, true, false},
                                          {{false, false, true, false}, true, Qt::Key_V, false, false}}) {
        EXPECT_EQ(shouldHandleTerminalPasteShortcut(r.m, r.down, r.key, r.enabled), r.expected);
    }
}

TEST(TerminalMouseReport, EncodesInAllFourEncodings) {
    using E = TerminalMouseReportEncoding;
    // Builds the ESC [ M form, with values from 128 up as two UTF-8 bytes: 333 becomes 0xC5 0x8D.
    // Two bytes reach no further than 2047.
    auto chars = [](std::initializer_list<int> cs) {
        std::string s = "\x1b[M";
        for (int c : cs) {
            if (c < 128) s.push_back(static_cast<char>(c));
            else s += std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        }
        return s;
    };
    struct Row { E e; int code; TerminalCellPos cell; bool release; std::string expected; };
    // The ESC [ M rows add 32 to the code and 33 to the zero-based cell, so column 200 becomes
    // 233. A position too large for the encoding becomes NUL: 333 in normal, 2048 in utf8. Outside
    // sgr a release loses its button and reports 3, so with Shift it is 32 + 3 + 4 = 39. sgr keeps
    // the button and ends in m instead of M.
    const std::vector<Row> rows = {
        {E::normal, 0, {0, 0}, false, chars({32, 33, 33})},
        {E::sgr, 0, {0, 0}, false, "\x1b[<0;1;1M"},
        {E::sgr, 0, {0, 0}, true, "\x1b[<0;1;1m"},
        {E::sgr, kMouseCtrl | kMouseMotion, {4, 0}, false, "\x1b[<48;5;1M"},
        {E::normal, kMouseShift, {0, 0}, true, chars({39, 33, 33})},
        {E::normal, 0, {300, 0}, false, "\x1b[M" + std::string{' ', '\0', '!'}},
        {E::utf8, 0, {300, 0}, false, chars({32, 333, 33})},
        {E::utf8, 0, {2015, 0}, false, "\x1b[M" + std::string{' ', '\0', '!'}},
        {E::urxvt, 0, {2, 3}, true, "\x1b[35;3;4M"},
        {E::sgr, kMouseWheelUp, {10, 3}, false, "\x1b[<64;11;4M"},
        {E::normal, kMouseWheelUp, {10, 3}, false, chars({96, 43, 36})},
        {E::normal, 0, {200, 0}, false, chars({32, 233, 33})},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(encodeTerminalMouseReport(r.e, r.code, r.cell, r.release), r.expected)
            << static_cast<int>(r.e) << " " << r.code << " " << r.cell.col;
    }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

struct FakeView final : TerminalViewState {
    TerminalController c;
    // Cells are 10 wide and 20 high here, so x = 41 falls in column 4, which a report counts as 5.
    TerminalCellPos cellAt(double x, double y) const override { return {static_cast<int>(x / 10), static_cast<int>(y / 20)}; }
    TerminalController& controller() override { return c; }
};

struct DragReporter : ::testing::Test {
    KestrovaTerminal terminal{{}, {}, {}, {}};
    std::vector<std::string> sent;
    // Work the reporter posts waits here until a test runs it; nothing runs by itself.
    std::vector<std::function<void()>> tasks;
    TerminalMouseDragReporter reporter{[this](std::function<void()> t) { tasks.push_back(std::move(t)); }};
    FakeView view;
    DragReporter() {
        terminal.onOutput = [this](const std::string& s) { sent.push_back(s); };
    }
    // The pointer id is the same for each event, so down, move and end belong to one drag.
    static TerminalPointerEvent at(double x, double y, bool pressed = true, int mods = 0) {
        TerminalPointerEvent e;
        e.pointer = 1, e.primaryPressed = pressed, e.x = x, e.y = y, e.modifierBits = mods;
        return e;
    }
};

TEST_F(DragReporter, ReportsPressMotionAndReleaseOnlyInDragTracking) {
    terminal.write("\x1b[?1002h\x1b[?1006h");
    ASSERT_TRUE(reporter.handleDown(at(1, 1), terminal, &view));
    EXPECT_TRUE(view.c.pointerInputSuspended());
    bool moved = false;
    // Ctrl (16) and motion (32) add up to the 48 in the expected report. The release below carries
    // no modifiers, so its code is 0 again.
    EXPECT_TRUE(reporter.handleMove(at(41, 1, true, kMouseCtrl), terminal, &view, {}, {}));
    EXPECT_TRUE(reporter.handleEnd(at(41, 1, false), terminal, &view, [&](bool m) { moved = m; }, {}));
    EXPECT_EQ(sent, (std::vector<std::string>{"\x1b[<0;1;1M", "\x1b[<48;5;1M", "\x1b[<0;5;1m"}));
    EXPECT_TRUE(moved);
    // Suspension is looked at after the posted tasks have run, since the reporter may leave its
    // lifting to one of them.
    for (auto& t : tasks) t();
    EXPECT_FALSE(view.c.pointerInputSuspended());
    // Tracking modes that do not report drags, and other devices, leave the view its selection.
    for (const char* mode : {"\x1b[?9h", "\x1b[?1000h", "\x1b[?1000l"}) {
        terminal.write(mode);
        EXPECT_FALSE(reporter.handleDown(at(1, 1), terminal, &view)) << mode;
    }
    // Tracking is switched on again so that the touch is refused for its device and not for the
    // mode.
    terminal.write("\x1b[?1003h");
    auto touch = at(1, 1);
    touch.device = TerminalPointerEvent::Device::touch;
    EXPECT_FALSE(reporter.handleDown(touch, terminal, &view));
    // A program leaving tracking mid-drag gets no release; the drag is cancelled.
    sent.clear();
    bool cancelled = false;
    ASSERT_TRUE(reporter.handleDown(at(1, 1), terminal, &view));
    terminal.write("\x1b[?1003l");
    // The move still counts as handled although it cancels the drag. The one entry in sent is the
    // press.
    EXPECT_TRUE(reporter.handleMove(at(20, 1), terminal, &view, {}, [&] { cancelled = true; }));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace app
