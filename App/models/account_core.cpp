#include "models/account_core.h"

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

const std::string kNotBound = "The native core is not bound.";

// Looks the bridge object up at every call: models are built before the
// environment set-up binds the core.
class BridgeAccountCore final : public AccountCore {
public:
    explicit BridgeAccountCore(EngineContext& context) : context_(context) {}

    CoreResult<std::string> mainGetLocalOption(const std::string& key) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(impl->mainGetLocalOption(key));
    }
    QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainSetLocalOption(key, value));
    }
    QCoro::Task<CoreResult<bool>> mainGetProxyStatus() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetProxyStatus());
    }
    QCoro::Task<CoreResult<std::string>> mainGetApiServer() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetApiServer());
    }
    QCoro::Task<CoreResult<std::string>> mainGetMyId() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetMyId());
    }
    QCoro::Task<CoreResult<std::string>> mainGetUuid() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetUuid());
    }
    CoreResult<std::string> mainGetLoginDeviceInfo() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(impl->mainGetLoginDeviceInfo());
    }
    CoreResult<bool> isDisableAccount() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(impl->isDisableAccount());
    }
    CoreResult<bool> isDisableGroupPanel() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(impl->isDisableGroupPanel());
    }
    QCoro::Task<CoreResult<bool>> mainHttpRequest(std::string url, std::string method, std::optional<std::string> body,
                                                  std::string header) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        std::optional<std::string_view> bodyView;
        if (body) bodyView = *body;
        co_return toCoreResult(co_await impl->mainHttpRequest(url, method, bodyView, header));
    }
    QCoro::Task<CoreResult<std::optional<std::string>>> mainGetHttpStatus(std::string url) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetHttpStatus(url));
    }
    QCoro::Task<CoreResult<std::string>> mainLoadGroup() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainLoadGroup());
    }
    QCoro::Task<CoreResult<bool>> mainSaveGroup(std::string json) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainSaveGroup(json));
    }
    QCoro::Task<CoreResult<bool>> mainClearGroup() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainClearGroup());
    }
    QCoro::Task<CoreResult<bool>> queryOnlines(std::vector<std::string> ids) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->queryOnlines(ids));
    }
    CoreResult<bool> isDisableAb() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(impl->isDisableAb());
    }
    QCoro::Task<CoreResult<std::string>> mainLoadAb() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainLoadAb());
    }
    QCoro::Task<CoreResult<bool>> mainSaveAb(std::string json) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainSaveAb(json));
    }
    QCoro::Task<CoreResult<bool>> mainClearAb() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainClearAb());
    }
    QCoro::Task<CoreResult<std::string>> mainGetNewStoredPeers() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetNewStoredPeers());
    }
    QCoro::Task<CoreResult<std::string>> mainLoadRecentPeersForAb(std::string filter) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainLoadRecentPeersForAb(filter));
    }
    QCoro::Task<CoreResult<bool>> mainPeerExists(std::string id) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainPeerExists(id));
    }
    QCoro::Task<CoreResult<bool>> mainAccountAuth(std::string op) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainAccountAuth(op));
    }
    QCoro::Task<CoreResult<bool>> mainAccountAuthCancel() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainAccountAuthCancel());
    }
    QCoro::Task<CoreResult<std::string>> mainAccountAuthResult() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainAccountAuthResult());
    }
    QCoro::Task<CoreResult<std::string>> mainGetTrustedDevices() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetTrustedDevices());
    }

private:
    EngineContext& context_;
};

}  // namespace

AccountCore& accountCore(EngineContext& context) {
    if (auto found = context.registry().find<AccountCore>()) return *found;
    auto made = std::make_shared<BridgeAccountCore>(context);
    context.registry().put<AccountCore>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

}  // namespace app
