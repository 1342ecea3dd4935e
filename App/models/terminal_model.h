#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "models/kestrova_terminal.h"
#include "models/terminal_utf8.h"

namespace app {

class FFI;
struct TerminalServices;

// The view's selection state of one terminal (the controller of the view).
class TerminalController {
public:
    struct Range {
        // Lines of the buffer (TerminalBuffer numbering), columns from 0; end exclusive.
        int startLine = 0, startCol = 0, endLine = 0, endCol = 0;
    };
    const std::optional<Range>& selection() const { return selection_; }
    void setSelection(std::optional<Range> range) { selection_ = range; }
    void clearSelection() { selection_.reset(); }
    bool pointerInputSuspended() const { return suspended_; }
    void setSuspendPointerInput(bool suspended) { suspended_ = suspended; }
    bool acceptsTapInput() const { return true; }
    // The selected text of `buffer`, rows joined by newlines, trailing blanks cut.
    std::string selectedText(const TerminalBuffer& buffer) const;

private:
    std::optional<Range> selection_;
    bool suspended_ = false;
};

// One terminal of a terminal session: opens, feeds, resizes and closes it on
// the peer, and turns its "terminal_response" events into output.
class TerminalModel : public std::enable_shared_from_this<TerminalModel> {
public:
    // Held output before the view has a size, in UTF-16 code units.
    static constexpr std::size_t kMaxBufferedOutput = 8192;
    // Input typed before the terminal opened, in bytes; more is dropped.
    static constexpr std::size_t kMaxBufferedInput = 1024 * 1024;

    TerminalModel(std::shared_ptr<FFI> parent, int terminalId);
    ~TerminalModel();
    TerminalModel(const TerminalModel&) = delete;
    TerminalModel& operator=(const TerminalModel&) = delete;

    const std::string peerId;
    const int terminalId;
    KestrovaTerminal& terminal() { return *terminal_; }
    TerminalController& terminalController() { return controller_; }
    bool terminalOpened() const { return terminalOpened_; }
    bool viewReady() const { return viewReady_; }
    bool disposed() const { return disposed_; }

    std::function<bool()> isCtrlModifierActive;
    std::function<void()> onCtrlModifierApplied;
    std::function<bool()> isAltModifierActive;
    std::function<void()> onAltModifierApplied;
    std::function<void(int cols, int rows, int cellWidth, int cellHeight)> onTerminalResize;
    std::function<void()> onTerminalClosed;
    std::function<void(const std::string&)> onClipboardWriteBlocked;
    std::function<void(const std::string&)> onClipboardWriteSucceeded;

    // Change listeners: the open state changed, or buffered input was sent.
    int addListener(std::function<void()> listener);
    void removeListener(int id);

    QCoro::Task<> openTerminal(bool force = false);
    void onReady();
    QCoro::Task<> closeTerminal();
    QCoro::Task<> pasteText(std::string text);
    void handleTerminalResponse(const nlohmann::json& evt);
    // A "data" event with Base64 "data" for this terminal, read straight
    // from the event's text: the same as handleTerminalResponse of it.
    void handleTerminalData(std::string_view data);
    void dispose();

    static int getTerminalIdFromEvt(const nlohmann::json& evt, const std::function<void(const std::string&)>& log = {});
    static bool getSuccessFromEvt(const nlohmann::json& evt, const std::function<void(const std::string&)>& log = {});
    static int getExitCodeFromEvt(const nlohmann::json& evt, const std::function<void(const std::string&)>& log = {});

    // What is held before the view is ready (tests and the view read it).
    std::size_t bufferedOutputLength() const { return bufferedOutputLength_; }
    std::size_t bufferedInputBytes() const { return inputBufferBytes_; }

private:
    void writeToTerminal(std::string_view text, bool suppressTerminalOutput = false);
    void writeChunk(std::string_view text, bool suppress);
    void scheduleMarkViewReady();
    void markViewReady();
    void onResize(int cols, int rows, int cellWidth, int cellHeight);
    void onEmulatorOutput(const std::string& data);
    void send(std::string payload);
    QCoro::Task<> sendNow(std::string payload);
    QCoro::Task<> sendBufferedInput();
    QCoro::Task<> resizeOnPeer(int rows, int cols);
    void notify();
    void log(const std::string& line) const;
    TerminalClipboardWritePermission clipboardPermission() const;
    std::string dataText(const nlohmann::json& data, const nlohmann::json& evt);
    // Decoded Base64 output, valid until the next call.
    std::string_view base64Text(std::string_view data);

    std::weak_ptr<FFI> parent_;
    std::string sessionId_;
    TerminalServices* services_ = nullptr;
    std::function<void(const std::string&)> log_;
    std::unique_ptr<KestrovaTerminal> terminal_;
    TerminalController controller_;

    bool terminalOpened_ = false;
    bool disposed_ = false;
    std::vector<std::string> inputBuffer_;
    std::size_t inputBufferBytes_ = 0;
    bool inputDropNoticeShown_ = false;
    std::vector<std::string> outputChunks_;
    std::vector<bool> outputChunkSuppress_;
    std::size_t bufferedOutputLength_ = 0;
    bool viewReady_ = false;
    bool markViewReadyScheduled_ = false;
    bool suppressTerminalOutput_ = false;
    bool replayPendingData_ = false;
    Utf8StreamDecoder decoder_;
    // Kept between data events: a flood reuses them instead of allocating.
    std::string base64Bytes_;
    std::string decodedText_;
    std::map<int, std::function<void()>> listeners_;
    int nextListener_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
