#include "common/monitors.h"

#include <nlohmann/json.hpp>

#include "common/window_position.h"
#include "utils/window_arguments.h"

namespace app::common {

void openMonitorInNewTabOrWindow(WindowServices& services, int display, const std::string& peerId, int displayCount,
                                 std::optional<Rect> screenRect) {
    WindowType type = services.ownWindowType;
    if (!isSessionWindowType(type)) type = WindowType::RemoteDesktop;
    nlohmann::ordered_json arguments = nlohmann::ordered_json::object();
    arguments["window_id"] = services.ownWindowId;
    arguments["peer_id"] = peerId;
    arguments["display"] = display;
    arguments["display_count"] = displayCount;
    arguments["window_type"] = windowTypeIndex(type);
    if (screenRect) arguments["screen_rect"] = screenRectJson(*screenRect);
    services.transport.invokeMethod(0, "open_monitor_session", arguments.dump());
}

QCoro::Task<> setResizable(WindowServices& services, bool resizable) {
    co_await services.windows.setResizable(services.ownWindowId, resizable);
}

QCoro::Task<> disableWindowMovable(WindowServices& services, std::optional<int> windowId) {
    co_await services.windows.setMovable(windowId.value_or(services.ownWindowId), false);
}

}  // namespace app::common
