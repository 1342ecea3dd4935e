#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/window_services.h"
#include "utils/window_type.h"

namespace app {

// A request for a session of one of the four tabbed kinds. Optional fields
// are written only when given; the key order of the text is fixed because
// the new window's start-up and its tab pages read it as is.
struct SessionRequest {
    WindowType type = WindowType::RemoteDesktop;
    std::string peerId;
    std::optional<std::string> password;   // null when none
    std::optional<bool> forceRelay;        // null for links without "--relay"
    std::optional<std::string> switchUuid;
    std::optional<bool> isRDP;
    std::optional<bool> isSharedPassword;
    std::optional<std::string> connToken;
    std::string loginMethod;               // written only when not empty
};

nlohmann::ordered_json sessionWindowArguments(const SessionRequest& request);

// A terminal window: the shared-password flag and the token are always
// written, null when not given.
nlohmann::ordered_json terminalWindowArguments(const std::string& peerId, const std::optional<std::string>& password,
                                               std::optional<bool> forceRelay, std::optional<bool> isSharedPassword,
                                               const std::optional<std::string>& connToken,
                                               const std::string& loginMethod);

// One display of a session opened in another window.
nlohmann::ordered_json monitorWindowArguments(int typeIndex, const std::string& peerId, int tabWindowId, int display,
                                              const std::vector<int>& displays, const std::optional<Rect>& screenRect);

// A tab moved to a new window with its session.
nlohmann::ordered_json tabMoveWindowArguments(int typeIndex, const std::string& peerId, int tabWindowId,
                                              const std::string& sessionId);

// The displays a monitor request names: all of them for -1, else the one.
std::vector<int> monitorDisplays(int display, int displayCount);

}  // namespace app
