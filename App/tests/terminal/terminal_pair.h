#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <tuple>

#include "models/kestrova_terminal.h"
#include "models/terminal_grid.h"

namespace app::testing {

// Two terminals fed the same stream: one writes plain text straight into
// its grid, the other leaves every character to libvterm. Everything a user
// or a program can see must be the same.
struct TerminalPair {
    KestrovaTerminal fast{{}, {}, {}, {}, {}, 60};
    KestrovaTerminal reference{{}, {}, {}, {}, {}, 60};
    std::string fastSent, referenceSent;
    TerminalPair(int cols, int rows) {
        reference.setPlainTextFastPath(false);
        fast.onOutput = [this](const std::string& s) { fastSent += s; };
        reference.onOutput = [this](const std::string& s) { referenceSent += s; };
        resize(cols, rows);
    }
    void resize(int cols, int rows) {
        fast.resize(cols, rows, 8, 16);
        reference.resize(cols, rows, 8, 16);
    }
    // Answers whether both saw a change (or both none).
    bool write(std::string_view bytes) {
        auto mark = [](KestrovaTerminal& t) {
            return std::tuple(t.isUsingAltBuffer(), t.buffer().generation, t.mainBuffer().generation);
        };
        const auto f = mark(fast);
        const auto r = mark(reference);
        fast.write(bytes);
        reference.write(bytes);
        return (mark(fast) != f) == (mark(reference) != r);
    }
};

inline std::string describeCell(const TerminalCell& c) {
    std::ostringstream out;
    out << "U+" << std::hex << static_cast<std::uint32_t>(c.ch) << "+" << static_cast<std::uint32_t>(c.combining)
        << " fg " << c.fg << " bg " << c.bg << " attrs " << c.attrs << " width " << int(c.width);
    return out.str();
}

inline bool sameCell(const TerminalCell& a, const TerminalCell& b) {
    return a.ch == b.ch && a.combining == b.combining && a.fg == b.fg && a.bg == b.bg && a.attrs == b.attrs &&
           a.width == b.width;
}

// The first difference between two buffers, or empty.
inline std::string bufferDifference(const TerminalBuffer& a, const TerminalBuffer& b) {
    if (a.lineCount() != b.lineCount() || a.historySize() != b.historySize())
        return "lines " + std::to_string(a.lineCount()) + " vs " + std::to_string(b.lineCount());
    for (int i = 0; i < a.lineCount(); ++i) {
        const TerminalRow& x = a.line(i);
        const TerminalRow& y = b.line(i);
        if (x.size() != y.size()) return "line " + std::to_string(i) + " width";
        for (std::size_t c = 0; c < x.size(); ++c) {
            if (!sameCell(x[c], y[c]))
                return "line " + std::to_string(i) + " col " + std::to_string(c) + ": " + describeCell(x[c]) + " vs " +
                       describeCell(y[c]) + "\n  " + a.lineText(i) + "\n  " + b.lineText(i);
        }
    }
    return {};
}

// The first difference a user or a program could see, or empty.
inline std::string terminalDifference(TerminalPair& p) {
    KestrovaTerminal& f = p.fast;
    KestrovaTerminal& r = p.reference;
    if (auto d = bufferDifference(f.mainBuffer(), r.mainBuffer()); !d.empty()) return "main: " + d;
    if (f.isUsingAltBuffer() != r.isUsingAltBuffer()) return "buffer in use";
    if (auto d = bufferDifference(f.buffer(), r.buffer()); !d.empty()) return "in use: " + d;
    if (!(f.cursor() == r.cursor()) || f.cursorVisible() != r.cursorVisible())
        return "cursor " + std::to_string(f.cursor().row) + "," + std::to_string(f.cursor().col) + " vs " +
               std::to_string(r.cursor().row) + "," + std::to_string(r.cursor().col);
    if (!sameCell(f.pen(), r.pen())) return "pen";
    if (f.mouseMode() != r.mouseMode() || f.mouseReportEncoding() != r.mouseReportEncoding() ||
        f.bracketedPasteMode() != r.bracketedPasteMode() || f.title() != r.title())
        return "modes or title";
    if (p.fastSent != p.referenceSent) return "replies";
    return {};
}

// What libvterm holds and the grid does not show: the probe asks for it.
inline const std::string kTerminalProbe =
    "\x1b[6n\x1b[4$p\x1b[?6$p\x1b[?7$p\x1b[?69$p"
    "probe text long enough to run past the right margin of a narrow terminal e\xcc\x81" "x\x1b[6n";

}  // namespace app::testing
