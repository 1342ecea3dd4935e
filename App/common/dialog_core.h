#pragma once

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {

class EngineContext;

// The native-core calls of the dialog manager, the message boxes and the
// server settings. Failure contract as FrameCore: a bridge failure comes back
// as its error text, never as an exception.
class DialogCore {
public:
    virtual ~DialogCore() = default;

    // "continue-insecure-connection" of the session, "Y" or "N".
    virtual QCoro::Task<CoreResult<bool>> sessionSetCommon(std::string sessionId, std::string value) = 0;
    // Empty when the address is usable, else a translation key of the reason.
    virtual QCoro::Task<CoreResult<std::string>> mainTestIfValidServer(std::string server, bool testWithProxy) = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetApiServer() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) = 0;
    // Every main option as one JSON object text.
    virtual QCoro::Task<CoreResult<std::string>> mainGetOptions() = 0;
    virtual CoreResult<std::string> mainGetCommonSync(const std::string& key) = 0;
    virtual CoreResult<std::string> getLocalUiOption(const std::string& key) = 0;
    virtual QCoro::Task<CoreResult<bool>> setLocalUiOption(std::string key, std::string value) = 0;
};

// The engine's dialog calls: the one registered in the engine's registry
// (tests put a fake there), else calls over the engine's bridge object,
// made once and registered.
DialogCore& dialogCore(EngineContext& context);

}  // namespace app
