// The plain-text fast path of the terminal: runs of plain characters go
// straight into the grid, and libvterm's cursor is moved past them.

#include "models/kestrova_terminal.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include <vterm.h>

#include "models/terminal_utf8.h"

namespace app {

namespace {

// Characters of three bytes that libvterm neither combines nor treats as
// anything but a glyph of this many columns (its own width tables; a test
// holds every one of them against libvterm): punctuation, signs, arrows,
// mathematical and technical symbols, box drawing and shapes, and the wide
// CJK, kana and Hangul blocks.
struct PlainRange {
    char32_t first;
    char32_t last;
    std::uint8_t columns;
};
constexpr PlainRange kPlainRanges[] = {
    {0x2010, 0x2027, 1}, {0x2030, 0x205E, 1}, {0x2070, 0x20CF, 1}, {0x2100, 0x2319, 1},
    {0x2500, 0x25FC, 1}, {0x2E80, 0x3029, 2}, {0x3030, 0x303E, 2}, {0x3040, 0x3098, 2},
    {0x309B, 0xA4CF, 2}, {0xAC00, 0xD7A3, 2}, {0xF900, 0xFAFF, 2}, {0xFF01, 0xFF60, 2},
};

// A character the fast path writes itself: its code point, bytes and columns.
struct PlainChar {
    char32_t ch = 0;
    std::uint8_t bytes = 0;  // 0: not one
    std::uint8_t columns = 0;
};

// The plain character at p: printable ASCII, and with `beyondAscii` U+00A0
// to U+02FF (Latin letters, signs and modifiers, one column each) and the
// characters of kPlainRanges.
PlainChar plainChar(const char* p, const char* end, bool beyondAscii) {
    const auto c = static_cast<unsigned char>(*p);
    if (c - 0x20u < 0x5fu) return {c, 1, 1};
    if (!beyondAscii || c < 0xc2 || c > 0xef || end - p < 2) return {};
    const auto d = static_cast<unsigned char>(p[1]);
    if ((d & 0xc0) != 0x80) return {};
    if (c < 0xe0) {
        if (c > 0xcb || (c == 0xc2 && d < 0xa0)) return {};
        return {(static_cast<char32_t>(c & 0x1f) << 6) | (d & 0x3f), 2, 1};
    }
    if (end - p < 3 || (static_cast<unsigned char>(p[2]) & 0xc0) != 0x80) return {};
    const char32_t cp = (static_cast<char32_t>(c & 0x0f) << 12) | (static_cast<char32_t>(d & 0x3f) << 6) |
                        (static_cast<unsigned char>(p[2]) & 0x3f);
    for (const auto& range : kPlainRanges) {
        if (cp < range.first) break;
        if (cp <= range.last) return {cp, 3, range.columns};
    }
    return {};
}

std::size_t plainLength(const char* p, const char* end, bool beyondAscii) {
    return plainChar(p, end, beyondAscii).bytes;
}

// The length of the UTF-8 character at p (the scanner hands on only whole,
// valid ones).
std::size_t characterLength(const char* p) {
    const auto c = static_cast<unsigned char>(*p);
    return c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
}

// Plain text runs shorter than this go through libvterm: moving its cursor
// costs about as much as this many characters.
constexpr int kMinPlainRun = 4;

// The set in GL after libvterm read `bytes`: it obeys SI and SO wherever
// they come, even inside sequences.
int shiftAfter(std::string_view bytes, int gl) {
    for (std::size_t i = bytes.size(); i-- > 0;) {
        if (bytes[i] == 0x0e) return 1;
        if (bytes[i] == 0x0f) return 0;
    }
    return gl;
}

}  // namespace

bool KestrovaTerminal::plainTextState(int gl) const {
    // Each of these changes what libvterm would make of plain text: another
    // character set in GL, characters inserted, positions relative to a
    // region, or margins of its own.
    return !trackLost_ && !insertMode_ && !originMode_ && !marginMode_ && ((asciiSets_ >> gl) & 1) &&
           (!singleShift_ || ((asciiSets_ & 0xC) == 0xC && !shiftPending_));
}

void KestrovaTerminal::feedParser(std::string_view bytes) {
    if (fastPath_) glSet_ = shiftAfter(bytes, glSet_);
    if (cursorMoveLength_ != 0) {
        // The cursor move after a plain run goes in one write with the bytes
        // that follow it, one call into libvterm fewer per run: its parser
        // reads text after a control sequence as it reads a write of its own.
        const std::size_t n = cursorMoveLength_;
        cursorMoveLength_ = 0;
        char joined[256];
        if (bytes.size() <= sizeof joined - n) {
            std::memcpy(joined, cursorMove_, n);
            if (!bytes.empty()) std::memcpy(joined + n, bytes.data(), bytes.size());
            vterm_input_write(vt_, joined, n + bytes.size());
            return;
        }
        vterm_input_write(vt_, cursorMove_, n);
    }
    vterm_input_write(vt_, bytes.data(), bytes.size());
}

void KestrovaTerminal::groundText(std::string_view bytes) {
    if (!fastPath_ || !plainTextState(glSet_)) {
        feedParser(bytes);
        return;
    }
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    const char* pending = p;  // not given to libvterm yet
    auto feedPending = [&](const char* upTo) {
        feedParser(std::string_view(pending, static_cast<std::size_t>(upTo - pending)));
        pending = upTo;
    };
    // Whether libvterm reads the text here as part of a UTF-8 run: one that
    // began at a byte above ASCII and goes on to the next control.
    bool inUtf8Run = false;
    // Once a set was designated or a single shift seen, libvterm reads
    // ASCII through GL in runs that stop before other bytes; a combining
    // mark after a cut run then starts a read of its own, which does not
    // merge with a glyph at the pending wrap as it would inside a UTF-8 run.
    // Then only ASCII is plain, and such a run is not cut.
    const bool designated = g0Designated_ || glSet_ != 0 || singleShift_;
    while (p < end) {
        if (plainLength(p, end, !designated) == 0) {
            inUtf8Run = static_cast<unsigned char>(*p) >= 0x80;
            p += characterLength(p);
            continue;
        }
        const char* s = p;
        int chars = 0;
        while (p < end) {
            // Printable ASCII a word at a time: eight characters.
            std::uint64_t word;
            if (end - p >= 8 && asciiWord(p, word) && !wordHasBelow(word, 0x20) && !wordHas(word, 0x7f)) {
                p += 8;
                chars += 8;
                continue;
            }
            const std::size_t n = plainLength(p, end, !designated);
            if (n == 0) break;
            if (n > 1) inUtf8Run = true;
            p += n;
            ++chars;
        }
        if (designated && inUtf8Run && p < end && static_cast<unsigned char>(*p) >= 0x80) continue;
        // The last character of the run always goes through libvterm, with
        // what follows it: it merges with combining marks, it is the one
        // REP repeats, and libvterm wraps after it. libvterm's input is cut
        // only before a plain character and after a whole one, where its
        // reading does not depend on the cut.
        while (chars > kMinPlainRun) {
            // libvterm picks the decoder of a write by its first byte, and
            // reads ASCII after other text as UTF-8, not through GL: cut
            // only where GL holds ASCII (SI and SO may be in the text).
            if (!plainTextState(shiftAfter(std::string_view(pending, static_cast<std::size_t>(s - pending)), glSet_))) {
                p = end;
                break;
            }
            feedPending(s);
            std::size_t bytesWritten = 0;
            const int written = writePlain(s, end, chars - 1, bytesWritten);
            if (written < 0) break;
            if (written == 0) {
                // At the margin or a pending wrap: libvterm takes a character.
                s += plainLength(s, end, true);
                --chars;
            } else {
                s += bytesWritten;
                chars -= written;
                pending = s;
            }
        }
    }
    feedPending(end);
}

int KestrovaTerminal::writePlain(const char* text, const char* end, int count, std::size_t& bytes) {
    if (!plainTextState(glSet_)) return -1;
    if (cursorMoveLength_ != 0) feedParser({});
    TerminalBuffer& b = buffer();
    if (b.cols() != cols_ || b.rows() != rows_) return -1;
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    if (pos.row < 0 || pos.row >= rows_ || pos.col < 0 || pos.col >= cols_) return -1;
    const VTermLineInfo* line = vterm_state_get_lineinfo(state_, pos.row);
    if (line && line->doublewidth) return -1;
    if (phantom_) return 0;
    // Never the last column: the run stops before libvterm would wrap.
    const int room = cols_ - 1 - pos.col;
    if (room < kMinPlainRun) return 0;
    TerminalRow& row = b.screenRow(pos.row);
    if (row.size() < static_cast<std::size_t>(cols_)) row.resize(static_cast<std::size_t>(cols_));
    TerminalCell* cell = row.data() + pos.col;
    TerminalCell written;
    written.fg = pen_.fg;
    written.bg = pen_.bg;
    written.attrs = pen_.attrs;
    // Every character takes at most two of the `room` columns: one at least
    // is written.
    int n = 0;
    int columns = 0;
    const char* q = text;
    while (n < count) {
        const auto c = static_cast<unsigned char>(*q);
        if (c < 0x80) {
            if (columns + 1 > room) break;
            *cell = written;
            cell->ch = c;
            ++cell;
            ++q;
            ++columns;
        } else {
            const PlainChar plain = plainChar(q, end, true);
            if (plain.bytes == 0 || columns + plain.columns > room) break;
            *cell = written;
            cell->ch = plain.ch;
            cell->width = plain.columns;
            ++cell;
            if (plain.columns == 2) {
                // The cell a wide character covers, as libvterm's glyph gives it.
                *cell = pen_;
                cell->width = 0;
                ++cell;
            }
            q += plain.bytes;
            columns += plain.columns;
        }
        ++n;
    }
    ++b.generation;
    bytes = static_cast<std::size_t>(q - text);
    plainWritten_ += bytes;
    // libvterm's cursor goes where it would be after the run: CUP is
    // absolute since origin mode is off. It is written with the next bytes
    // for libvterm, which groundText always hands on before it returns.
    char* cup = cursorMove_;
    cup[0] = '\x1b';
    cup[1] = '[';
    char* e = std::to_chars(cup + 2, cup + 14, pos.row + 1).ptr;
    *e++ = ';';
    e = std::to_chars(e, e + 12, pos.col + columns + 1).ptr;
    *e++ = 'H';
    cursorMoveLength_ = static_cast<std::uint8_t>(e - cup);
    return n;
}

}  // namespace app
