#include "models/account_core.h"

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using bridge::KestrovaImpl;

// Looks the bridge object up at every call: models are built before the
// environment set-up binds the core.
class BridgeAccountCore final : public AccountCore {
public:
    explicit BridgeAccountCore(EngineContext& context) : context_(context) {}

    CoreResult<std::string> mainGetLocalOption(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainGetLocalOption>(context_.core(), key);
    }
    QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) override {
        return bridgeCall<&KestrovaImpl::mainSetLocalOption>(context_.core(), key, value);
    }
    QCoro::Task<CoreResult<bool>> mainGetProxyStatus() override {
        return bridgeCall<&KestrovaImpl::mainGetProxyStatus>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetApiServer() override {
        return bridgeCall<&KestrovaImpl::mainGetApiServer>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetMyId() override {
        return bridgeCall<&KestrovaImpl::mainGetMyId>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetUuid() override {
        return bridgeCall<&KestrovaImpl::mainGetUuid>(context_.core());
    }
    CoreResult<std::string> mainGetLoginDeviceInfo() override {
        return bridgeCall<&KestrovaImpl::mainGetLoginDeviceInfo>(context_.core());
    }
    CoreResult<bool> isDisableAccount() override {
        return bridgeCall<&KestrovaImpl::isDisableAccount>(context_.core());
    }
    CoreResult<bool> isDisableGroupPanel() override {
        return bridgeCall<&KestrovaImpl::isDisableGroupPanel>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainHttpRequest(std::string url, std::string method, std::optional<std::string> body,
                                                  std::string header) override {
        return bridgeCall<&KestrovaImpl::mainHttpRequest>(context_.core(), url, method, body, header);
    }
    QCoro::Task<CoreResult<std::optional<std::string>>> mainGetHttpStatus(std::string url) override {
        return bridgeCall<&KestrovaImpl::mainGetHttpStatus>(context_.core(), url);
    }
    QCoro::Task<CoreResult<std::string>> mainLoadGroup() override {
        return bridgeCall<&KestrovaImpl::mainLoadGroup>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainSaveGroup(std::string json) override {
        return bridgeCall<&KestrovaImpl::mainSaveGroup>(context_.core(), json);
    }
    QCoro::Task<CoreResult<bool>> mainClearGroup() override {
        return bridgeCall<&KestrovaImpl::mainClearGroup>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> queryOnlines(std::vector<std::string> ids) override {
        return bridgeCall<&KestrovaImpl::queryOnlines>(context_.core(), ids);
    }
    CoreResult<bool> isDisableAb() override { return bridgeCall<&KestrovaImpl::isDisableAb>(context_.core()); }
    QCoro::Task<CoreResult<std::string>> mainLoadAb() override {
        return bridgeCall<&KestrovaImpl::mainLoadAb>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainSaveAb(std::string json) override {
        return bridgeCall<&KestrovaImpl::mainSaveAb>(context_.core(), json);
    }
    QCoro::Task<CoreResult<bool>> mainClearAb() override {
        return bridgeCall<&KestrovaImpl::mainClearAb>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetNewStoredPeers() override {
        return bridgeCall<&KestrovaImpl::mainGetNewStoredPeers>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainLoadRecentPeersForAb(std::string filter) override {
        return bridgeCall<&KestrovaImpl::mainLoadRecentPeersForAb>(context_.core(), filter);
    }
    QCoro::Task<CoreResult<bool>> mainPeerExists(std::string id) override {
        return bridgeCall<&KestrovaImpl::mainPeerExists>(context_.core(), id);
    }
    QCoro::Task<CoreResult<bool>> mainAccountAuth(std::string op) override {
        return bridgeCall<&KestrovaImpl::mainAccountAuth>(context_.core(), op);
    }
    QCoro::Task<CoreResult<bool>> mainAccountAuthCancel() override {
        return bridgeCall<&KestrovaImpl::mainAccountAuthCancel>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainAccountAuthResult() override {
        return bridgeCall<&KestrovaImpl::mainAccountAuthResult>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetTrustedDevices() override {
        return bridgeCall<&KestrovaImpl::mainGetTrustedDevices>(context_.core());
    }

private:
    EngineContext& context_;
};

}  // namespace

AccountCore& accountCore(EngineContext& context) {
    return engineAdapter<AccountCore, BridgeAccountCore>(context, context);
}

namespace {
QCoro::Task<> awaitCacheSave(QCoro::Task<CoreResult<bool>> save, std::string prefix,
                             std::function<void(const std::string&)> log) {
    auto saved = co_await std::move(save);
    if (!saved && log) log(prefix + saved.error());
}
}  // namespace

void spawnCacheSave(QCoro::Task<CoreResult<bool>> save, std::string prefix, std::function<void(const std::string&)> log) {
    ui_engine::spawn(awaitCacheSave(std::move(save), std::move(prefix), std::move(log)));
}

}  // namespace app
