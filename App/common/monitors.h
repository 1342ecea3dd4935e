#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "utils/window_services.h"

class QWidget;

namespace app::common {

// What the monitor helpers need of a session (its model lives elsewhere).
class MonitorSession {
public:
    virtual ~MonitorSession() = default;
    virtual std::string sessionId() const = 0;
    // The session's current display; -1 = all displays at once.
    virtual int currentDisplay() const = 0;
    virtual int peerDisplayCount() const = 0;
    // Notes the user's own display choice and drops a pending restore of an earlier one.
    virtual void recordDisplaySelection(int display) = 0;
    // Drops the current picture, so nothing of the old layout shows.
    virtual void clearImage() = 0;
    // Asks the core to show these displays (the list, never -1).
    virtual void switchDisplays(const std::vector<int>& displays) = 0;
    // The session model follows the switch.
    virtual void onDisplaySwitched(int display, bool updateCursorPos) = 0;
    // Asks the core for a complete new frame of one display.
    virtual QCoro::Task<> refresh(int display) = 0;
};

// Shows a display (-1 = all) in the session's own tab.
void openMonitorInTheSameTab(int display, MonitorSession& session, bool recordSelection = true,
                             bool updateCursorPos = true);

// Asks the main window to open a display of the peer in another window (not awaited).
void openMonitorInNewTabOrWindow(WindowServices& services, int display, const std::string& peerId, int displayCount,
                                 std::optional<Rect> screenRect = std::nullopt);

// A complete new frame of every display shown, one after another.
QCoro::Task<> sessionRefreshVideo(MonitorSession& session);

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
