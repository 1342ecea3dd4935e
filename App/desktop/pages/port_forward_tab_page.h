#pragma once

#include <nlohmann/json.hpp>

#include "common/desktop_tab_controller.h"

namespace app {

class EngineContext;

// The tab of a port-forward window for a window argument or a
// "new_port_forward" call: keyed and labelled by the peer ID, its page a
// TCP or remote-desktop tunnel page by the argument's "isRDP".
TabInfo makePortForwardTab(EngineContext& context, const nlohmann::ordered_json& argument);

}  // namespace app
