/*
 * Routes a terminal view's pointer events either to the drag reporter or to a local mouse
 * selection, and replaces the terminal's mouse handler while it exists. The reporter is asked
 * first, and an event it claims does not extend the selection. A selection drag keeps its anchor
 * in buffer coordinates and its last pointer position in view coordinates, so scrollSelection can
 * recompute the range after a scroll with no new pointer event. A repeating timer drives it while
 * the pointer is outside the view.
 */
#include "models/terminal_mouse_handler.h"

#include "models/terminal_model.h"

#include <utility>

namespace app {

std::optional<std::string> WheelButtonFixMouseHandler::operator()(KestrovaTerminal& terminal,
                                                                  const TerminalMouseEvent& event) const {
    using B = TerminalMouseEvent::Button;
    if (event.button != B::wheelUp && event.button != B::wheelDown) return terminal.defaultMouseReport(event);
    // A wheel step is reported on its press; its release yields no report.
    if (!terminal.reportsWheel() || !event.pressed) return std::nullopt;
    TerminalCellPos cell = event.cell;
    if (cellAtPointer) {
        if (auto at = cellAtPointer()) cell = *at;
    }
    return encodeTerminalMouseReport(terminal.mouseReportEncoding(),
                                     event.button == B::wheelUp ? kMouseWheelUp : kMouseWheelDown, cell);
}

TerminalMouseInteraction::TerminalMouseInteraction(KestrovaTerminal& terminal, TerminalController& controller,
                                                   TerminalInteractionView& view, TerminalScrollController& scroll,
                                                   ui_engine::Scheduler& scheduler)
    : terminal_(terminal),
      controller_(controller),
      view_(view),
      scroll_(scroll),
      scheduler_(scheduler),
      reporter_([&scheduler, alive = std::weak_ptr<bool>(alive_)](std::function<void()> fn) {
          // The task holds the flag weakly, so one still queued when this object is destroyed does
          // nothing.
          scheduler.post([alive, fn = std::move(fn)] {
              if (alive.lock()) fn();
          });
      }) {
    previousHandler_ = terminal_.mouseHandler;
    // This handler captures this, so the destructor has to take it out of the terminal again.
    terminal_.mouseHandler = WheelButtonFixMouseHandler{[this] { return cellAtPointer(); }};
}

TerminalMouseInteraction::~TerminalMouseInteraction() {
    *alive_ = false;
    reporter_.cancel();
    clearSelectionDrag();
    // The model outlives the view and gets its own handler back.
    terminal_.mouseHandler = std::move(previousHandler_);
}

std::optional<TerminalCellPos> TerminalMouseInteraction::cellAtPointer() const {
    if (!pointer_) return std::nullopt;
    return view_.cellAt(pointer_->first, pointer_->second);
}

void TerminalMouseInteraction::handlePointerDown(const TerminalPointerEvent& e) {
    pointer_ = {e.x, e.y};
    if (reporter_.handleDown(e, terminal_, &view_)) {
        clearSelectionDrag();
        return;
    }
    if (e.device != TerminalPointerEvent::Device::mouse || !e.primaryPressed) return;
    clearSelectionDrag();
    selectionPointer_ = e.pointer;
    selectionPosition_ = {e.x, e.y};
    selectionBufferIsAlt_ = terminal_.isUsingAltBuffer();
    // As a buffer position the anchor stays on its text while the view scrolls. Nothing is
    // selected until the first move.
    anchor_ = view_.bufferPosAt(e.x, e.y);
    controller_.clearSelection();
}

void TerminalMouseInteraction::handlePointerMove(const TerminalPointerEvent& e) {
    pointer_ = {e.x, e.y};
    if (reporter_.handleMove(e, terminal_, &view_, [](bool) {}, [] {})) return;
    if (!selectionPointer_ || e.pointer != *selectionPointer_) return;
    if (e.device == TerminalPointerEvent::Device::mouse && e.primaryPressed && anchor_) {
        // Stored first, because a change of direction below scrolls and selects at once from this
        // position.
        selectionPosition_ = {e.x, e.y};
        // With a view height of 400, y = -5 gives -1, y = 399 gives 0 and y = 400 gives 1.
        const int direction = e.y < 0 ? -1 : (e.y >= view_.viewHeight() ? 1 : 0);
        setScrollDirection(direction);
        scrollSelection(false);
        return;
    }
    clearSelectionDrag();
}

void TerminalMouseInteraction::handlePointerEnd(const TerminalPointerEvent& e) {
    pointer_ = {e.x, e.y};
    const bool claimed = reporter_.handleEnd(e, terminal_, &view_, [](bool) {}, [] {});
    if (!claimed && (!selectionPointer_ || e.pointer != *selectionPointer_)) return;
    // The view may have scrolled since the last move, so the range is worked out once more from
    // that move's position.
    if (autoScrolled_) scrollSelection(false);
    clearSelectionDrag();
}

// Drops the drag's state and timer but leaves the controller's selection, so the finished
// selection stays visible.
void TerminalMouseInteraction::clearSelectionDrag() {
    selectionPointer_.reset();
    anchor_.reset();
    selectionBufferIsAlt_.reset();
    selectionPosition_.reset();
    autoScrolled_ = false;
    stopTimer();
    direction_ = 0;
}

void TerminalMouseInteraction::stopTimer() {
    if (timer_) scheduler_.cancel(*timer_);
    timer_.reset();
}

void TerminalMouseInteraction::setScrollDirection(int direction) {
    if (direction == direction_) return;
    stopTimer();
    direction_ = direction;
    if (direction == 0) return;
    // The first line scrolls at once; the timer adds the later ones.
    scrollSelection(true);
    if (direction_ == 0) return;  // the first step ended the drag
    std::weak_ptr<bool> alive = alive_;
    timer_ = scheduler_.call_every(kAutoScrollPeriod, [this, alive] {
        if (alive.lock() && direction_ != 0) scrollSelection(true);
    });
}

void TerminalMouseInteraction::scrollSelection(bool withScroll) {
    if (!anchor_ || !selectionBufferIsAlt_ || !selectionPosition_) return;
    // The anchor means nothing once the terminal has changed between its main and alternate
    // buffers or the line is outside the buffer, so the drag ends.
    if (*selectionBufferIsAlt_ != terminal_.isUsingAltBuffer() || anchor_->first < 0 ||
        anchor_->first >= terminal_.buffer().lineCount()) {
        clearSelectionDrag();
        return;
    }
    if (withScroll) {
        // Down (1) moves towards the live screen, that is fewer lines scrolled back.
        if (scroll_.jumpTo(scroll_.scrollBack() - direction_)) {
            autoScrolled_ = true;
        } else {
            stopTimer();
        }
    }
    // Asked after the scroll, so that the range takes in the line just uncovered.
    auto [line, col] = view_.bufferPosAt(selectionPosition_->first, selectionPosition_->second);
    TerminalController::Range range;
    std::pair<int, int> a = *anchor_, b{line, col};
    // Pairs compare by line, then column. Anchor (12, 5) with the pointer at (10, 3) is swapped
    // and gives start 10, 3 and end 12, 6, one past the later column.
    if (b < a) std::swap(a, b);
    range.startLine = a.first;
    range.startCol = a.second;
    range.endLine = b.first;
    range.endCol = b.second + 1;
    controller_.setSelection(range);
}

}  // namespace app
