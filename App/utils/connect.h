#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "ui_engine/instance_registry.h"
#include "utils/window_services.h"

class QWidget;

namespace app {
class KestrovaMultiWindowManager;
}

namespace app::common {

class TerminalAdminFlag;

// What kind of session to open, and how to log in.
struct ConnectOptions {
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTerminal = false;
    bool isTcpTunneling = false;
    bool isRDP = false;
    std::optional<std::string> password;
    std::optional<bool> isSharedPassword;
    std::optional<std::string> connToken;
    std::string loginMethod;  // "" or "request-approval"
};

// The seams of `connect` in one window. The main window hands its registry
// manager; any other window forwards to the main window.
struct ConnectContext {
    WindowServices& services;
    KestrovaMultiWindowManager* manager = nullptr;    // main window only
    ui_engine::InstanceRegistry* registry = nullptr;  // for the ID field's controller
    TerminalAdminFlag* terminalAdmin = nullptr;       // main window only
    std::function<void()> clearFocus;                 // drops the keyboard focus of the caller
};

// Starts a session of any kind to a peer. Blanks are removed from the ID, the
// core says whether it forces the relay, then the main window opens the
// window (or another window asks the main window with "connect"). A failure
// of the core or of the forwarded call ends it with that failure, and nothing
// is opened.
QCoro::Task<std::expected<void, std::string>> connect(ConnectContext& context, std::string id,
                                                      ConnectOptions options = {});

QCoro::Task<> connectMainDesktop(KestrovaMultiWindowManager& manager, TerminalAdminFlag* terminalAdmin,
                                 std::string id, bool forceRelay, const ConnectOptions& options);

// The argument map of the forwarded "connect", in its fixed key order.
nlohmann::ordered_json connectForwardArguments(const std::string& id, bool forceRelay, const ConnectOptions& options);
// Reads that map back (the main window's "connect" handler): the error names
// the argument when the text "id" or one of the five kind flags is missing or
// of another type.
struct ForwardedConnect {
    std::string id;
    bool forceRelay = false;
    ConnectOptions options;
};
std::expected<ForwardedConnect, std::string> parseConnectForwardArguments(const nlohmann::ordered_json& arguments);

// What a finished connect does with the keyboard focus of its caller's
// window: the widget holding it there (the ID field, say) lets it go, so the
// field does not stay in editing once the session is on its way. A window
// that holds the focus itself, with no widget inside it focused, keeps it.
std::function<void()> focusScopeClearer(QWidget* caller);

// Closes the current session's tab (or the tab of `id`); a terminal window closes as a whole.
void closeConnection(ui_engine::InstanceRegistry& registry, std::optional<std::string> id = std::nullopt,
                     const DebugLog& log = {});

}  // namespace app::common
