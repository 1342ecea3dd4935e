#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "models/kestrova_terminal.h"
#include "models/terminal_mouse_drag_reporter.h"
#include "models/terminal_scroll_controller.h"
#include "ui_engine/scheduler.h"

namespace app {

// Wheel reports with the standard button codes (64 up, 65 down) at the cell
// under the pointer when that is known; other buttons keep the emulator's
// own reporting.
struct WheelButtonFixMouseHandler {
    std::function<std::optional<TerminalCellPos>()> cellAtPointer;
    std::optional<std::string> operator()(KestrovaTerminal& terminal, const TerminalMouseEvent& event) const;
};

// What the pointer layer needs of the terminal view beyond the drag reporter's part.
class TerminalInteractionView : public TerminalViewState {
public:
    virtual double viewHeight() const = 0;
    // The buffer line and column under a view position (rows above or below the view included).
    virtual std::pair<int, int> bufferPosAt(double x, double y) const = 0;
};

// The pointer handling around one terminal view: drag reports while a
// program tracks the mouse, and a mouse selection that scrolls the view
// (one line every 50 ms) while the pointer is above or below it.
class TerminalMouseInteraction {
public:
    static constexpr std::chrono::milliseconds kAutoScrollPeriod{50};

    TerminalMouseInteraction(KestrovaTerminal& terminal, TerminalController& controller, TerminalInteractionView& view,
                             TerminalScrollController& scroll, ui_engine::Scheduler& scheduler);
    ~TerminalMouseInteraction();
    TerminalMouseInteraction(const TerminalMouseInteraction&) = delete;
    TerminalMouseInteraction& operator=(const TerminalMouseInteraction&) = delete;

    void handlePointerDown(const TerminalPointerEvent& e);
    void handlePointerMove(const TerminalPointerEvent& e);
    void handlePointerEnd(const TerminalPointerEvent& e);
    // Hover and wheel: only the pointer position is kept.
    void updatePointerPosition(double x, double y) { pointer_ = {x, y}; }
    std::optional<TerminalCellPos> cellAtPointer() const;

    int scrollDirection() const { return direction_; }
    bool selecting() const { return selectionPointer_.has_value(); }
    TerminalMouseDragReporter& dragReporter() { return reporter_; }

private:
    void clearSelectionDrag();
    void setScrollDirection(int direction);
    void scrollSelection(bool withScroll);
    void stopTimer();

    KestrovaTerminal& terminal_;
    TerminalController& controller_;
    TerminalInteractionView& view_;
    TerminalScrollController& scroll_;
    ui_engine::Scheduler& scheduler_;
    // Before the reporter: its task runner holds this weakly.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TerminalMouseDragReporter reporter_;
    TerminalMouseHandler previousHandler_;
    std::optional<std::pair<double, double>> pointer_;
    std::optional<std::pair<double, double>> selectionPosition_;
    std::optional<std::pair<int, int>> anchor_;  // buffer line, column
    std::optional<bool> selectionBufferIsAlt_;
    std::optional<int> selectionPointer_;
    std::optional<ui_engine::TimerId> timer_;
    bool autoScrolled_ = false;
    int direction_ = 0;
};

}  // namespace app
