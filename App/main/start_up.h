#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QSize>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "consts/window_roles.h"
#include "ui_engine/window_manager.h"

namespace app {

class EngineContext;

// What the launch arguments ask this engine to be.
struct LaunchDecision {
    enum class Role { main, cm, install, sessionWindow, nothing };
    Role role = Role::main;
    std::optional<int> windowId;
    nlohmann::ordered_json windowArgument = nlohmann::ordered_json::object();  // with "windowId" added
    std::optional<WindowType> windowType;
    std::optional<DesktopType> desktopType;
    std::string roleText;  // for the environment set-up
    std::string error;     // why a session window starts nothing
};

// The role choice from the launch arguments (without the program name).
LaunchDecision decideLaunch(const std::vector<std::string>& args);

// The entry point of every engine: records the role in the engine's values,
// then starts the role's sequence. Completes once that sequence completed.
QCoro::Task<> appMain(EngineContext& context, std::vector<std::string> args);

QCoro::Task<> runMainApp(EngineContext& context);
QCoro::Task<> runMultiWindow(EngineContext& context, nlohmann::ordered_json argument, std::string appType);
QCoro::Task<> runConnectionManagerScreen(EngineContext& context);
QCoro::Task<> runInstallPage(EngineContext& context);

QCoro::Task<> showCmWindow(EngineContext& context, bool isStartup = false);
QCoro::Task<> hideCmWindow(EngineContext& context, bool isStartup = false);

ui_engine::WindowOptions getHiddenTitleBarWindowOptions(std::optional<QSize> size = std::nullopt, bool center = false,
                                                        bool isMainWindow = false,
                                                        std::optional<bool> alwaysOnTop = std::nullopt);

// The size of the connection-manager window.
inline constexpr QSize kCmWindowSize{300, 490};

}  // namespace app
