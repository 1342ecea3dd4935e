#include "utils/remote_window_coords.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;

json rectLTWH(const Rect& r) { return json{{"l", r.left}, {"t", r.top}, {"w", r.width()}, {"h", r.height()}}; }

std::optional<Rect> readLTWH(const json& value) {
    if (!value.is_object()) return std::nullopt;
    for (const char* k : {"l", "t", "w", "h"}) {
        if (!value.contains(k) || !value[k].is_number()) return std::nullopt;
    }
    return Rect::fromLTWH(value["l"].get<double>(), value["t"].get<double>(), value["w"].get<double>(),
                          value["h"].get<double>());
}

}  // namespace

json RemoteWindowCoords::toJson() const {
    return json{{"canvas", canvas}, {"cursor", cursor}, {"windowRect", rectLTWH(windowRect)},
                {"remoteRect", rectLTWH(remoteRect)}};
}

std::optional<RemoteWindowCoords> RemoteWindowCoords::fromJson(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto windowRect = readLTWH(value.value("windowRect", json()));
    auto remoteRect = readLTWH(value.value("remoteRect", json()));
    if (!windowRect || !remoteRect) return std::nullopt;
    RemoteWindowCoords out;
    out.canvas = value.value("canvas", json::object());
    out.cursor = value.value("cursor", json::object());
    out.windowRect = *windowRect;
    out.remoteRect = *remoteRect;
    return out;
}

}  // namespace app
