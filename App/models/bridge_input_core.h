#pragma once

#include <memory>

#include "models/input_core.h"

namespace app {

class EngineContext;

// The input calls over the engine's bridge object; null without a bridge.
std::unique_ptr<InputCore> makeBridgeInputCore(EngineContext& context);

}  // namespace app
