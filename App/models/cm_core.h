#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {

class EngineContext;

// The native-core calls of the controlled side: the server model, the
// connection manager, the chat, the stored floating positions and the audio
// input. Failure contract as FrameCore: a bridge failure comes back as its
// error text, never as an exception; calls that answer nothing answer true.
class CmCore {
public:
    using Done = CoreResult<bool>;
    virtual ~CmCore() = default;

    // ---- synchronous
    virtual CoreResult<bool> cmCanElevate() = 0;
    virtual CoreResult<std::string> mainGetLocalOption(const std::string& key) = 0;
    virtual CoreResult<std::string> mainGetBuildinOption(const std::string& key) = 0;
    virtual CoreResult<std::string> mainSupportedPrivacyModeImpls() = 0;
    virtual CoreResult<bool> mainAudioSupportLoopback() = 0;
    virtual CoreResult<std::string> getLocalUiOption(const std::string& key) = 0;
    // A custom-client build writes explicit values where an ordinary one writes "".
    virtual CoreResult<bool> isCustomClient() = 0;

    // ---- server model
    virtual QCoro::Task<CoreResult<bool>> optionSynced() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetConnectStatus() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetTemporaryPassword() = 0;
    virtual QCoro::Task<Done> mainUpdateTemporaryPassword() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) = 0;
    virtual QCoro::Task<Done> mainSetOption(std::string key, std::string value) = 0;
    virtual QCoro::Task<Done> mainStartService() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetMyId() = 0;

    // ---- connection manager (connection ids are the core's)
    virtual QCoro::Task<CoreResult<std::optional<std::string>>> cmCheckClientsLength(std::uint64_t length) = 0;
    virtual QCoro::Task<CoreResult<std::string>> cmGetClientsState() = 0;
    virtual QCoro::Task<CoreResult<std::uint64_t>> cmGetClientsLength() = 0;
    virtual QCoro::Task<Done> cmLoginRes(std::int32_t connId, bool res) = 0;
    virtual QCoro::Task<Done> cmCloseConnection(std::int32_t connId) = 0;
    virtual QCoro::Task<Done> cmRemoveDisconnectedConnection(std::int32_t connId) = 0;
    virtual QCoro::Task<Done> cmSwitchPermission(std::int32_t connId, std::string name, bool enabled) = 0;
    virtual QCoro::Task<Done> cmElevatePortable(std::int32_t connId) = 0;
    virtual QCoro::Task<Done> cmSwitchBack(std::int32_t connId) = 0;
    virtual QCoro::Task<Done> cmHandleIncomingVoiceCall(std::int32_t id, bool accept) = 0;
    virtual QCoro::Task<Done> cmCloseVoiceCall(std::int32_t id) = 0;
    virtual QCoro::Task<Done> cmSendChat(std::int32_t connId, std::string msg) = 0;
    virtual QCoro::Task<Done> cmCheckClickTime(std::int32_t connId) = 0;
    virtual QCoro::Task<CoreResult<double>> cmGetClickTime() = 0;

    // ---- chat of a session, stored positions, audio input
    virtual QCoro::Task<Done> sessionSendChat(std::string sessionId, std::string text) = 0;
    virtual QCoro::Task<Done> setLocalUiOption(std::string key, std::string value) = 0;
    virtual QCoro::Task<CoreResult<std::vector<std::string>>> mainGetSoundInputs() = 0;
    virtual QCoro::Task<CoreResult<std::string>> getVoiceCallInputDevice(bool isCm) = 0;
    virtual QCoro::Task<Done> setVoiceCallInputDevice(bool isCm, std::string device) = 0;
};

// The engine's controlled-side calls: the one registered in the engine's
// registry (tests put a fake there), else calls over the engine's bridge.
CmCore& cmCore(EngineContext& context);

}  // namespace app
