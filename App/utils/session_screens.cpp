#include "utils/session_screens.h"

#include "common/monitors.h"

namespace app {

void SessionScreens::openMonitorInNewTabOrWindow(int display, const std::string& peerId, int displayCount,
                                                 std::optional<Rect> screen) {
    common::openMonitorInNewTabOrWindow(services_, display, peerId, displayCount, screen);
}

}  // namespace app
