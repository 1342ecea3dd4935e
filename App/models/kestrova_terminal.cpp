#include "models/kestrova_terminal.h"

#include <algorithm>
#include <regex>

#include <sodium.h>
#include <vterm.h>

#include "models/input_modifier_utils.h"
#include "models/terminal_utf8.h"
#include "ui_engine/task_result.h"

namespace app {

TerminalClipboardWritePermission terminalClipboardWritePermission(const std::string& optionValue, bool canAskConsent,
                                                                  bool sessionGrantsClipboard) {
    if (!sessionGrantsClipboard) return TerminalClipboardWritePermission::denied;
    if (optionValue == "Y") return TerminalClipboardWritePermission::allowed;
    if (optionValue.empty() && canAskConsent) return TerminalClipboardWritePermission::unconfigured;
    return TerminalClipboardWritePermission::denied;
}

bool canHandleTerminalClipboardWriteRequest(bool userMayChangePermission, const std::string& optionValue) {
    return userMayChangePermission || optionValue == "Y";
}

namespace {

std::uint32_t packColour(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return TerminalCell::kDefaultColour;
    if (VTERM_COLOR_IS_INDEXED(&c)) return TerminalCell::kIndexedColour | c.indexed.idx;
    return (static_cast<std::uint32_t>(c.rgb.red) << 16) | (static_cast<std::uint32_t>(c.rgb.green) << 8) | c.rgb.blue;
}

void setAttr(std::uint16_t& attrs, std::uint16_t bit, bool on) {
    attrs = on ? static_cast<std::uint16_t>(attrs | bit) : static_cast<std::uint16_t>(attrs & ~bit);
}

const std::regex& osc52Selection() {
    static const std::regex pattern("^[cpqs0-7]*$");
    return pattern;
}

constexpr std::size_t kMaxClipboardPayload = 22369625;  // the Base64 form of 16 MiB is shorter
constexpr std::size_t kMaxClipboardBytes = 16u * 1024u * 1024u;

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
        return 1;
    }
    static int movecursor(VTermPos pos, VTermPos, int visible, void* user) {
        auto& t = self(user);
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
        return 1;
    }
    static void output(const char* s, std::size_t len, void* user) { self(user).send(std::string(s, len)); }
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

void KestrovaTerminal::passThrough(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void KestrovaTerminal::osc(std::string_view body) {
    const auto semi = body.find(';');
    const std::string code(body.substr(0, semi));
    if (code == "0" || code == "1" || code == "2") {
        // Titles: the emulator's own handling, given the whole command at once.
        std::string whole = "\x1b]";
        whole.append(body);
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
        default: break;
    }
}

void KestrovaTerminal::fullReset() {
    mouseMode_ = TerminalMouseMode::none;
    mouseEncoding_ = TerminalMouseReportEncoding::normal;
    bracketedPaste_ = false;
}

void KestrovaTerminal::resize(int cols, int rows, int cellWidth, int cellHeight) {
    if (cols >= 1 && rows >= 1 && (cols != cols_ || rows != rows_)) vterm_set_size(vt_, rows, cols);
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

void KestrovaTerminal::handlePrivateOsc(const std::string& code, const std::vector<std::string>& args) {
    if (code != "52") return;
    if (args.size() != 2 || !std::regex_match(args.front(), osc52Selection())) {
        log("[KestrovaTerminal] Rejected malformed OSC 52 command");
        return;
    }
    const std::string& selection = args.front();
    const std::string& payload = args.back();
    if (payload == "?") {
        log("[KestrovaTerminal] Rejected OSC 52 clipboard query");
        return;
    }
    const auto permission =
        clipboardWritePermission_ ? clipboardWritePermission_() : TerminalClipboardWritePermission::denied;
    if (permission == TerminalClipboardWritePermission::denied) {
        log("[KestrovaTerminal] Rejected unauthorized OSC 52 write");
        return;
    }
    if (!selection.empty() && selection.find('c') == std::string::npos) {
        log("[KestrovaTerminal] Ignored unsupported OSC 52 selection");
        return;
    }
    if (selection.find_first_not_of('c') != std::string::npos)
        log("[KestrovaTerminal] Ignored unsupported OSC 52 selections");
    auto text = decodeClipboardPayload(payload);
    if (!text) return;
    if (permission == TerminalClipboardWritePermission::unconfigured) {
        log("[KestrovaTerminal] Blocked OSC 52 write pending consent");
        if (onClipboardWriteBlocked_) onClipboardWriteBlocked_(*text);
        return;
    }
    writeClipboard(std::move(*text));
}

std::optional<std::string> KestrovaTerminal::decodeClipboardPayload(const std::string& payload) const {
    if (payload.size() >= kMaxClipboardPayload) {
        log("[KestrovaTerminal] Rejected oversized OSC 52 payload");
        return std::nullopt;
    }
    std::string bytes(payload.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    const bool decoded =
        sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), payload.data(), payload.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
        end == payload.data() + payload.size();
    if (decoded && length > kMaxClipboardBytes) {
        log("[KestrovaTerminal] Rejected oversized OSC 52 payload");
        return std::nullopt;
    }
    bytes.resize(decoded ? length : 0);
    if (!decoded || !isValidUtf8(bytes)) {
        log("[KestrovaTerminal] Rejected malformed OSC 52 payload");
        return std::nullopt;
    }
    return bytes;
}

namespace {
QCoro::Task<> runClipboardWrite(KestrovaTerminal::ClipboardWriter writer, std::string text, std::shared_ptr<bool> alive,
                                std::function<void(bool, const std::string&)> done) {
    const bool ok = writer ? co_await writer(text) : false;
    if (*alive) done(ok, text);
}
}  // namespace

void KestrovaTerminal::writeClipboard(std::string text) {
    ui_engine::spawn(runClipboardWrite(clipboardWriter_, std::move(text), alive_, [this](bool ok, const std::string& t) {
        if (ok) {
            if (onClipboardWriteSucceeded_) onClipboardWriteSucceeded_(t);
        } else {
            log("[KestrovaTerminal] OSC 52 clipboard write requires interaction");
            if (onClipboardWriteBlocked_) onClipboardWriteBlocked_(t);
        }
    }));
}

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
