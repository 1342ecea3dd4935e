#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app {

class KestrovaTerminal;
class TerminalController;

// The report encoding a program on the peer switched on.
enum class TerminalMouseReportEncoding { normal, utf8, sgr, urxvt };
// The mouse tracking a program switched on (DEC private modes 9, 1000, 1002, 1003).
enum class TerminalMouseMode { none, x10, normal, buttonEvent, anyEvent };

struct TerminalCellPos {
    int col = 0;  // from 0
    int row = 0;  // from 0
    bool operator==(const TerminalCellPos&) const = default;
};

// Button-code bits of a report.
inline constexpr int kMouseShift = 4, kMouseAlt = 8, kMouseCtrl = 16, kMouseMotion = 32;
inline constexpr int kMouseWheelUp = 64, kMouseWheelDown = 65;

// One report in the given encoding (UTF-8 text).
std::string encodeTerminalMouseReport(TerminalMouseReportEncoding encoding, int buttonCode, TerminalCellPos cell,
                                      bool release = false);

inline bool isDragTrackingMode(TerminalMouseMode m) {
    return m == TerminalMouseMode::buttonEvent || m == TerminalMouseMode::anyEvent;
}

// One pointer event as the view's listener sees it (view coordinates).
struct TerminalPointerEvent {
    enum class Device { mouse, touch, stylus };
    int pointer = 0;
    Device device = Device::mouse;
    bool primaryPressed = false;
    double x = 0, y = 0;
    int modifierBits = 0;  // kMouseShift | kMouseAlt | kMouseCtrl from the local keyboard
};

// What the reporter needs of the terminal view's state.
class TerminalViewState {
public:
    virtual ~TerminalViewState() = default;
    virtual TerminalCellPos cellAt(double x, double y) const = 0;
    virtual TerminalController& controller() = 0;
};

// Reports left-button drags to a program that tracks button or any motion
// (DEC private modes 1002, 1003): a press, a motion report per move, a
// release; the view's own selection is suspended meanwhile.
class TerminalMouseDragReporter {
public:
    // Runs a task right after the current event.
    explicit TerminalMouseDragReporter(std::function<void(std::function<void()>)> postTask)
        : post_(std::move(postTask)) {}
    ~TerminalMouseDragReporter() {
        *alive_ = false;
        cancel();
    }

    bool handleDown(const TerminalPointerEvent& e, KestrovaTerminal& terminal, TerminalViewState* view);
    bool handleMove(const TerminalPointerEvent& e, KestrovaTerminal& terminal, TerminalViewState* view,
                    const std::function<void(bool moved)>& onFinish, const std::function<void()>& onCancel);
    bool handleEnd(const TerminalPointerEvent& e, KestrovaTerminal& terminal, TerminalViewState* view,
                   const std::function<void(bool moved)>& onFinish, const std::function<void()>& onCancel);
    void cancel();
    void updateController(TerminalController& controller);
    bool tracking() const { return pointer_.has_value(); }

private:
    void send(KestrovaTerminal& terminal, int code, TerminalCellPos cell, bool release) const;
    void finishRelease(const TerminalPointerEvent& e, KestrovaTerminal& terminal, TerminalViewState& view,
                       const std::function<void(bool)>& onFinish);
    void clearSelectionLater();

    std::function<void(std::function<void()>)> post_;
    std::optional<int> pointer_;
    TerminalController* controller_ = nullptr;
    TerminalCellPos lastReportedPosition_;
    bool inputSuspended_ = false;
    bool releaseOwed_ = false;
    bool reportingMotion_ = false;
    bool moved_ = false;
    std::uint64_t dragSerial_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
