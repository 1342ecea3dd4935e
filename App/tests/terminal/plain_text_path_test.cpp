#include <gtest/gtest.h>

#include <random>

#include "models/kestrova_terminal.h"
#include "models/terminal_grid.h"
#include "terminal_pair.h"

namespace app {
namespace {

using testing::kTerminalProbe;
using Pair = testing::TerminalPair;

std::string difference(Pair& p) { return testing::terminalDifference(p); }

// A stream of what programs print: text of every kind, colours, cursor
// moves, character sets, insert and origin modes, margins, scroll regions,
// lines that reach the margin, and the controls between them.
std::string randomStream(std::mt19937& rng, int length, bool brokenText) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const std::vector<std::string> unicode = {
        "\xc3\xa9",          "\xc3\xaf",          "\xe2\x82\xac",  "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
        "e\xcc\x81",         "\xcc\x81",          "\xc2\xad",      "\xe2\x80\x8b", "\xef\xbf\xbd",
        "\xc2\xa0",          "\xca\xb0",          "\xe1\x84\x80",  "\xd7\x90",     "\xc2\x85"};
    static const std::vector<std::string> sequences = {
        "\x1b[0m", "\x1b[1m", "\x1b[4m", "\x1b[7m", "\x1b[31m", "\x1b[42m", "\x1b[38;5;200m", "\x1b[48;2;1;2;3m",
        "\r", "\n", "\r\n", "\b", "\t", "\x1b[K", "\x1b[1K", "\x1b[2J", "\x1b[H", "\x1b[5;7H", "\x1b[3C", "\x1b[2D",
        "\x1b[A", "\x1b[B", "\x1b[20G", "\x1b[100C", "\x1b" "7", "\x1b" "8", "\x1b[s", "\x1b[u",
        "\x1b(0", "\x1b(B", "\x1b)0", "\x1b)B", "\x0e", "\x0f", "\x1b*0", "\x1bn", "\x1bN", "\x1b(A",
        "\x1b[4h", "\x1b[4l", "\x1b[?6h", "\x1b[?6l", "\x1b[3;8r", "\x1b[r", "\x1b[?69h", "\x1b[5;20s",
        "\x1b[?69l", "\x1b[?7l", "\x1b[?7h", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?1002h", "\x1b[?2004h",
        "\x1b[2@", "\x1b[3P", "\x1b[2X", "\x1b[L", "\x1b[M", "\x1b[S", "\x1b[T", "\x1b[3b", "\x1b#8", "\x1b#6",
        "\x1b#5", "\x1b[6n", "\x1b[c", "\x1b[?6$p", "\x1b[4$p", "\x1b]0;title\x07", "\x1b]2;t\xc3\xa9\x1b\\",
        "\x1bM", "\x1b" "D", "\x1b" "E", "\x1b[20h", "\x1b[20l", "\x1b[?25l", "\x1b[?25h", "\x1b[!p",
        "\x1bP1$r\x1b\\", "\x1b\r", "\x18", "\x1b[1;2\x18", "\x1b(\x1b(B", "\x1b[?6:1h"};
    std::string out;
    while (static_cast<int>(out.size()) < length) {
        const int kind = pick(100);
        if (kind < 45) {
            const int n = 1 + pick(kind < 10 ? 120 : 14);
            for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(0x20 + pick(0x5f)));
        } else if (kind < 65) {
            out += unicode[static_cast<std::size_t>(pick(static_cast<int>(unicode.size())))];
            if (brokenText && pick(20) == 0) out.pop_back();
        } else if (kind < 99) {
            out += sequences[static_cast<std::size_t>(pick(static_cast<int>(sequences.size())))];
        } else {
            out += "\x1b" "c";
        }
    }
    return out;
}

TEST(TerminalPlainTextPath, GivesWhatLibvtermGivesForAnyStreamAndSplit) {
    std::uint64_t fastChars = 0;
    for (unsigned seed = 1; seed <= 1500; ++seed) {
        std::mt19937 rng(seed);
        Pair p(seed % 3 == 0 ? 80 : 23 + static_cast<int>(seed % 17), 6 + static_cast<int>(seed % 5));
        // Most streams are cut between characters, as the model's decoder
        // cuts them; some are cut anywhere and hold broken characters.
        const bool anywhere = seed % 10 == 0;
        const std::string stream = randomStream(rng, 3000, anywhere) + kTerminalProbe;
        std::size_t at = 0;
        while (at < stream.size()) {
            std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + rng() % 300);
            while (!anywhere && at + n < stream.size() && (static_cast<unsigned char>(stream[at + n]) & 0xc0) == 0x80)
                ++n;
            ASSERT_TRUE(p.write(std::string_view(stream).substr(at, n))) << "seed " << seed << " at " << at;
            at += n;
            if (rng() % 8 == 0) {
                const auto d = difference(p);
                ASSERT_EQ(d, "") << "seed " << seed << " after byte " << at;
            }
        }
        ASSERT_EQ(difference(p), "") << "seed " << seed;
        fastChars += p.fast.plainTextWritten();
        EXPECT_EQ(p.reference.plainTextWritten(), 0u);
    }
    // The streams do take the fast path, often.
    EXPECT_GT(fastChars, 100000u);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// libvterm loops for ever repeating a glyph of no width; such a REP is
// dropped, any other still repeats.
TEST(TerminalPlainTextPath, RepeatOfAGlyphOfNoWidthDoesNotHang) {
    struct Case {
        const char* stream;
        const char* row;
        bool dropped;
    };
    const Case cases[] = {
        {"\x1b[3bok", "ok", true},
        {"\xcc\x81\x1b[3bok", "ok", true},         // the mark has no width: "ok" covers it
        {"x\xc2\x85\x1b[2bok", "xxxok", false},    // a C1 character is no glyph: x repeats
        {"\x1b" "c\x1b[2bok", "ok", true},
        {"ab\x1b[3b", "abbbb", false},
        {"a\xcc\x81\x1b[1b", "a\xcc\x81" "a\xcc\x81", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> logs;
        KestrovaTerminal t({}, {}, {}, {}, [&](const std::string& l) { logs.push_back(l); });
        t.write(c.stream);
        EXPECT_EQ(t.buffer().lineText(t.buffer().historySize()), c.row) << c.stream;
        EXPECT_EQ(!logs.empty(), c.dropped) << c.stream;
    }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The stream that takes a character through the fast path in runs, at the
// margin and before a combining mark.
std::string charactersInRuns(char32_t cp) {
    std::string c;
    appendUtf8(c, cp);
    return "ab" + c + "cdefg" + c + c + "hij\r\n0123456789012345678" + c + c + c + c + "\xcc\x81" "x\r\n" + c + c + c +
           c + c + c + "\x1b[m\r\n";
}

// Every code point the fast path writes besides ASCII is one column wide
// and never combining for libvterm: each goes through both terminals, in
// runs, at the margin and before a combining mark.
TEST(TerminalPlainTextPath, LatinCharactersItWritesAreWhatLibvtermWrites) {
    Pair p(23, 6);
    for (char32_t cp = 0xa0; cp <= 0x2ff; ++cp) {
        ASSERT_TRUE(p.write(charactersInRuns(cp)));
        ASSERT_EQ(difference(p), "") << "U+" << std::hex << static_cast<std::uint32_t>(cp);
    }
    EXPECT_GT(p.fast.plainTextWritten(), 0x260u * 10);
}

// Every character of three bytes, those the fast path writes (one column or
// two) and those it leaves to libvterm, gives the screen libvterm gives; a
// wide one also where it no longer fits before the margin.
TEST(TerminalPlainTextPath, CharactersOfThreeBytesGiveWhatLibvtermGives) {
    Pair p(23, 6);
    for (char32_t cp = 0x800; cp <= 0xffff; ++cp) {
        if (cp >= 0xd800 && cp <= 0xdfff) continue;
        ASSERT_TRUE(p.write(charactersInRuns(cp)));
        // A difference stays within the 60 lines of history for 16 of them.
        if (cp % 16 == 15) {
            ASSERT_EQ(difference(p), "") << "U+" << std::hex << static_cast<std::uint32_t>(cp);
        }
    }
    ASSERT_EQ(difference(p), "");
    // CJK, kana, Hangul, box drawing, arrows ...: most of the range is written by the fast path.
    EXPECT_GT(p.fast.plainTextWritten(), 40000u * 3 * 4);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// After a plain run, libvterm gets the cursor move in one write with the
// text that follows when that text is short, in two writes when it is
// long: both sides of that length give the screen libvterm gives.
TEST(TerminalPlainTextPath, TextAfterARunOfAnyLengthGivesWhatLibvtermGives) {
    struct Case {
        const char* unit;  // repeated after the run, none of it plain
        int repeats;
    };
    const Case cases[] = {
        {"\xe4\xb8\xad", 1},  {"\xe4\xb8\xad", 73}, {"\xe4\xb8\xad", 74}, {"\xe4\xb8\xad", 75},
        {"\xe4\xb8\xad", 90}, {"\xe2\x82\xac", 84}, {"\xe2\x82\xac", 85}, {"\xe2\x82\xac", 86},
        {"\xf0\x9f\x98\x80", 62}, {"\xf0\x9f\x98\x80", 64}, {"\xe2\x80\x8b", 83}, {"\xe2\x80\x8b", 87},
    };
    for (const Case& c : cases) {
        Pair p(200, 8);
        std::string stream;
        for (int line = 0; line < 12; ++line) {
            stream += "\x1b[3" + std::to_string(line % 8) + "mplain text run ";
            for (int i = 0; i < c.repeats; ++i) stream += c.unit;
            stream += " and more plain text\r\n";
        }
        stream += kTerminalProbe;
        ASSERT_TRUE(p.write(stream));
        EXPECT_EQ(difference(p), "") << c.unit << " x" << c.repeats;
        EXPECT_GT(p.fast.plainTextWritten(), 0u) << c.unit << " x" << c.repeats;
    }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Where the fast path's count of columns can part from libvterm's: a glyph
// with several combining marks, wide characters and the pending wrap, near
// the right margin. Each stream goes whole and cut after every byte.
TEST(TerminalPlainTextPath, CombinedWideAndWrappingTextAtTheMarginGivesWhatLibvtermGives) {
    struct Case {
        int cols, rows;
        std::string text;
    };
    const std::string mark = "\xe3\x82\x99";  // U+3099, combining
    const std::string acute = "\xcc\x81";     // U+0301, combining
    const std::string wide = "\xe4\xb8\xad";  // U+4E2D, two columns
    const std::vector<Case> cases = {
        {80, 24, std::string(75, 'A') + "x" + mark + mark + std::string(100, 'b')},
        {80, 24, std::string(75, 'A') + "x" + mark + std::string(100, 'b')},
        {80, 24, std::string(75, 'A') + "x" + acute + acute + acute + std::string(100, 'b')},
        {80, 24, std::string(70, 'A') + "x" + mark + mark + mark + mark + mark + mark + mark + std::string(100, 'b')},
        {5, 1, "x" + mark + mark + "bbbbbbbbb"},
        {5, 1, "AAx" + mark + mark + "bbbbbbbb"},
        {10, 2, "AAAAx" + mark + mark + wide + wide + wide + "bbbbbbbbbbbbbbbb"},
        {10, 2, "AAAAAAAAA" + wide + "bbbbbbbbbbbbbbbb"},
        {10, 2, "AAAAAAAAAA" + mark + "bbbbbbbbbbbbbbbb"},
        {10, 2, "AAAAAAAAAx" + mark + mark + "bbbbbbbbbbbbbbbb"},
        {10, 2, "AAAA" + wide + mark + mark + "bbbbbbbbbbbbbbbb"},
    };
    for (const Case& c : cases) {
        for (const bool cut : {false, true}) {
            Pair p(c.cols, c.rows);
            const std::string stream = c.text + "\r\n" + kTerminalProbe;
            if (cut) {
                for (std::size_t i = 0; i < stream.size(); ++i) p.write(std::string_view(stream).substr(i, 1));
            } else {
                ASSERT_TRUE(p.write(stream));
            }
            EXPECT_EQ(difference(p), "") << c.cols << "x" << c.rows << " " << c.text << (cut ? " (cut)" : "");
        }
    }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// A rendition that ends in 38 or 48 names no colour: the pen keeps its
// colours, with or without the fast path, whatever came before it.
TEST(TerminalPlainTextPath, AColourNamedByNothingChangesNothing) {
    constexpr std::uint32_t kDefault = TerminalCell::kDefaultColour;
    constexpr std::uint32_t kRed = TerminalCell::kIndexedColour | 1;
    struct Case {
        std::string stream;  // ends with the x looked at
        std::uint32_t fg, bg;
    };
    const Case cases[] = {
        {"abcde\x1b[48mx", kDefault, kDefault},
        {"abcde\x1b[38mx", kDefault, kDefault},
        {"\x1b[2;5;9Habcde\x1b[48mx", kDefault, kDefault},
        {"\x1b[31;5;9m\x1b[mabcde\x1b[48mx", kDefault, kDefault},
        {"\x1b[41mabcde\x1b[1;48mx", kDefault, kRed},
        {"\x1b[31mabcde\x1b[4;38mx", kRed, kDefault},
        {"abcde\x1b[1;2;3;4;5;6;7;8;9;1;2;3;4;5;6;48mx", kDefault, kDefault},
    };
    for (const Case& c : cases) {
        Pair p(80, 24);
        ASSERT_TRUE(p.write(c.stream));
        EXPECT_EQ(difference(p), "") << c.stream;
        EXPECT_GT(p.fast.plainTextWritten(), 0u) << c.stream;
        for (KestrovaTerminal* t : {&p.fast, &p.reference}) {
            const TerminalCellPos at = t->cursor();
            ASSERT_GT(at.col, 0);
            const TerminalCell& x = t->buffer().screenRow(at.row)[static_cast<std::size_t>(at.col - 1)];
            EXPECT_EQ(static_cast<char32_t>(x.ch), U'x') << c.stream;
            EXPECT_EQ(x.fg, c.fg) << c.stream;
            EXPECT_EQ(x.bg, c.bg) << c.stream;
        }
    }
}

}  // namespace
}  // namespace app
