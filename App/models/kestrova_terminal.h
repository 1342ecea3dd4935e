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

private:
    void passThrough(std::string_view bytes) override;
    void osc(std::string_view body) override;
    void eraseScrollback() override { eraseScrollbackOnly(); }
    void privateMode(int mode, bool set) override;
    void fullReset() override;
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

    VTerm* vt_ = nullptr;
    VTermState* state_ = nullptr;
    TerminalStreamScanner scanner_{*this};
};

}  // namespace app
