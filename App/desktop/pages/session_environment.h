#pragma once

#include <memory>

#include "models/session_services.h"

namespace app {

class EngineContext;

// The session services of a window engine, made at the first session page
// and kept for the engine's life: the bridge's session calls, QtNetwork for
// HTTP, Qt cursors, the session dialogs' seam and the window's side.
std::shared_ptr<SessionServices> sessionServicesOf(EngineContext& context);

}  // namespace app
