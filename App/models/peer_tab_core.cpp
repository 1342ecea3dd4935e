#include "models/peer_tab_core.h"

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

using bridge::KestrovaImpl;

// Looks the bridge object up at every call: the models are built before the
// environment set-up binds the core.
class BridgePeerTabCore final : public PeerTabCore {
public:
    explicit BridgePeerTabCore(EngineContext& context) : context_(context) {}

    CoreResult<std::string> getLocalUiOption(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::getLocalUiOption>(context_.core(), key);
    }
    QCoro::Task<CoreResult<bool>> setLocalUiOption(std::string key, std::string value) override {
        return bridgeCall<&KestrovaImpl::setLocalUiOption>(context_.core(), key, value);
    }
    CoreResult<std::string> mainGetLocalOption(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainGetLocalOption>(context_.core(), key);
    }
    QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) override {
        return bridgeCall<&KestrovaImpl::mainSetLocalOption>(context_.core(), key, value);
    }
    CoreResult<bool> mainIsOptionFixed(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainIsOptionFixed>(context_.core(), key);
    }
    CoreResult<std::string> mainGetBuildinOption(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainGetBuildinOption>(context_.core(), key);
    }
    CoreResult<bool> isCustomClient() override { return bridgeCall<&KestrovaImpl::isCustomClient>(context_.core()); }
    CoreResult<bool> isDisableAb() override { return bridgeCall<&KestrovaImpl::isDisableAb>(context_.core()); }
    CoreResult<bool> isDisableAccount() override {
        return bridgeCall<&KestrovaImpl::isDisableAccount>(context_.core());
    }
    CoreResult<bool> isDisableGroupPanel() override {
        return bridgeCall<&KestrovaImpl::isDisableGroupPanel>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainLoadRecentPeers() override {
        return bridgeCall<&KestrovaImpl::mainLoadRecentPeers>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainLoadFavPeers() override {
        return bridgeCall<&KestrovaImpl::mainLoadFavPeers>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainLoadLanPeers() override {
        return bridgeCall<&KestrovaImpl::mainLoadLanPeers>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainDiscover() override {
        return bridgeCall<&KestrovaImpl::mainDiscover>(context_.core());
    }
    QCoro::Task<CoreResult<std::vector<std::string>>> mainGetFav() override {
        return bridgeCall<&KestrovaImpl::mainGetFav>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainStoreFav(std::vector<std::string> favs) override {
        return bridgeCall<&KestrovaImpl::mainStoreFav>(context_.core(), favs);
    }
    QCoro::Task<CoreResult<bool>> mainRemovePeer(std::string id) override {
        return bridgeCall<&KestrovaImpl::mainRemovePeer>(context_.core(), id);
    }
    QCoro::Task<CoreResult<bool>> mainRemoveDiscovered(std::string id) override {
        return bridgeCall<&KestrovaImpl::mainRemoveDiscovered>(context_.core(), id);
    }
    QCoro::Task<CoreResult<std::string>> mainGetPeerOption(std::string id, std::string key) override {
        return bridgeCall<&KestrovaImpl::mainGetPeerOption>(context_.core(), id, key);
    }
    QCoro::Task<CoreResult<bool>> mainSetPeerOption(std::string id, std::string key, std::string value) override {
        return bridgeCall<&KestrovaImpl::mainSetPeerOption>(context_.core(), id, key, value);
    }
    QCoro::Task<CoreResult<bool>> mainSetPeerAlias(std::string id, std::string alias) override {
        return bridgeCall<&KestrovaImpl::mainSetPeerAlias>(context_.core(), id, alias);
    }
    QCoro::Task<CoreResult<bool>> mainPeerHasPassword(std::string id) override {
        return bridgeCall<&KestrovaImpl::mainPeerHasPassword>(context_.core(), id);
    }
    QCoro::Task<CoreResult<bool>> mainForgetPassword(std::string id) override {
        return bridgeCall<&KestrovaImpl::mainForgetPassword>(context_.core(), id);
    }
    QCoro::Task<CoreResult<bool>> mainWol(std::string id) override {
        return bridgeCall<&KestrovaImpl::mainWol>(context_.core(), id);
    }
    QCoro::Task<CoreResult<bool>> queryOnlines(std::vector<std::string> ids) override {
        return bridgeCall<&KestrovaImpl::queryOnlines>(context_.core(), ids);
    }
    QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() override {
        return bridgeCall<&KestrovaImpl::mainIsUsingPublicServer>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetApiServer() override {
        return bridgeCall<&KestrovaImpl::mainGetApiServer>(context_.core());
    }

private:
    EngineContext& context_;
};

}  // namespace

PeerTabCore& peerTabCore(EngineContext& context) {
    return engineAdapter<PeerTabCore, BridgePeerTabCore>(context, context);
}

}  // namespace app
