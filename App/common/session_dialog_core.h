#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {

class EngineContext;

// The native-core calls of the session dialogs (login, second factor, OS
// sessions, elevation, option dialogs, audit notes, screenshots and print
// jobs), by the session ID's text. Failure contract as DialogCore: a bridge
// failure comes back as its error text; synchronous getters answer the
// failure too, and callers treat it as the unset value.
class SessionDialogCore {
public:
    using Done = CoreResult<bool>;
    virtual ~SessionDialogCore() = default;

    virtual QCoro::Task<CoreResult<std::optional<bool>>> sessionGetRemember(std::string sessionId) = 0;
    virtual QCoro::Task<Done> sessionLogin(std::string sessionId, std::string osUsername, std::string osPassword,
                                           std::string password, bool remember) = 0;
    virtual QCoro::Task<Done> sessionSend2Fa(std::string sessionId, std::string code, bool trustThisDevice) = 0;
    virtual CoreResult<bool> sessionGetEnableTrustedDevices(const std::string& sessionId) = 0;
    virtual QCoro::Task<Done> sessionSendSelectedSessionId(std::string sessionId, std::string sid) = 0;
    virtual QCoro::Task<Done> sessionElevateDirect(std::string sessionId) = 0;
    virtual QCoro::Task<Done> sessionElevateWithLogon(std::string sessionId, std::string username, std::string password) = 0;
    virtual QCoro::Task<Done> sessionRestartRemoteDevice(std::string sessionId) = 0;
    virtual QCoro::Task<Done> sessionSwitchSides(std::string sessionId) = 0;

    virtual QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetOption(std::string sessionId, std::string key) = 0;
    virtual QCoro::Task<Done> sessionPeerOption(std::string sessionId, std::string name, std::string value) = 0;
    virtual QCoro::Task<Done> sessionInputOsPassword(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<CoreResult<std::optional<std::vector<int>>>> sessionGetCustomImageQuality(std::string sessionId) = 0;
    virtual QCoro::Task<Done> sessionSetCustomImageQuality(std::string sessionId, int value) = 0;
    virtual QCoro::Task<Done> sessionSetCustomFps(std::string sessionId, int fps) = 0;
    virtual QCoro::Task<CoreResult<std::optional<int>>> sessionGetTrackpadSpeed(std::string sessionId) = 0;
    virtual QCoro::Task<Done> sessionSetTrackpadSpeed(std::string sessionId, int value) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() = 0;

    virtual QCoro::Task<Done> sessionPrinterResponse(std::string sessionId, int id, std::string path, std::string printerName) = 0;

    virtual QCoro::Task<Done> sessionSendNote(std::string sessionId, std::string note) = 0;
    virtual CoreResult<std::string> sessionGetLastAuditNote(const std::string& sessionId) = 0;
    virtual CoreResult<std::string> sessionGetAuditGuid(const std::string& sessionId) = 0;
    virtual CoreResult<std::string> sessionGetAuditServerSync(const std::string& sessionId, const std::string& typ) = 0;
    virtual CoreResult<bool> willSessionCloseCloseSession(const std::string& sessionId) = 0;
};

// The engine's session-dialog calls: the one registered in the engine's
// registry (tests put a fake there), else calls over the engine's bridge
// object, made once and registered.
SessionDialogCore& sessionDialogCore(EngineContext& context);

}  // namespace app
