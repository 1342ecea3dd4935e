#pragma once

#include <memory>

#include "common/frame_core.h"
#include "generated_bridge/bridge_error.h"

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

// A bridge answer as the frame's result: a call error becomes its text, and a
// call without a result answers true.
template <typename T>
CoreResult<T> toCoreResult(bridge::Result<T> r) {
    if (!r) return std::unexpected(r.error().to_string());
    return std::move(*r);
}

inline CoreResult<bool> toCoreResult(bridge::Result<void> r) {
    if (!r) return std::unexpected(r.error().to_string());
    return true;
}

}  // namespace app
