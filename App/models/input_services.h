#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "utils/window_services.h"
#include "models/input_core.h"
#include "models/local_keyboard.h"
#include "ui_engine/host_channel.h"

namespace app {

// What the input side of a window engine's sessions needs beyond the
// session services: the input calls, the local keyboard, the host channel
// and the window's frame. One per engine.
struct InputServices {
    InputCore& core;
    LocalKeyboard& keyboard;
    ui_engine::HostChannel* host = nullptr;
    int windowId = 0;
    // The window's frame in screen coordinates; none when it cannot be read.
    std::function<std::optional<Rect>()> windowFrame;
    // The view's height in physical pixels and its device pixel ratio; none without a view.
    std::function<std::optional<std::pair<double, double>>()> viewPhysicalHeight;
    // A toast in the window, centred or at the default place.
    std::function<void(const std::string&, bool centred)> toast;
};

}  // namespace app
