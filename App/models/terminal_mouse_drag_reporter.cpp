/*
 * Turns a left-button mouse drag into escape sequences that go to the terminal as text input. A
 * drag runs from handleDown through handleMove to handleEnd, matched by the pointer id stored at
 * the press, and a true result means the event was claimed. Meanwhile the view's controller has
 * its pointer input suspended until cancel() gives it back. releaseOwed_ and reportingMotion_ are
 * separate because a drag can stop reporting motion and still have to send its release.
 */
#include "models/terminal_mouse_drag_reporter.h"

#include "models/kestrova_terminal.h"
#include "models/terminal_grid.h"
#include "models/terminal_model.h"

namespace app {

std::string encodeTerminalMouseReport(TerminalMouseReportEncoding encoding, int buttonCode, TerminalCellPos cell,
                                      bool release) {
    const int x = cell.col + 1;
    const int y = cell.row + 1;
    // A release keeps the modifier bits 4, 8 and 16 and sets the low two bits to 3: Ctrl with the
    // left button, code 16, becomes 19. SGR sends the code unchanged, since its final m already
    // marks the release.
    const int button = release ? ((buttonCode & 0x1C) | 3) : buttonCode;
    switch (encoding) {
        case TerminalMouseReportEncoding::normal:
        case TerminalMouseReportEncoding::utf8: {
            // Coordinates are sent plus 32, so 223 ends at 255 and 2015 at 2047, the last code
            // point UTF-8 fits in two bytes. A larger one becomes a NUL byte.
            const int limit = encoding == TerminalMouseReportEncoding::normal ? 223 : 2015;
            std::string out = "\x1b[M";
            appendUtf8(out, static_cast<char32_t>(button + 32));
            for (int v : {x, y}) {
                if (v > limit) out.push_back('\0');
                else appendUtf8(out, static_cast<char32_t>(v + 32));
            }
            return out;
        }
        case TerminalMouseReportEncoding::sgr:
            return "\x1b[<" + std::to_string(buttonCode) + ";" + std::to_string(x) + ";" + std::to_string(y) +
                   (release ? "m" : "M");
        case TerminalMouseReportEncoding::urxvt:
            return "\x1b[" + std::to_string(button + 32) + ";" + std::to_string(x) + ";" + std::to_string(y) + "M";
    }
    return {};
}

void TerminalMouseDragReporter::send(KestrovaTerminal& terminal, int code, TerminalCellPos cell, bool release) const {
    terminal.textInput(encodeTerminalMouseReport(terminal.mouseReportEncoding(), code, cell, release));
}

void TerminalMouseDragReporter::clearSelectionLater() {
    // The task takes its own copy, since cancel() may have nulled controller_ before it runs.
    TerminalController* controller = controller_;
    if (post_ && controller) post_([controller] { controller->clearSelection(); });
}

bool TerminalMouseDragReporter::handleDown(const TerminalPointerEvent& e, KestrovaTerminal& terminal,
                                           TerminalViewState* view) {
    if (e.device != TerminalPointerEvent::Device::mouse || !e.primaryPressed) return false;
    if (!isDragTrackingMode(terminal.mouseMode()) || !view) return false;
    TerminalController& controller = view->controller();
    if (controller.pointerInputSuspended() || !controller.acceptsTapInput()) return false;
    // Must come before the fields are set: it wipes them, and hands back the input of an earlier
    // drag's controller.
    cancel();
    pointer_ = e.pointer;
    controller_ = &controller;
    inputSuspended_ = releaseOwed_ = reportingMotion_ = true;
    moved_ = false;
    ++dragSerial_;
    controller.setSuspendPointerInput(true);
    controller.clearSelection();
    lastReportedPosition_ = view->cellAt(e.x, e.y);
    send(terminal, e.modifierBits, lastReportedPosition_, false);
    return true;
}

void TerminalMouseDragReporter::finishRelease(const TerminalPointerEvent& e, KestrovaTerminal& terminal,
                                              TerminalViewState& view, const std::function<void(bool)>& onFinish) {
    // If motion reports have stopped, the release goes to the last cell reported to the program.
    TerminalCellPos at = lastReportedPosition_;
    if (reportingMotion_) {
        at = view.cellAt(e.x, e.y);
        lastReportedPosition_ = at;
    }
    releaseOwed_ = false;
    if (onFinish) onFinish(moved_);
    send(terminal, e.modifierBits, at, true);
}

bool TerminalMouseDragReporter::handleMove(const TerminalPointerEvent& e, KestrovaTerminal& terminal,
                                           TerminalViewState* view, const std::function<void(bool)>& onFinish,
                                           const std::function<void()>& onCancel) {
    if (!pointer_ || *pointer_ != e.pointer) return false;
    if (!view) {
        if (onCancel) onCancel();
        cancel();
        return true;
    }
    const bool tracking = isDragTrackingMode(terminal.mouseMode());
    if (!e.primaryPressed) {
        if (releaseOwed_ && tracking) finishRelease(e, terminal, *view, onFinish);
        else if (onCancel) onCancel();
        cancel();
        return true;
    }
    if (reportingMotion_ && tracking) {
        const TerminalCellPos cell = view->cellAt(e.x, e.y);
        // Compares cells, not view coordinates, and stays set when the pointer returns to its
        // first cell.
        if (!(cell == lastReportedPosition_)) moved_ = true;
        lastReportedPosition_ = cell;
        send(terminal, e.modifierBits | kMouseMotion, cell, false);
        clearSelectionLater();
        return true;
    }
    // With tracking switched off mid-drag no release is owed any more. Motion stays off even if
    // tracking returns, yet this pointer's events are still claimed.
    if (!tracking && releaseOwed_) {
        releaseOwed_ = false;
        if (onCancel) onCancel();
    }
    reportingMotion_ = false;
    clearSelectionLater();
    return true;
}

bool TerminalMouseDragReporter::handleEnd(const TerminalPointerEvent& e, KestrovaTerminal& terminal,
                                          TerminalViewState* view, const std::function<void(bool)>& onFinish,
                                          const std::function<void()>& onCancel) {
    if (!pointer_ || *pointer_ != e.pointer) return false;
    if (!view || !releaseOwed_) {
        if (onCancel) onCancel();
    } else if (isDragTrackingMode(terminal.mouseMode())) {
        finishRelease(e, terminal, *view, onFinish);
    } else if (onCancel) {
        onCancel();
    }
    if (controller_) controller_->clearSelection();
    pointer_.reset();
    const std::uint64_t serial = dragSerial_;
    TerminalController* controller = controller_;
    if (post_) {
        // Pointer input stays suspended until this task runs. The shared alive flag is tested
        // before any member is read, as the reporter may be gone by then; the serial tells a newer
        // drag from this one.
        post_([this, alive = alive_, serial, controller] {
            // A new drag on the same controller keeps its state.
            if (!*alive || dragSerial_ != serial || pointer_) return;
            if (controller) controller->clearSelection();
            cancel();
        });
    }
    return true;
}

// Sends no report, and can be called repeatedly: input is given back just once, and not if this
// reporter never suspended it. dragSerial_ is kept so that tasks already posted can still compare
// it.
void TerminalMouseDragReporter::cancel() {
    if (inputSuspended_ && controller_) controller_->setSuspendPointerInput(false);
    pointer_.reset();
    controller_ = nullptr;
    lastReportedPosition_ = {};
    inputSuspended_ = releaseOwed_ = reportingMotion_ = moved_ = false;
}

void TerminalMouseDragReporter::updateController(TerminalController& controller) {
    if (!pointer_ || !controller_) {
        cancel();
        return;
    }
    if (&controller == controller_) return;
    if (inputSuspended_) controller_->setSuspendPointerInput(false);
    controller_ = &controller;
    inputSuspended_ = !controller.pointerInputSuspended() && controller.acceptsTapInput();
    if (inputSuspended_) controller.setSuspendPointerInput(true);
    // A controller that can't be suspended ends motion reports for the rest of the drag, but
    // releaseOwed_ is left alone, so the release can still go out.
    reportingMotion_ = reportingMotion_ && inputSuspended_;
    controller.clearSelection();
}

}  // namespace app
