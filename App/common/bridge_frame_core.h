#pragma once

#include <memory>

#include "common/frame_core.h"

namespace app::bridge {
class KestrovaImpl;
}

namespace app {

// Builds the frame's calls over a new bridge object of the engine (one bridge
// host and one KestrovaImpl per engine).
CoreResult<std::unique_ptr<FrameCore>> makeBridgeFrameCore(const SymbolLookup& lookup);

// The bridge object behind a frame core made by makeBridgeFrameCore, for the
// subsystems that make calls of their own; null for any other core.
bridge::KestrovaImpl* bridgeOf(FrameCore* core);

}  // namespace app
