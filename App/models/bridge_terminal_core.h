#pragma once

#include <memory>

#include "models/terminal_core.h"

namespace app {

class EngineContext;

// The terminal and tunnel calls over the engine's bridge object; null when
// the engine has no bridge.
std::unique_ptr<TerminalCore> makeBridgeTerminalCore(EngineContext& context);

}  // namespace app
