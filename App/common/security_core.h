#pragma once

#include <cstdint>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {

class EngineContext;

// The native-core calls of the security and trusted-device dialogs. Failure
// contract as FrameCore: a bridge failure comes back as its error text,
// never as an exception. PINs, codes and tokens pass through unlogged.
class SecurityCore {
public:
    virtual ~SecurityCore() = default;

    virtual QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) = 0;
    virtual CoreResult<std::string> mainGetOptionSync(const std::string& key) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) = 0;

    virtual QCoro::Task<CoreResult<bool>> mainChangeId(std::string newId) = 0;
    // " " while the change runs, "" when it succeeded, else the reason's key.
    virtual QCoro::Task<CoreResult<std::string>> mainGetAsyncStatus() = 0;
    // "" when stored, else the reason's key.
    virtual CoreResult<std::string> mainSetUnlockPin(const std::string& pin) = 0;
    virtual CoreResult<std::uint64_t> mainMaxEncryptLen() = 0;

    virtual CoreResult<bool> mainHasValid2faSync() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGenerate2fa() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainVerify2fa(std::string code) = 0;
    virtual CoreResult<bool> mainHasValidBotSync() = 0;
    // "" when the token works, else the reason's key.
    virtual QCoro::Task<CoreResult<std::string>> mainVerifyBot(std::string token) = 0;

    virtual QCoro::Task<CoreResult<std::string>> mainGetTrustedDevices() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainRenewTrustedDevices(std::string json) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainRemoveTrustedDevices(std::string json) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainClearTrustedDevices() = 0;
};

// The engine's security calls: the one registered in the engine's registry
// (tests put a fake there), else calls over the engine's bridge object.
SecurityCore& securityCore(EngineContext& context);

}  // namespace app
