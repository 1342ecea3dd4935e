#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "utils/window_services.h"

namespace app {

// A remote window's frame with its canvas and cursor snapshots, exchanged
// between the remote windows of one session through the main window, so a
// drag that leaves one window can drive the display shown in another.
struct RemoteWindowCoords {
    nlohmann::ordered_json canvas;  // {"x","y","scale","scrollX","scrollY","scrollStyle","size":{"w","h"}}
    nlohmann::ordered_json cursor;  // {"offset_x","offset_y"}
    Rect windowRect;
    Rect remoteRect;
    // Not serialized: the other window's top-left minus the asking window's,
    // set by the window that reads the record.
    double relativeOffsetX = 0;
    double relativeOffsetY = 0;

    // {"canvas", "cursor", "windowRect", "remoteRect"}, rectangles as
    // {"l", "t", "w", "h"}.
    nlohmann::ordered_json toJson() const;
    static std::optional<RemoteWindowCoords> fromJson(const nlohmann::ordered_json& value);
};

}  // namespace app
