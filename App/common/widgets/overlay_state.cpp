/*
 * Gives the chat model this shared state and lets a blocked press unblock.
 */
#include "common/widgets/overlay_state.h"

#include "models/model.h"

namespace app {

void BlockableOverlayState::applyFfi(FFI& ffi) {
    if (ffi.chatModel) ffi.chatModel->setOverlayState(shared_from_this());
    onMiddleBlocked = [this] { setMiddleBlocked(false); };
}

}  // namespace app
