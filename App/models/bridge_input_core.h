#pragma once

#include <functional>
#include <memory>
#include <string>

#include "models/input_core.h"

namespace app {

class EngineContext;
namespace bridge {
class KestrovaImpl;
}

// The input calls over the engine's bridge object; null without a bridge.
std::unique_ptr<InputCore> makeBridgeInputCore(EngineContext& context);
// The same over a bridge object of the caller's (benchmarks).
std::unique_ptr<InputCore> makeBridgeInputCore(bridge::KestrovaImpl& impl, std::function<void(const std::string&)> log);

}  // namespace app
