#include "models/terminal_grid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace app {

static_assert(std::is_trivially_copyable_v<TerminalCell>);

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

TerminalBuffer::TerminalBuffer(int cols, int rows, int maxHistory)
    : cols_(std::max(1, cols)), rows_(std::max(1, rows)), maxHistory_(std::max(0, maxHistory)) {
    ring_.assign(static_cast<std::size_t>(rows_), blankRow(TerminalCell{}));
}

void TerminalBuffer::scrollRows(int top, int bottom, int n, const TerminalCell& blank) {
    top = std::clamp(top, 0, rows_);
    bottom = std::clamp(bottom, top, rows_);
    const int height = bottom - top;
    if (n == 0 || height == 0) return;
    ++generation;
    if (n > 0 && top == 0 && bottom == rows_ && maxHistory_ > 0) {
        // The whole screen moves up: its top rows become history.
        for (int i = 0; i < n; ++i) {
            if (ring_.size() < capacity()) {
                // Still growing: head_ is 0 until the ring is full.
                ring_.push_back(blankRow(blank));
            } else {
                blankOut(ring_[head_], blank);
                head_ = (head_ + 1) % ring_.size();
            }
        }
        if (ring_.size() == capacity()) {
            // The next row to recycle lies a whole history back, out of the
            // caches: fetch it while the line before it is written.
            const TerminalRow& next = ring_[head_];
            const auto* bytes = reinterpret_cast<const char*>(next.data());
            for (std::size_t at = 0; at < next.size() * sizeof(TerminalCell); at += 64)
                __builtin_prefetch(bytes + at, 1, 0);
        }
        return;
    }
    const int count = std::min(std::abs(n), height);
    const int base = historySize() + top;
    if (n > 0) {
        for (int r = 0; r + count < height; ++r) std::swap(line(base + r), line(base + r + count));
        for (int r = height - count; r < height; ++r) line(base + r).assign(static_cast<std::size_t>(cols_), blank);
    } else {
        for (int r = height - 1; r - count >= 0; --r) std::swap(line(base + r), line(base + r - count));
        for (int r = 0; r < count; ++r) line(base + r).assign(static_cast<std::size_t>(cols_), blank);
    }
}

void TerminalBuffer::blankOut(TerminalRow& row, const TerminalCell& blank) {
    const auto cols = static_cast<std::size_t>(cols_);
    const auto same = [](const TerminalCell& a, const TerminalCell& b) {
        return a.ch == b.ch && a.combining == b.combining && a.fg == b.fg && a.bg == b.bg && a.attrs == b.attrs &&
               a.width == b.width;
    };
    if (blank_.size() != cols || !same(blank_.front(), blank)) blank_.assign(cols, blank);
    if (row.size() != cols) row.resize(cols);
    std::memcpy(row.data(), blank_.data(), cols * sizeof(TerminalCell));
}

void TerminalBuffer::fill(int row, int startCol, int endCol, const TerminalCell& blank) {
    if (row < 0 || row >= rows_) return;
    TerminalRow& r = screenRow(row);
    if (r.size() != static_cast<std::size_t>(cols_)) r.resize(static_cast<std::size_t>(cols_));
    startCol = std::clamp(startCol, 0, cols_);
    endCol = std::clamp(endCol, startCol, cols_);
    std::fill(r.begin() + startCol, r.begin() + endCol, blank);
    ++generation;
}

int TerminalBuffer::resize(int cols, int rows, int cursorRow) {
    cols = std::max(1, cols);
    rows = std::max(1, rows);
    std::vector<TerminalRow> lines;
    lines.reserve(ring_.size());
    for (int i = 0; i < lineCount(); ++i) lines.push_back(std::move(line(i)));
    const int history = historySize();
    int moved = 0;
    if (rows < rows_) {
        // Rows below the cursor go first; then the top rows join the history.
        const int pushUp = std::clamp(cursorRow + 1 - rows, 0, rows_ - rows);
        const int dropBottom = rows_ - rows - pushUp;
        lines.resize(lines.size() - static_cast<std::size_t>(dropBottom));
        moved = -pushUp;
    } else if (rows > rows_) {
        const int pullDown = std::min(rows - rows_, history);
        for (int i = 0; i < rows - rows_ - pullDown; ++i) lines.emplace_back();
        moved = pullDown;
    }
    cols_ = cols;
    rows_ = rows;
    const std::size_t cap = capacity();
    if (lines.size() > cap) lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - cap));
    // Screen rows get the new width; saved lines keep theirs (readers pad).
    for (std::size_t i = lines.size() - static_cast<std::size_t>(rows_); i < lines.size(); ++i)
        lines[i].resize(static_cast<std::size_t>(cols_));
    ring_ = std::move(lines);
    head_ = 0;
    ++generation;
    return moved;
}

void TerminalBuffer::eraseHistory() {
    if (historySize() == 0) return;
    std::vector<TerminalRow> screen;
    screen.reserve(static_cast<std::size_t>(rows_));
    for (int r = 0; r < rows_; ++r) screen.push_back(std::move(screenRow(r)));
    ring_ = std::move(screen);
    head_ = 0;
    ++generation;
}

std::string TerminalBuffer::lineText(int index) const {
    std::string out;
    if (index < 0 || index >= lineCount()) return out;
    const TerminalRow& r = line(index);
    std::size_t last = r.size();
    while (last > 0 && r[last - 1].ch == 0) --last;
    for (std::size_t i = 0; i < last; ++i) {
        if (r[i].width == 0) continue;
        appendUtf8(out, r[i].ch == 0 ? U' ' : r[i].ch);
        if (r[i].combining) appendUtf8(out, r[i].combining);
    }
    return out;
}

}  // namespace app
