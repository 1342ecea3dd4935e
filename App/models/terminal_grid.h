#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace app {

// One character cell. Colours are packed: the top byte says what the rest
// is (kDefaultColour, kIndexedColour with the index in the low byte, or 0
// with 0xRRGGBB).
struct TerminalCell {
    static constexpr std::uint32_t kDefaultColour = 0x01000000u;
    static constexpr std::uint32_t kIndexedColour = 0x02000000u;
    enum Attr : std::uint16_t { bold = 1, italic = 2, underline = 4, blink = 8, reverse = 16, strike = 32, conceal = 64 };

    char32_t ch = 0;         // 0: blank
    char32_t combining = 0;  // the first combining mark, if any
    std::uint32_t fg = kDefaultColour;
    std::uint32_t bg = kDefaultColour;
    std::uint16_t attrs = 0;
    std::uint8_t width = 1;  // 2 for a wide character, 0 for the cell it covers
};

using TerminalRow = std::vector<TerminalCell>;

// One screen buffer (main or alternate) with its saved lines, as a ring of
// rows: scrolling the whole screen up moves the ring's start and recycles
// the oldest row, so it costs no copying however long the history is.
// Lines are numbered from the oldest saved line (0) to the last screen row
// (lineCount() - 1); the screen is the last rows() lines.
class TerminalBuffer {
public:
    TerminalBuffer(int cols, int rows, int maxHistory);

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    int maxHistory() const { return maxHistory_; }
    int historySize() const { return static_cast<int>(ring_.size()) - rows_; }
    int lineCount() const { return static_cast<int>(ring_.size()); }

    TerminalRow& line(int index) { return ring_[slot(index)]; }
    const TerminalRow& line(int index) const { return ring_[slot(index)]; }
    TerminalRow& screenRow(int row) { return line(historySize() + row); }
    const TerminalRow& screenRow(int row) const { return line(historySize() + row); }

    // Scrolls rows [top, bottom) up (n > 0) or down (n < 0) by |n|, blanking
    // what comes in with `blank`. Rows leaving the top of the whole screen
    // become saved lines.
    void scrollRows(int top, int bottom, int n, const TerminalCell& blank);
    void fill(int row, int startCol, int endCol, const TerminalCell& blank);
    // Changes the size. Shrinking keeps the cursor's row on screen by moving
    // top rows into the history; growing takes lines back from it. Answers
    // how far the screen content moved down (negative: up).
    int resize(int cols, int rows, int cursorRow);
    // Keeps the screen and drops every saved line.
    void eraseHistory();
    // The text of a line, trailing blanks cut.
    std::string lineText(int index) const;

    // Incremented by every change; the view repaints when it moved.
    std::uint64_t generation = 0;

private:
    // The ring slot of a line. Every glyph written goes through here, so a
    // line inside the ring costs a compare, not a division.
    std::size_t slot(int index) const {
        const std::size_t n = ring_.size();
        const std::size_t s = head_ + static_cast<std::size_t>(index);
        if (s < n) return s;
        return s - n < n ? s - n : s % n;
    }
    TerminalRow blankRow(const TerminalCell& blank) const { return TerminalRow(static_cast<std::size_t>(cols_), blank); }
    // Blanks a recycled row by copying a kept blank row: one block copy
    // instead of a cell-by-cell fill for each line a flood scrolls out.
    void blankOut(TerminalRow& row, const TerminalCell& blank);
    std::size_t capacity() const { return static_cast<std::size_t>(rows_ + maxHistory_); }

    int cols_;
    int rows_;
    int maxHistory_;
    // Holds lineCount() rows; grows to capacity() as lines are saved, then
    // recycles. head_ is the oldest line's slot.
    std::vector<TerminalRow> ring_;
    std::size_t head_ = 0;
    TerminalRow blank_;  // cols_ cells of the last blank used
};

// Appends a code point to UTF-8 text.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace app
