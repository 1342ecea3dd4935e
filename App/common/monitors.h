#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "utils/window_services.h"

class QWidget;

namespace app::common {

// Asks the main window to open a display of the peer in another window (not awaited).
void openMonitorInNewTabOrWindow(WindowServices& services, int display, const std::string& peerId, int displayCount,
                                 std::optional<Rect> screenRect = std::nullopt);

// The engine's own window: resizable or not, movable by dragging or not.
QCoro::Task<> setResizable(WindowServices& services, bool resizable);
QCoro::Task<> disableWindowMovable(WindowServices& services, std::optional<int> windowId = std::nullopt);

struct FixedSize {
    int width;
    int height;
};
// The fixed sizes of the incoming-only build's main window: its home page
// (280 x 300 enlarged by 2 x 38, that is 282 x 338) and its settings page.
constexpr FixedSize getIncomingOnlyHomeSize() { return {280 + 2, 300 + 38}; }
constexpr FixedSize getIncomingOnlySettingsSize() { return {768, 600}; }

// On this platform a window's content needs no border of its own.
inline QWidget* workaroundWindowBorder(QWidget* content) { return content; }

}  // namespace app::common
