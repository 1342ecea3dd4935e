#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/window_position.h"
#include "utils/window_services.h"

namespace app {

// The local screens and this window's frame as a session uses them to spread
// over all local displays: the screen list, the move full screen onto one
// screen, and the request to the main window for a display on another one.
// Over one engine's window machinery.
class SessionScreens {
public:
    SessionScreens(WindowServices& services, common::WindowPositions& positions)
        : services_(services), positions_(positions) {}

    QCoro::Task<std::vector<Rect>> screenRects() { return positions_.getScreenRectList(); }
    QCoro::Task<> tryMoveToScreenAndSetFullscreen(Rect screen) { return positions_.tryMoveToScreenAndSetFullscreen(screen); }
    void openMonitorInNewTabOrWindow(int display, const std::string& peerId, int displayCount, std::optional<Rect> screen);

private:
    WindowServices& services_;
    common::WindowPositions& positions_;
};

}  // namespace app
