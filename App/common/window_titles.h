#pragma once

#include <string>

#include "utils/window_services.h"
#include "utils/window_type.h"

namespace app::common {

// The window title for a window kind: "Remote Desktop - " and its kin before
// the application name; the main and terminal windows get the name alone.
std::string getWindowName(WindowCore& core, WindowType type);

// The tab label of a peer: the alias (or the ID), with "@" and the peer's host
// name when the label does not already contain it.
std::string getDesktopTabLabel(WindowCore& core, const std::string& peerId, const std::string& alias,
                               const DebugLog& log = {});

// A session window's title: the peer's tab label, " - ", the window name.
std::string getWindowNameWithId(WindowCore& core, const std::string& peerId, WindowType type,
                                const DebugLog& log = {});

}  // namespace app::common
