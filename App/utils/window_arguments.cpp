#include "utils/window_arguments.h"

#include "common/window_position.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;

template <typename T>
json orNull(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

}  // namespace

json sessionWindowArguments(const SessionRequest& request) {
    json out = json::object();
    out["type"] = windowTypeIndex(request.type);
    out["id"] = request.peerId;
    out["password"] = orNull(request.password);
    out["forceRelay"] = orNull(request.forceRelay);
    if (request.switchUuid) out["switch_uuid"] = *request.switchUuid;
    if (request.isRDP) out["isRDP"] = *request.isRDP;
    if (request.isSharedPassword) out["isSharedPassword"] = *request.isSharedPassword;
    if (request.connToken) out["connToken"] = *request.connToken;
    if (!request.loginMethod.empty()) out["loginMethod"] = request.loginMethod;
    return out;
}

json terminalWindowArguments(const std::string& peerId, const std::optional<std::string>& password,
                             std::optional<bool> forceRelay, std::optional<bool> isSharedPassword,
                             const std::optional<std::string>& connToken, const std::string& loginMethod) {
    json out = json::object();
    out["type"] = windowTypeIndex(WindowType::Terminal);
    out["id"] = peerId;
    out["password"] = orNull(password);
    out["forceRelay"] = orNull(forceRelay);
    out["isSharedPassword"] = orNull(isSharedPassword);
    out["connToken"] = orNull(connToken);
    if (!loginMethod.empty()) out["loginMethod"] = loginMethod;
    return out;
}

json monitorWindowArguments(int typeIndex, const std::string& peerId, int tabWindowId, int display,
                            const std::vector<int>& displays, const std::optional<Rect>& screenRect) {
    json out = json::object();
    out["type"] = typeIndex;
    out["id"] = peerId;
    out["tab_window_id"] = tabWindowId;
    out["display"] = display;
    out["displays"] = displays;
    if (screenRect) out["screen_rect"] = common::screenRectJson(*screenRect);
    return out;
}

json tabMoveWindowArguments(int typeIndex, const std::string& peerId, int tabWindowId, const std::string& sessionId) {
    json out = json::object();
    out["type"] = typeIndex;
    out["id"] = peerId;
    out["tab_window_id"] = tabWindowId;
    out["session_id"] = sessionId;
    return out;
}

std::vector<int> monitorDisplays(int display, int displayCount) {
    if (display != -1) return {display};
    std::vector<int> all;
    for (int i = 0; i < displayCount; ++i) all.push_back(i);
    return all;
}

}  // namespace app
