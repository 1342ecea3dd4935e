#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "utils/window_services.h"

namespace app {
class KestrovaMultiWindowManager;
namespace common {
class TerminalAdminFlag;
}

// A required argument of a method is missing or of the wrong kind: the
// caller receives the call as failed, and nothing changed.
struct MethodArgumentError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The inter-window methods the main window answers (it is the hub of the
// session windows). Unknown methods reply null; a bad required argument
// ends the call with MethodArgumentError.
class MainWindowMethods {
public:
    struct Hooks {
        std::function<void()> refreshCurrentUser;
        std::function<void()> rebuild;
        // Moves the local pointer through the host channel; the reply is the host's answer.
        std::function<QCoro::Task<nlohmann::ordered_json>(int dx, int dy)> bumpMouse;
    };

    MainWindowMethods(WindowServices& services, KestrovaMultiWindowManager& manager,
                      common::TerminalAdminFlag* terminalAdmin, Hooks hooks = {});

    // The window's handler: a bad required argument ends the call with
    // MethodArgumentError, which the caller receives as a failed call.
    QCoro::Task<nlohmann::ordered_json> call(std::string method, nlohmann::ordered_json arguments, int fromWindowId);
    // The same for callers in this window: a refused call is logged and answers null.
    QCoro::Task<nlohmann::ordered_json> handle(std::string method, nlohmann::ordered_json arguments, int fromWindowId);

private:
    QCoro::Task<> moveTabToNewWindow(const std::string& argument);
    QCoro::Task<> openMonitorSession(const nlohmann::ordered_json& arguments);

    WindowServices& services_;
    KestrovaMultiWindowManager& manager_;
    common::TerminalAdminFlag* terminalAdmin_;
    Hooks hooks_;
};

// A method argument as an object: a map as it is, JSON text parsed.
nlohmann::ordered_json argumentObject(const nlohmann::ordered_json& arguments);
// A method argument as text ("" for null), and how it is written in log lines.
std::string argumentText(const nlohmann::ordered_json& arguments);
std::string describeArgumentForLog(const nlohmann::ordered_json& arguments);

}  // namespace app
