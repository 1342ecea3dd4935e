#include "models/overlay_state.h"

#include "common/dialog_manager.h"
#include "models/model.h"

namespace app {

void BlockableOverlayState::mount(QWidget* overlay) {
    overlay_ = overlay;
    placeDialogs();
}

void BlockableOverlayState::unmount(QWidget* overlay) {
    if (overlay_ != overlay) return;
    overlay_ = nullptr;
    placeDialogs();
}

void BlockableOverlayState::placeDialogs() {
    auto ffi = ffi_.lock();
    if (!ffi || !ffi->dialogManager) return;
    // Without a mounted overlay the dialogs fall back to the window's root.
    ffi->dialogManager->setOverlayState(OverlayKeyState(overlay_));
}

void BlockableOverlayState::applyFfi(FFI& ffi) {
    ffi_ = ffi.weak_from_this();
    placeDialogs();
    if (ffi.chatModel) ffi.chatModel->setOverlayState(shared_from_this());
    onMiddleBlocked = [this] { setMiddleBlocked(false); };
}

}  // namespace app
