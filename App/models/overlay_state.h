#pragma once

#include <functional>
#include <memory>

#include "ui_engine/observable.h"

class QWidget;

namespace app {

class FFI;

// Something placed in an overlay; destroying it takes it out again.
class OverlayEntry {
public:
    virtual ~OverlayEntry() = default;
};

// The state of a session's blockable overlay: the overlay widget that takes
// the session's dialogs and its floating chat window, and the middle layer's
// flag that keeps pointer presses from the session view beneath.
class BlockableOverlayState : public std::enable_shared_from_this<BlockableOverlayState> {
public:
    ui_engine::Observable<bool> middleBlocked{false};
    // Called when the blocked middle layer is pressed.
    std::function<void()> onMiddleBlocked;

    void setMiddleBlocked(bool blocked) { middleBlocked.set(blocked); }
    ui_engine::ListenerId addMiddleBlockedListener(std::function<void(bool)> listener) {
        return middleBlocked.listen([this, listener = std::move(listener)] { listener(middleBlocked.get()); });
    }
    // The overlay widget mounted for this state, else null (then the window's root).
    QWidget* overlay() const { return overlay_; }
    // A bound session's dialogs follow the overlay that is mounted.
    void mount(QWidget* overlay);
    void unmount(QWidget* overlay);

    // Binds a session to this overlay: its dialogs and its chat window go here,
    // and a press on the blocked middle layer unblocks it.
    void applyFfi(FFI& ffi);

private:
    void placeDialogs();
    QWidget* overlay_ = nullptr;
    std::weak_ptr<FFI> ffi_;
};

}  // namespace app
