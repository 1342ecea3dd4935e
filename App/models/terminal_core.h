#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace ui_engine {
class Clipboard;
}

namespace app {

// The native-core calls of terminals and tunnels, by the session ID's text.
// Every call is asynchronous and answers true or the core's error text.
class TerminalCore {
public:
    using Done = CoreResult<bool>;
    virtual ~TerminalCore() = default;
    virtual QCoro::Task<Done> sessionOpenTerminal(std::string sessionId, int terminalId, int rows, int cols) = 0;
    virtual QCoro::Task<Done> sessionResizeTerminal(std::string sessionId, int terminalId, int rows, int cols) = 0;
    virtual QCoro::Task<Done> sessionSendTerminalInput(std::string sessionId, int terminalId, std::string data) = 0;
    virtual QCoro::Task<Done> sessionCloseTerminal(std::string sessionId, int terminalId) = 0;
    virtual QCoro::Task<Done> sessionAddPortForward(std::string sessionId, int localPort, std::string remoteHost,
                                                    int remotePort) = 0;
    virtual QCoro::Task<Done> sessionRemovePortForward(std::string sessionId, int localPort) = 0;
    virtual QCoro::Task<Done> sessionNewRdp(std::string sessionId) = 0;
};

// What the terminal side of a window needs beyond the session services.
struct TerminalServices {
    TerminalCore& core;
    ui_engine::Clipboard& clipboard;
    // Runs fn after the next frame of the window (and asks for one).
    std::function<void(std::function<void()>)> afterNextFrame;
    // The window's own ID, when it knows it, and a way to call a window's method.
    std::optional<int> windowId;
    std::function<void(int windowId, std::string method, nlohmann::ordered_json argument)> invokeWindowMethod;
};

}  // namespace app
