#pragma once

#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {

class EngineContext;

// The native-core calls of the main window's peer area: the tab and look
// options, the three peer lists, favourites, per-peer options and online
// queries. Failure contract as FrameCore: a bridge failure comes back as its
// error text, never as an exception.
class PeerTabCore {
public:
    virtual ~PeerTabCore() = default;

    virtual CoreResult<std::string> getLocalUiOption(const std::string& key) = 0;
    virtual QCoro::Task<CoreResult<bool>> setLocalUiOption(std::string key, std::string value) = 0;
    virtual CoreResult<std::string> mainGetLocalOption(const std::string& key) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) = 0;
    virtual CoreResult<bool> mainIsOptionFixed(const std::string& key) = 0;
    virtual CoreResult<std::string> mainGetBuildinOption(const std::string& key) = 0;
    virtual CoreResult<bool> isCustomClient() = 0;
    virtual CoreResult<bool> isDisableAb() = 0;
    virtual CoreResult<bool> isDisableAccount() = 0;
    virtual CoreResult<bool> isDisableGroupPanel() = 0;

    virtual QCoro::Task<CoreResult<bool>> mainLoadRecentPeers() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainLoadFavPeers() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainLoadLanPeers() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainDiscover() = 0;
    virtual QCoro::Task<CoreResult<std::vector<std::string>>> mainGetFav() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainStoreFav(std::vector<std::string> favs) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainRemovePeer(std::string id) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainRemoveDiscovered(std::string id) = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetPeerOption(std::string id, std::string key) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetPeerOption(std::string id, std::string key, std::string value) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetPeerAlias(std::string id, std::string alias) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainPeerHasPassword(std::string id) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainForgetPassword(std::string id) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainWol(std::string id) = 0;
    virtual QCoro::Task<CoreResult<bool>> queryOnlines(std::vector<std::string> ids) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetApiServer() = 0;
};

// The engine's peer-area calls: the one registered in the engine's registry
// (tests put a fake there), else calls over the engine's bridge object.
PeerTabCore& peerTabCore(EngineContext& context);

}  // namespace app
