#pragma once

#include <memory>

#include "models/session_core.h"

namespace app {

class EngineContext;

// The session calls over the engine's bridge object and its frame reader;
// null when the engine has no bridge (it failed to bind).
std::unique_ptr<SessionCore> makeBridgeSessionCore(EngineContext& context);

}  // namespace app
