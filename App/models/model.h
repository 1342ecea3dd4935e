#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/dialog_manager.h"

namespace app {

class EngineContext;

// The session kinds; the index is what the core counts sessions by.
enum class ConnType { defaultConn, fileTransfer, portForward, rdp, viewCamera, terminal };

// The server model of a window's process-wide session object: the service
// start of the main window and the hide flag of the connection-manager
// window. Its client list and timers belong to the connection manager.
class ServerModel {
public:
    explicit ServerModel(EngineContext& context) : context_(context) {}

    bool isStart() const { return started_; }
    // Marks the service started, asks the core to start it.
    QCoro::Task<> startService();

    // "hide_cm" of the core was "true": the connection-manager window stays hidden.
    bool hideCm = false;

private:
    EngineContext& context_;
    bool started_ = false;
};

// The peer tabs of the main window: only the Shift state the key listener keeps.
class PeerTabModel {
public:
    bool isShiftDown = false;
};

// One session object. Built without a session id it is the window's
// process-wide session object, which carries the window's shared models.
class FFI {
public:
    FFI(EngineContext& context, std::optional<std::string> sessionId = std::nullopt);

    const std::string& sessionId() const { return session_id_; }
    bool isProcessWide() const { return process_wide_; }
    std::string id;  // the peer ID
    ConnType connType = ConnType::defaultConn;
    bool closed = false;
    // The session's dialog host (the window's, on the process-wide object).
    std::unique_ptr<OverlayDialogManager> dialogManager;

    // Present on the process-wide object only.
    std::unique_ptr<ServerModel> serverModel;
    std::unique_ptr<PeerTabModel> peerTabModel;

    // Answers false on this system: no method reaches the host this way.
    bool invokeMethod(const std::string& method);

private:
    EngineContext& context_;
    std::string session_id_;
    bool process_wide_ = false;
};

// A fresh random version-4 UUID in its canonical lower-case text form.
std::string newUuidV4();

}  // namespace app
