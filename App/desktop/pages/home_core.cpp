#include "desktop/pages/home_core.h"

#include <cstdint>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

using bridge::KestrovaImpl;

class BridgeHomeCore final : public HomeCore {
public:
    explicit BridgeHomeCore(EngineContext& context) : context_(context) {}

    CoreResult<bool> isIncomingOnly() override { return bridgeCall<&KestrovaImpl::isIncomingOnly>(context_.core()); }
    CoreResult<bool> isOutgoingOnly() override { return bridgeCall<&KestrovaImpl::isOutgoingOnly>(context_.core()); }
    CoreResult<bool> isCustomClient() override { return bridgeCall<&KestrovaImpl::isCustomClient>(context_.core()); }
    CoreResult<bool> isDisableSettings() override {
        return bridgeCall<&KestrovaImpl::isDisableSettings>(context_.core());
    }
    CoreResult<std::string> mainGetBuildinOption(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainGetBuildinOption>(context_.core(), key);
    }
    CoreResult<bool> mainIsInstalled() override { return bridgeCall<&KestrovaImpl::mainIsInstalled>(context_.core()); }
    CoreResult<bool> mainIsCanScreenRecording(bool prompt) override {
        return bridgeCall<&KestrovaImpl::mainIsCanScreenRecording>(context_.core(), prompt);
    }
    CoreResult<bool> mainIsProcessTrusted(bool prompt) override {
        return bridgeCall<&KestrovaImpl::mainIsProcessTrusted>(context_.core(), prompt);
    }
    CoreResult<bool> mainIsCanInputMonitoring(bool prompt) override {
        return bridgeCall<&KestrovaImpl::mainIsCanInputMonitoring>(context_.core(), prompt);
    }
    CoreResult<std::string> mainUriPrefixSync() override {
        return bridgeCall<&KestrovaImpl::mainUriPrefixSync>(context_.core());
    }
    CoreResult<std::string> mainGetAppNameSync() override {
        return bridgeCall<&KestrovaImpl::mainGetAppNameSync>(context_.core());
    }
    CoreResult<std::string> mainGetNewVersion() override {
        return bridgeCall<&KestrovaImpl::mainGetNewVersion>(context_.core());
    }
    CoreResult<bool> mainIsInstalledDaemon(bool prompt) override {
        return bridgeCall<&KestrovaImpl::mainIsInstalledDaemon>(context_.core(), prompt);
    }

    QCoro::Task<CoreResult<std::string>> mainGetError() override {
        return bridgeCall<&KestrovaImpl::mainGetError>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override {
        return bridgeCall<&KestrovaImpl::mainGetOption>(context_.core(), key);
    }
    QCoro::Task<CoreResult<std::string>> mainGetConnectStatus() override {
        return bridgeCall<&KestrovaImpl::mainGetConnectStatus>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() override {
        return bridgeCall<&KestrovaImpl::mainIsUsingPublicServer>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainUpdateTemporaryPassword() override {
        return bridgeCall<&KestrovaImpl::mainUpdateTemporaryPassword>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetLastRemoteId() override {
        return bridgeCall<&KestrovaImpl::mainGetLastRemoteId>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainOnMainWindowClose() override {
        return bridgeCall<&KestrovaImpl::mainOnMainWindowClose>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> isPresetPassword() override {
        return bridgeCall<&KestrovaImpl::isPresetPassword>(context_.core());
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
    QCoro::Task<CoreResult<bool>> queryOnlines(std::vector<std::string> ids) override {
        return bridgeCall<&KestrovaImpl::queryOnlines>(context_.core(), ids);
    }

private:
    EngineContext& context_;
};

}  // namespace

std::unique_ptr<HomeCore> makeBridgeHomeCore(EngineContext& context) { return std::make_unique<BridgeHomeCore>(context); }

struct EngineEndWatch::Hook {
    std::function<void()> onEnd;
    std::shared_ptr<bool> ended;
    ~Hook() {
        if (!onEnd) return;
        *ended = true;
        onEnd();
    }
};

EngineEndWatch::EngineEndWatch(EngineContext& context, std::function<void()> onEnd)
    : context_(context) {
    auto hook = std::make_shared<Hook>();
    hook->onEnd = std::move(onEnd);
    hook->ended = ended_;
    hook_ = hook;
    tag_ = "engine-end-watch-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
    context.registry().put<Hook>(std::move(hook), tag_, /*permanent=*/true);
}

EngineEndWatch::~EngineEndWatch() {
    if (*ended_) return;
    if (auto hook = hook_.lock()) hook->onEnd = nullptr;
    context_.registry().remove<Hook>(tag_, /*force=*/true);
}

}  // namespace app
