#pragma once

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/platform_ffi.h"

namespace app {

class FFI;

// The controlled side's named events ("add_connection", "on_client_remove",
// "update_voice_call_state", "show_elevation", the chat texts and the
// voice-call states) for a session object's server and chat models.
// Answers whether the event was one of them.
bool dispatchControlledSideEvent(FFI& ffi, const nlohmann::json& evt);

// The window's fallback handler of named events for the process-wide
// session object (the connection manager, the main window's service); what
// the controlled side does not take goes to the object's `unclaimedEvent`.
EventHandler controlledSideEventHandler(FFI& ffi);

}  // namespace app
