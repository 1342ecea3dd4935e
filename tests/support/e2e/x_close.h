#pragma once

#include <string>

namespace e2e {

// A window manager's close request without a window manager: each shown
// top-level window whose title holds `titlePart` is sent WM_DELETE_WINDOW, as
// a window manager does when its close button is pressed. Answers whether
// one was found; the server has delivered the message when this returns.
bool requestClose(const std::string& display, const std::string& titlePart);

}  // namespace e2e
