#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {

class EngineContext;

// The native-core calls of the account, the HTTP service, the device groups,
// the peer lists and the external sign-in. Failure contract as FrameCore: a
// bridge failure comes back as its error text, never as an exception.
class AccountCore {
public:
    virtual ~AccountCore() = default;

    virtual CoreResult<std::string> mainGetLocalOption(const std::string& key) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainGetProxyStatus() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetApiServer() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetMyId() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetUuid() = 0;
    virtual CoreResult<std::string> mainGetLoginDeviceInfo() = 0;
    virtual CoreResult<bool> isDisableAccount() = 0;
    virtual CoreResult<bool> isDisableGroupPanel() = 0;

    // The core keeps the request's outcome under the URL text; the status
    // answers " " while it runs, the reply JSON when done, nothing on failure.
    virtual QCoro::Task<CoreResult<bool>> mainHttpRequest(std::string url, std::string method,
                                                          std::optional<std::string> body, std::string header) = 0;
    virtual QCoro::Task<CoreResult<std::optional<std::string>>> mainGetHttpStatus(std::string url) = 0;

    virtual QCoro::Task<CoreResult<std::string>> mainLoadGroup() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSaveGroup(std::string json) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainClearGroup() = 0;
    virtual QCoro::Task<CoreResult<bool>> queryOnlines(std::vector<std::string> ids) = 0;

    // The address books: the switch, the cache and the recent sessions' peers.
    virtual CoreResult<bool> isDisableAb() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainLoadAb() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSaveAb(std::string json) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainClearAb() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetNewStoredPeers() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainLoadRecentPeersForAb(std::string filter) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainPeerExists(std::string id) = 0;

    virtual QCoro::Task<CoreResult<bool>> mainAccountAuth(std::string op) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainAccountAuthCancel() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainAccountAuthResult() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetTrustedDevices() = 0;
};

// The engine's account calls: the one registered in the engine's registry
// (tests put a fake there), else calls over the engine's bridge object.
AccountCore& accountCore(EngineContext& context);

// Starts a cache store that nobody waits for; its answer is still read, and a
// failed store is logged as `prefix` followed by the error.
void spawnCacheSave(QCoro::Task<CoreResult<bool>> save, std::string prefix, std::function<void(const std::string&)> log);

}  // namespace app
