#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/terminal_grid.h"
#include "models/terminal_mouse_drag_reporter.h"
#include "models/terminal_stream_scanner.h"

struct VTerm;
struct VTermState;

namespace app {

enum class TerminalClipboardWritePermission { unconfigured, allowed, denied };

// The permission of one OSC 52 write: the session's clipboard grant, then
// the "allow-terminal-clipboard-write" option ("Y" allows; empty asks when
// the user can be asked; anything else denies).
TerminalClipboardWritePermission terminalClipboardWritePermission(const std::string& optionValue, bool canAskConsent,
                                                                  bool sessionGrantsClipboard);
bool canHandleTerminalClipboardWriteRequest(bool userMayChangePermission, const std::string& optionValue);

// One mouse event the view hands the terminal (cells from 0).
struct TerminalMouseEvent {
    enum class Button { left, middle, right, wheelUp, wheelDown };
    Button button = Button::left;
    bool pressed = true;
    TerminalCellPos cell;
    int modifierBits = 0;  // kMouseShift | kMouseAlt | kMouseCtrl
};

class KestrovaTerminal;
// Answers the report for a mouse event, or nothing.
using TerminalMouseHandler = std::function<std::optional<std::string>(KestrovaTerminal&, const TerminalMouseEvent&)>;

// The emulator state of one terminal tab: libvterm's state layer (parser,
// modes, replies) over our own grid, behind our stream scanner, with the
// program's own handling of clipboard writes (OSC 52) and CSI 3 J.
class KestrovaTerminal final : private TerminalStreamScanner::Sink {
public:
    using Log = std::function<void(const std::string&)>;
    using ClipboardWriter = std::function<QCoro::Task<bool>(std::string)>;
    static constexpr int kDefaultCols = 80;
    static constexpr int kDefaultRows = 24;
    static constexpr int kMaxLines = 10000;

    KestrovaTerminal(std::function<TerminalClipboardWritePermission()> clipboardWritePermission,
                     std::function<void(const std::string&)> onClipboardWriteBlocked,
                     std::function<void(const std::string&)> onClipboardWriteSucceeded, ClipboardWriter clipboardWriter,
                     Log log = {}, int maxLines = kMaxLines);
    ~KestrovaTerminal() override;
    KestrovaTerminal(const KestrovaTerminal&) = delete;
    KestrovaTerminal& operator=(const KestrovaTerminal&) = delete;

    // Output of the peer's program (UTF-8 bytes, any split).
    void write(std::string_view bytes);

    // What the terminal sends: typed keys, pasted text, mouse reports and
    // the emulator's replies. The model's input path.
    std::function<void(const std::string&)> onOutput;
    // After a layout: columns, rows, cell width and height in logical pixels.
    std::function<void(int, int, int, int)> onResize;

    // The view laid the terminal out.
    void resize(int cols, int rows, int cellWidth, int cellHeight);
    int viewWidth() const { return cols_; }
    int viewHeight() const { return rows_; }

    TerminalBuffer& buffer() { return alt_ ? altBuffer_ : mainBuffer_; }
    const TerminalBuffer& buffer() const { return alt_ ? altBuffer_ : mainBuffer_; }
    TerminalBuffer& mainBuffer() { return mainBuffer_; }
    bool isUsingAltBuffer() const { return alt_; }
    TerminalCellPos cursor() const { return cursor_; }
    bool cursorVisible() const { return cursorVisible_; }
    const std::string& title() const { return title_; }

    TerminalMouseMode mouseMode() const { return mouseMode_; }
    TerminalMouseReportEncoding mouseReportEncoding() const { return mouseEncoding_; }
    bool bracketedPasteMode() const { return bracketedPaste_; }

    // Typed text, sent as it is.
    void textInput(const std::string& text);
    // A special key (arrows, function keys...) in the emulator's encoding;
    // `key` and `modifiers` are libvterm's VTermKey and VTermModifier.
    void keyInput(int key, int modifiers);
    void paste(const std::string& text);
    // Mouse events go through `mouseHandler` (the default reporting when
    // unset); a report is sent. Answers whether one was.
    bool mouseInput(const TerminalMouseEvent& event);
    TerminalMouseHandler mouseHandler;
    // The emulator's own report for a click in the current tracking mode.
    std::optional<std::string> defaultMouseReport(const TerminalMouseEvent& event) const;
    bool reportsWheel() const { return mouseMode_ != TerminalMouseMode::none; }

    // CSI 3 J: the buffer in use keeps its screen rows, loses its saved lines.
    void eraseScrollbackOnly();
    // Every operating-system command the emulator does not handle itself.
    void handlePrivateOsc(const std::string& code, const std::vector<std::string>& args);

    // 0xAARRGGBB of a packed cell colour.
    std::uint32_t rgbOf(std::uint32_t packed, bool foreground) const;

    // The attributes the next character is drawn with.
    const TerminalCell& pen() const { return pen_; }
    // Runs of plain text are written straight into the grid, not one
    // parser callback per character, whenever that is certain to give the
    // same result. Off, everything goes through the parser: the reference
    // the fast path is checked against.
    void setPlainTextFastPath(bool on) { fastPath_ = on; }
    // Bytes of text the fast path wrote so far.
    std::uint64_t plainTextWritten() const { return plainWritten_; }

private:
    void passThrough(std::string_view bytes) override;
    void osc(std::string_view body) override;
    void eraseScrollback() override { eraseScrollbackOnly(); }
    void privateMode(int mode, bool set) override;
    void fullReset() override;
    void groundText(std::string_view bytes) override;
    void escape(std::string_view sequence) override;
    void ansiMode(int mode, bool set) override;
    // Bytes of the stream for libvterm; keeps the state the fast path needs.
    void feedParser(std::string_view bytes);
    // Brings libvterm's cursor back onto the screen if it left it.
    void keepCursorInside();
    // Moves libvterm's cursor to the nearest cell on the screen.
    void moveParserCursor(int row, int col);
    // Whether libvterm has the DEC private mode set.
    bool parserModeSet(int mode);
    // Writes up to `count` plain characters at libvterm's cursor and moves
    // its cursor past them. Answers how many it wrote (and in `bytes` their
    // length); 0 when it cannot at this column yet, -1 when it cannot in
    // this state.
    int writePlain(const char* text, const char* end, int count, std::size_t& bytes);
    // Whether plain text means the same to libvterm and to the fast path,
    // with `gl` the set in GL.
    bool plainTextState(int gl) const;
    void send(const std::string& text);
    void writeClipboard(std::string text);
    std::optional<std::string> decodeClipboardPayload(const std::string& payload) const;
    void log(const std::string& line) const {
        if (log_) log_(line);
    }

    struct Callbacks;
    friend struct Callbacks;

    std::function<TerminalClipboardWritePermission()> clipboardWritePermission_;
    std::function<void(const std::string&)> onClipboardWriteBlocked_;
    std::function<void(const std::string&)> onClipboardWriteSucceeded_;
    ClipboardWriter clipboardWriter_;
    Log log_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    int cols_ = kDefaultCols;
    int rows_ = kDefaultRows;
    TerminalBuffer mainBuffer_;
    TerminalBuffer altBuffer_;
    bool alt_ = false;
    TerminalCellPos cursor_;
    bool cursorVisible_ = true;
    std::string title_;
    TerminalCell pen_;
    TerminalMouseMode mouseMode_ = TerminalMouseMode::none;
    TerminalMouseReportEncoding mouseEncoding_ = TerminalMouseReportEncoding::normal;
    bool bracketedPaste_ = false;

    // What the plain-text fast path must know of libvterm's state.
    bool fastPath_ = true;
    std::uint64_t plainWritten_ = 0;
    bool trackLost_ = false;    // another coding system was chosen; until a full reset
    bool insertMode_ = false;   // CSI 4 h
    bool originMode_ = false;   // CSI ? 6 h
    bool marginMode_ = false;   // CSI ? 69 h (left and right margins)
    std::uint8_t asciiSets_ = 0xF;  // bit n: Gn holds ASCII
    int glSet_ = 0;                 // the set shifted into GL (SI, SO, LS2, LS3)
    bool g0Designated_ = false;     // ESC ( seen since the reset
    bool singleShift_ = false;      // SS2 or SS3 seen since the reset
    // SS2 or SS3 not yet used up: libvterm reads the next character alone.
    bool shiftPending_ = false;
    // libvterm may be at the pending wrap after the last column (it reports
    // the column of the last glyph then), at phantomAt_, or anywhere when
    // phantomAt_.row < 0.
    bool phantom_ = false;
    // The width of the glyph libvterm's REP repeats, as far as known (0
    // before the first glyph and after a reset).
    int lastGlyphWidth_ = 0;
    TerminalCellPos phantomAt_;

    // libvterm's cursor move after a plain run, not written yet (see feedParser).
    char cursorMove_[32] = {};
    std::uint8_t cursorMoveLength_ = 0;

    std::string* capture_ = nullptr;  // takes libvterm's replies instead of the peer

    VTerm* vt_ = nullptr;
    VTermState* state_ = nullptr;
    TerminalStreamScanner scanner_{*this};
};

}  // namespace app
