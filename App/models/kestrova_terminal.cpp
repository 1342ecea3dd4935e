#include "models/kestrova_terminal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include <vterm.h>

#include "models/input_modifier_utils.h"
#include "models/terminal_utf8.h"

namespace app {

namespace {

std::uint32_t packColour(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return TerminalCell::kDefaultColour;
    if (VTERM_COLOR_IS_INDEXED(&c)) return TerminalCell::kIndexedColour | c.indexed.idx;
    return (static_cast<std::uint32_t>(c.rgb.red) << 16) | (static_cast<std::uint32_t>(c.rgb.green) << 8) | c.rgb.blue;
}

void setAttr(std::uint16_t& attrs, std::uint16_t bit, bool on) {
    attrs = on ? static_cast<std::uint16_t>(attrs | bit) : static_cast<std::uint16_t>(attrs & ~bit);
}

// A title is cut to this many bytes.
constexpr std::size_t kMaxTitle = 4096;

// What libvterm gets of a title: its characters, broken ones replaced, the
// controls (C0, DEL and C1) left out.
std::string titleText(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size();) {
        const int n = utf8SequenceLength(body, i);
        if (n <= 0) {
            if (out.size() + 3 > kMaxTitle) break;
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(body[i]);
        const bool control =
            n == 1 ? c < 0x20 || c == 0x7f : n == 2 && c == 0xc2 && static_cast<unsigned char>(body[i + 1]) < 0xa0;
        const auto length = static_cast<std::size_t>(n);
        if (!control) {
            if (out.size() + length > kMaxTitle) break;
            out.append(body.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace

// The libvterm state callbacks, drawing into the grid.
struct KestrovaTerminal::Callbacks {
    static KestrovaTerminal& self(void* user) { return *static_cast<KestrovaTerminal*>(user); }
    static TerminalCell blank(const KestrovaTerminal& t) {
        TerminalCell c;
        c.bg = t.pen_.bg;
        return c;
    }

    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        auto& t = self(user);
        TerminalBuffer& b = t.buffer();
        if (pos.row < 0 || pos.row >= b.rows() || pos.col < 0 || pos.col >= b.cols()) return 1;
        TerminalRow& row = b.screenRow(pos.row);
        if (row.size() < static_cast<std::size_t>(b.cols())) row.resize(static_cast<std::size_t>(b.cols()));
        // Field by field into the cell: a copy of the pen patched on the
        // stack and then stored made the processor stall on every glyph.
        const int width = std::clamp(info->width, 1, 2);
        TerminalCell& cell = row[static_cast<std::size_t>(pos.col)];
        cell.ch = info->chars[0];
        cell.combining = info->chars[0] ? info->chars[1] : 0;
        cell.fg = t.pen_.fg;
        cell.bg = t.pen_.bg;
        cell.attrs = t.pen_.attrs;
        cell.width = static_cast<std::uint8_t>(width);
        if (width == 2 && pos.col + 1 < b.cols()) {
            TerminalCell& cover = row[static_cast<std::size_t>(pos.col + 1)];
            cover = t.pen_;
            cover.width = 0;
        }
        ++b.generation;
        // A glyph that reaches the last column leaves libvterm at the
        // pending wrap (with autowrap on), its cursor still on the glyph.
        // libvterm decides that by the glyph's whole width, the widths of
        // its combining marks added (a glyph with two wide marks is five
        // columns to it), not by the two columns at most the cell shows.
        t.lastGlyphWidth_ = info->width;
        t.shiftPending_ = false;
        t.phantom_ = pos.col + info->width >= b.cols();
        t.phantomAt_ = {pos.col, pos.row};
        return 1;
    }
    static int movecursor(VTermPos pos, VTermPos, int visible, void* user) {
        auto& t = self(user);
        // libvterm leaves the pending wrap whenever the cursor moves.
        if (t.phantom_ && t.phantomAt_.row >= 0 && (pos.row != t.phantomAt_.row || pos.col != t.phantomAt_.col))
            t.phantom_ = false;
        t.cursor_ = {pos.col, pos.row};
        t.cursorVisible_ = visible != 0;
        ++t.buffer().generation;
        return 1;
    }
    static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
        auto& t = self(user);
        TerminalBuffer& b = t.buffer();
        if (rightward != 0 || rect.start_col != 0 || rect.end_col < b.cols()) return 0;  // moverect and erase do it
        b.scrollRows(rect.start_row, rect.end_row, downward, blank(t));
        return 1;
    }
    static int moverect(VTermRect dest, VTermRect src, void* user) {
        auto& t = self(user);
        TerminalBuffer& b = t.buffer();
        const int height = src.end_row - src.start_row;
        const int width = src.end_col - src.start_col;
        // A character of negative width (a C1 control) can put libvterm's
        // cursor before the first column; nothing outside the grid moves.
        auto inside = [&](const VTermRect& r) {
            return r.start_row >= 0 && r.start_col >= 0 && r.end_row <= b.rows() && r.end_col <= b.cols();
        };
        if (!inside(src) || !inside(dest)) return 1;
        std::vector<TerminalCell> copy;
        copy.reserve(static_cast<std::size_t>(std::max(0, height * width)));
        for (int r = 0; r < height; ++r) {
            TerminalRow& row = b.screenRow(src.start_row + r);
            row.resize(static_cast<std::size_t>(b.cols()));
            for (int c = 0; c < width; ++c) copy.push_back(row[static_cast<std::size_t>(src.start_col + c)]);
        }
        for (int r = 0; r < height; ++r) {
            TerminalRow& row = b.screenRow(dest.start_row + r);
            row.resize(static_cast<std::size_t>(b.cols()));
            for (int c = 0; c < width; ++c)
                row[static_cast<std::size_t>(dest.start_col + c)] = copy[static_cast<std::size_t>(r * width + c)];
        }
        ++b.generation;
        return 1;
    }
    static int erase(VTermRect rect, int, void* user) {
        auto& t = self(user);
        const TerminalCell cell = blank(t);
        for (int r = rect.start_row; r < rect.end_row; ++r) t.buffer().fill(r, rect.start_col, rect.end_col, cell);
        return 1;
    }
    static int initpen(void* user) {
        self(user).pen_ = TerminalCell{};
        return 1;
    }
    static int setpenattr(VTermAttr attr, VTermValue* val, void* user) {
        TerminalCell& pen = self(user).pen_;
        switch (attr) {
            case VTERM_ATTR_BOLD: setAttr(pen.attrs, TerminalCell::bold, val->boolean); break;
            case VTERM_ATTR_UNDERLINE: setAttr(pen.attrs, TerminalCell::underline, val->number != 0); break;
            case VTERM_ATTR_ITALIC: setAttr(pen.attrs, TerminalCell::italic, val->boolean); break;
            case VTERM_ATTR_BLINK: setAttr(pen.attrs, TerminalCell::blink, val->boolean); break;
            case VTERM_ATTR_REVERSE: setAttr(pen.attrs, TerminalCell::reverse, val->boolean); break;
            case VTERM_ATTR_STRIKE: setAttr(pen.attrs, TerminalCell::strike, val->boolean); break;
            case VTERM_ATTR_FOREGROUND: pen.fg = packColour(val->color, true); break;
            case VTERM_ATTR_BACKGROUND: pen.bg = packColour(val->color, false); break;
            default: break;
        }
        return 1;
    }
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        auto& t = self(user);
        switch (prop) {
            case VTERM_PROP_CURSORVISIBLE: t.cursorVisible_ = val->boolean != 0; break;
            case VTERM_PROP_ALTSCREEN: {
                const bool on = val->boolean != 0;
                if (on != t.alt_) {
                    t.alt_ = on;
                    if (on && (t.altBuffer_.cols() != t.cols_ || t.altBuffer_.rows() != t.rows_))
                        t.altBuffer_.resize(t.cols_, t.rows_, 0);
                    ++t.buffer().generation;
                }
                break;
            }
            case VTERM_PROP_TITLE:
                if (val->string) t.title_ = val->string;
                break;
            default: break;
        }
        return 1;
    }
    static int resize(int rows, int cols, VTermPos* delta, void* user) {
        auto& t = self(user);
        const int moved = t.mainBuffer_.resize(cols, rows, t.alt_ ? rows - 1 : t.cursor_.row);
        t.altBuffer_.resize(cols, rows, t.alt_ ? t.cursor_.row : 0);
        if (delta && !t.alt_) delta->row += moved;
        t.cols_ = cols;
        t.rows_ = rows;
        // Whether a pending wrap survives a resize is libvterm's affair:
        // wait for the next glyph to tell.
        t.phantom_ = true;
        t.phantomAt_ = {-1, -1};
        return 1;
    }
    static void output(const char* s, std::size_t len, void* user) {
        auto& t = self(user);
        if (t.capture_) t.capture_->append(s, len);
        else t.send(std::string(s, len));
    }
};


KestrovaTerminal::KestrovaTerminal(std::function<TerminalClipboardWritePermission()> clipboardWritePermission,
                                   std::function<void(const std::string&)> onClipboardWriteBlocked,
                                   std::function<void(const std::string&)> onClipboardWriteSucceeded,
                                   ClipboardWriter clipboardWriter, Log log, int maxLines)
    : clipboardWritePermission_(std::move(clipboardWritePermission)),
      onClipboardWriteBlocked_(std::move(onClipboardWriteBlocked)),
      onClipboardWriteSucceeded_(std::move(onClipboardWriteSucceeded)),
      clipboardWriter_(std::move(clipboardWriter)),
      log_(std::move(log)),
      mainBuffer_(kDefaultCols, kDefaultRows, maxLines),
      altBuffer_(kDefaultCols, kDefaultRows, 0) {
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    state_ = vterm_obtain_state(vt_);
    static const VTermStateCallbacks kStateCallbacks = {
        &Callbacks::putglyph, &Callbacks::movecursor, &Callbacks::scrollrect, &Callbacks::moverect,
        &Callbacks::erase,    &Callbacks::initpen,    &Callbacks::setpenattr, &Callbacks::settermprop,
        nullptr,              &Callbacks::resize,     nullptr,
    };
    vterm_state_set_callbacks(state_, &kStateCallbacks, this);
    vterm_output_set_callback(vt_, &Callbacks::output, this);
    vterm_state_reset(state_, 1);
}

KestrovaTerminal::~KestrovaTerminal() {
    *alive_ = false;
    vterm_free(vt_);
}

void KestrovaTerminal::write(std::string_view bytes) { scanner_.feed(bytes); }

void KestrovaTerminal::passThrough(std::string_view bytes) {
    // libvterm repeats a glyph of no (or negative) width for ever: REP
    // before any glyph, after a C1 control character or after a lone
    // combining mark would hang the window.
    if (lastGlyphWidth_ <= 0 && bytes.size() >= 3 && bytes[0] == '\x1b' && bytes[1] == '[' && bytes.back() == 'b') {
        log("[KestrovaTerminal] Ignored a repeat of a character of no width");
        return;
    }
    feedParser(bytes);
    keepCursorInside();
}

void KestrovaTerminal::keepCursorInside() {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    if (pos.row >= 0 && pos.row < rows_ && pos.col >= 0 && pos.col < cols_) {
        // libvterm can put its cursor back inside without a word: it reports
        // a cursor restored by modes 1048 and 1049 outside the screen, then
        // clamps it at the sequence's end and reports nothing, the position
        // being the one it had before.
        if (cursor_.row != pos.row || cursor_.col != pos.col) {
            cursor_ = {pos.col, pos.row};
            ++buffer().generation;
        }
        return;
    }
    // A cursor saved before the screen shrank comes back outside it, and
    // libvterm would write past its lines there.
    moveParserCursor(pos.row, pos.col);
}

void KestrovaTerminal::moveParserCursor(int row, int col) {
    // CUP: inside the margins in origin mode, which span the screen after a
    // resize.
    char cup[32] = "\x1b[";
    char* e = std::to_chars(cup + 2, cup + 14, std::clamp(row, 0, rows_ - 1) + 1).ptr;
    *e++ = ';';
    e = std::to_chars(e, e + 12, std::clamp(col, 0, cols_ - 1) + 1).ptr;
    *e++ = 'H';
    vterm_input_write(vt_, cup, static_cast<std::size_t>(e - cup));
}

bool KestrovaTerminal::parserModeSet(int mode) {
    // DECRQM: libvterm answers at once, through the output callback.
    std::string reply;
    capture_ = &reply;
    const std::string query = "\x1b[?" + std::to_string(mode) + "$p";
    vterm_input_write(vt_, query.data(), query.size());
    capture_ = nullptr;
    return reply == "\x1b[?" + std::to_string(mode) + ";1$y" || reply == "\x1b[?" + std::to_string(mode) + ";3$y";
}

void KestrovaTerminal::escape(std::string_view sequence) {
    if (sequence.size() < 2) return;
    const char first = sequence[1];
    if (sequence.size() == 2) {
        if (first == 'n') glSet_ = 2;  // LS2
        if (first == 'o') glSet_ = 3;  // LS3
        if (first == 'N' || first == 'O') singleShift_ = shiftPending_ = true;
        return;
    }
    const auto set = std::string_view("()*+").find(first);
    if (set == 0) g0Designated_ = true;
    if (set != std::string_view::npos) {
        const bool ascii = sequence.size() == 3 && sequence[2] == 'B';
        asciiSets_ = ascii ? static_cast<std::uint8_t>(asciiSets_ | (1u << set))
                           : static_cast<std::uint8_t>(asciiSets_ & ~(1u << set));
    } else if (first == '-' || first == '.' || first == '/') {
        asciiSets_ = static_cast<std::uint8_t>(asciiSets_ & ~(1u << (first - '-' + 1)));
    } else if (first == '#') {
        // Line size changes move the last column of the cursor's line;
        // DECALN draws glyphs that REP does not repeat.
        lastGlyphWidth_ = 0;
        phantom_ = true;
        phantomAt_ = {-1, -1};
    } else if (first == '%') {
        trackLost_ = true;  // another coding system: what libvterm makes of text is unknown
    }
}

void KestrovaTerminal::ansiMode(int mode, bool set) {
    if (mode == 4) insertMode_ = set;
}

void KestrovaTerminal::osc(std::string_view body) {
    const auto semi = body.find(';');
    const std::string code(body.substr(0, semi));
    if (code == "0" || code == "1" || code == "2") {
        // Titles: the emulator's own handling, given the whole command at
        // once, and only text: libvterm would act on controls inside it, and
        // a long one overruns its stack.
        std::string whole = "\x1b]" + code;
        if (semi != std::string_view::npos) {
            whole.push_back(';');
            whole += titleText(body.substr(semi + 1));
        }
        whole.push_back('\x07');
        vterm_input_write(vt_, whole.data(), whole.size());
        return;
    }
    std::vector<std::string> args;
    if (semi != std::string_view::npos) {
        std::string_view rest = body.substr(semi + 1);
        for (;;) {
            const auto next = rest.find(';');
            args.emplace_back(rest.substr(0, next));
            if (next == std::string_view::npos) break;
            rest.remove_prefix(next + 1);
        }
    }
    handlePrivateOsc(code, args);
}

void KestrovaTerminal::privateMode(int mode, bool set) {
    switch (mode) {
        case 9:
        case 1000:
        case 1002:
        case 1003:
            if (set) {
                mouseMode_ = mode == 9      ? TerminalMouseMode::x10
                             : mode == 1000 ? TerminalMouseMode::normal
                             : mode == 1002 ? TerminalMouseMode::buttonEvent
                                            : TerminalMouseMode::anyEvent;
            } else {
                mouseMode_ = TerminalMouseMode::none;
            }
            break;
        case 1005:
        case 1006:
        case 1015:
            if (set) {
                mouseEncoding_ = mode == 1005   ? TerminalMouseReportEncoding::utf8
                                 : mode == 1006 ? TerminalMouseReportEncoding::sgr
                                                : TerminalMouseReportEncoding::urxvt;
            } else {
                mouseEncoding_ = TerminalMouseReportEncoding::normal;
            }
            break;
        case 2004: bracketedPaste_ = set; break;
        case 6: originMode_ = set; break;
        case 69: marginMode_ = set; break;
        default: break;
    }
}

void KestrovaTerminal::fullReset() {
    mouseMode_ = TerminalMouseMode::none;
    mouseEncoding_ = TerminalMouseReportEncoding::normal;
    bracketedPaste_ = false;
    // ESC c resets libvterm from any state it may be in.
    trackLost_ = insertMode_ = originMode_ = marginMode_ = singleShift_ = shiftPending_ = false;
    asciiSets_ = 0xF;
    glSet_ = 0;
    g0Designated_ = false;
    lastGlyphWidth_ = 0;
}

void KestrovaTerminal::resize(int cols, int rows, int cellWidth, int cellHeight) {
    if (cols >= 1 && rows >= 1 && (cols != cols_ || rows != rows_)) {
        vterm_set_size(vt_, rows, cols);
        // libvterm keeps the scroll region and the left and right margins of
        // the old size, and then writes past its lines; a terminal of the new
        // size has none. The cursor stays where it is.
        VTermPos pos;
        vterm_state_get_cursorpos(state_, &pos);
        const bool margins = parserModeSet(69);
        std::string reset = "\x1b[r";
        if (!margins) reset += "\x1b[?69h";
        reset += "\x1b[s";
        if (!margins) reset += "\x1b[?69l";
        vterm_input_write(vt_, reset.data(), reset.size());
        moveParserCursor(pos.row, pos.col);
    }
    if (onResize) onResize(cols, rows, cellWidth, cellHeight);
}

void KestrovaTerminal::send(const std::string& text) {
    if (onOutput && !text.empty()) onOutput(text);
}

void KestrovaTerminal::textInput(const std::string& text) { send(text); }

void KestrovaTerminal::keyInput(int key, int modifiers) {
    vterm_keyboard_key(vt_, static_cast<VTermKey>(key), static_cast<VTermModifier>(modifiers));
}

void KestrovaTerminal::paste(const std::string& text) { send(terminalPastePayload(text, bracketedPaste_)); }

std::optional<std::string> KestrovaTerminal::defaultMouseReport(const TerminalMouseEvent& event) const {
    using B = TerminalMouseEvent::Button;
    if (mouseMode_ == TerminalMouseMode::none) return std::nullopt;
    if (event.button == B::wheelUp || event.button == B::wheelDown) {
        if (!event.pressed) return std::nullopt;
        return encodeTerminalMouseReport(mouseEncoding_, event.button == B::wheelUp ? kMouseWheelUp : kMouseWheelDown,
                                         event.cell);
    }
    const int button = event.button == B::left ? 0 : event.button == B::middle ? 1 : 2;
    if (mouseMode_ == TerminalMouseMode::x10) {
        // X10 reports presses only, without modifiers.
        if (!event.pressed) return std::nullopt;
        return encodeTerminalMouseReport(mouseEncoding_, button, event.cell);
    }
    return encodeTerminalMouseReport(mouseEncoding_, button | event.modifierBits, event.cell, !event.pressed);
}

bool KestrovaTerminal::mouseInput(const TerminalMouseEvent& event) {
    auto report = mouseHandler ? mouseHandler(*this, event) : defaultMouseReport(event);
    if (!report) return false;
    send(*report);
    return true;
}

void KestrovaTerminal::eraseScrollbackOnly() { buffer().eraseHistory(); }

std::uint32_t KestrovaTerminal::rgbOf(std::uint32_t packed, bool foreground) const {
    if (packed == TerminalCell::kDefaultColour) return foreground ? 0xFFCCCCCCu : 0xFF1E1E1Eu;
    if ((packed & 0xFF000000u) == TerminalCell::kIndexedColour) {
        VTermColor c;
        vterm_state_get_palette_color(state_, static_cast<int>(packed & 0xFFu), &c);
        vterm_state_convert_color_to_rgb(state_, &c);
        return 0xFF000000u | (static_cast<std::uint32_t>(c.rgb.red) << 16) |
               (static_cast<std::uint32_t>(c.rgb.green) << 8) | c.rgb.blue;
    }
    return 0xFF000000u | (packed & 0xFFFFFFu);
}

}  // namespace app
