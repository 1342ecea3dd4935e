#pragma once

#include <string>
#include <vector>

#include <QImage>

#include "e2e/xvfb_fixture.h"

namespace e2e {

// The mapped override-redirect windows on the display's root (tooltips and
// pop-up menus), bottom to top; `id` is the window's number in decimal.
std::vector<WindowBox> popupWindows(const std::string& display);

// A window's own pixels as the X server holds them, read with GetImage as
// `xwd -id` reads them (a null image when the window cannot be read). The
// root's screen shows such windows as black boxes under Xvfb; their own
// contents are what a tooltip really drew.
QImage windowImage(const std::string& display, const std::string& windowId);

// A window's picture as `xwd -id` takes it (the program run on the display
// and its dump read back): the reading a person makes of a window. It can
// differ from `windowImage`: xwd builds the picture from every window it
// finds over the area once they use colormaps other than the screen's. A
// null image when xwd fails or its dump cannot be read.
QImage xwdImage(const std::string& display, const std::string& windowId);

}  // namespace e2e
