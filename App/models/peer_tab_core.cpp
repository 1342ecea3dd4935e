#include "models/peer_tab_core.h"

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

const std::string kNotBound = "The native core is not bound.";

// Looks the bridge object up at every call: the models are built before the
// environment set-up binds the core.
class BridgePeerTabCore final : public PeerTabCore {
public:
    explicit BridgePeerTabCore(EngineContext& context) : context_(context) {}

    CoreResult<std::string> getLocalUiOption(const std::string& key) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(impl->getLocalUiOption(key));
    }
    QCoro::Task<CoreResult<bool>> setLocalUiOption(std::string key, std::string value) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->setLocalUiOption(key, value));
    }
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
    CoreResult<bool> mainIsOptionFixed(const std::string& key) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(impl->mainIsOptionFixed(key));
    }
    CoreResult<std::string> mainGetBuildinOption(const std::string& key) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(impl->mainGetBuildinOption(key));
    }
    CoreResult<bool> isCustomClient() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(impl->isCustomClient());
    }
    CoreResult<bool> isDisableAb() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(impl->isDisableAb());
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
    QCoro::Task<CoreResult<bool>> mainLoadRecentPeers() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainLoadRecentPeers());
    }
    QCoro::Task<CoreResult<bool>> mainLoadFavPeers() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainLoadFavPeers());
    }
    QCoro::Task<CoreResult<bool>> mainLoadLanPeers() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainLoadLanPeers());
    }
    QCoro::Task<CoreResult<bool>> mainDiscover() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainDiscover());
    }
    QCoro::Task<CoreResult<std::vector<std::string>>> mainGetFav() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetFav());
    }
    QCoro::Task<CoreResult<bool>> mainStoreFav(std::vector<std::string> favs) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainStoreFav(favs));
    }
    QCoro::Task<CoreResult<bool>> mainRemovePeer(std::string id) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainRemovePeer(id));
    }
    QCoro::Task<CoreResult<bool>> mainRemoveDiscovered(std::string id) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainRemoveDiscovered(id));
    }
    QCoro::Task<CoreResult<std::string>> mainGetPeerOption(std::string id, std::string key) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetPeerOption(id, key));
    }
    QCoro::Task<CoreResult<bool>> mainSetPeerOption(std::string id, std::string key, std::string value) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainSetPeerOption(id, key, value));
    }
    QCoro::Task<CoreResult<bool>> mainSetPeerAlias(std::string id, std::string alias) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainSetPeerAlias(id, alias));
    }
    QCoro::Task<CoreResult<bool>> mainPeerHasPassword(std::string id) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainPeerHasPassword(id));
    }
    QCoro::Task<CoreResult<bool>> mainForgetPassword(std::string id) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainForgetPassword(id));
    }
    QCoro::Task<CoreResult<bool>> mainWol(std::string id) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainWol(id));
    }
    QCoro::Task<CoreResult<bool>> queryOnlines(std::vector<std::string> ids) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->queryOnlines(ids));
    }
    QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainIsUsingPublicServer());
    }
    QCoro::Task<CoreResult<std::string>> mainGetApiServer() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetApiServer());
    }

private:
    EngineContext& context_;
};

}  // namespace

PeerTabCore& peerTabCore(EngineContext& context) {
    if (auto found = context.registry().find<PeerTabCore>()) return *found;
    auto made = std::make_shared<BridgePeerTabCore>(context);
    context.registry().put<PeerTabCore>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

}  // namespace app
