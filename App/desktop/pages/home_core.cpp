#include "desktop/pages/home_core.h"

#include <cstdint>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

const std::string kNotBound = "The native core is not bound.";

class BridgeHomeCore final : public HomeCore {
public:
    explicit BridgeHomeCore(EngineContext& context) : context_(context) {}

    CoreResult<bool> isIncomingOnly() override { return sync([](auto& i) { return i.isIncomingOnly(); }); }
    CoreResult<bool> isOutgoingOnly() override { return sync([](auto& i) { return i.isOutgoingOnly(); }); }
    CoreResult<bool> isCustomClient() override { return sync([](auto& i) { return i.isCustomClient(); }); }
    CoreResult<bool> isDisableSettings() override { return sync([](auto& i) { return i.isDisableSettings(); }); }
    CoreResult<std::string> mainGetBuildinOption(const std::string& key) override {
        return sync([&key](auto& i) { return i.mainGetBuildinOption(key); });
    }
    CoreResult<bool> mainIsInstalled() override { return sync([](auto& i) { return i.mainIsInstalled(); }); }
    CoreResult<bool> mainIsCanScreenRecording(bool prompt) override {
        return sync([prompt](auto& i) { return i.mainIsCanScreenRecording(prompt); });
    }
    CoreResult<bool> mainIsProcessTrusted(bool prompt) override {
        return sync([prompt](auto& i) { return i.mainIsProcessTrusted(prompt); });
    }
    CoreResult<bool> mainIsCanInputMonitoring(bool prompt) override {
        return sync([prompt](auto& i) { return i.mainIsCanInputMonitoring(prompt); });
    }
    CoreResult<std::string> mainUriPrefixSync() override { return sync([](auto& i) { return i.mainUriPrefixSync(); }); }
    CoreResult<std::string> mainGetAppNameSync() override { return sync([](auto& i) { return i.mainGetAppNameSync(); }); }
    CoreResult<std::string> mainGetNewVersion() override { return sync([](auto& i) { return i.mainGetNewVersion(); }); }
    CoreResult<bool> mainIsInstalledDaemon(bool prompt) override {
        return sync([prompt](auto& i) { return i.mainIsInstalledDaemon(prompt); });
    }

    QCoro::Task<CoreResult<std::string>> mainGetError() override {
        auto* impl = bound();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetError());
    }
    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override {
        auto* impl = bound();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetOption(key));
    }
    QCoro::Task<CoreResult<std::string>> mainGetConnectStatus() override {
        auto* impl = bound();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetConnectStatus());
    }
    QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() override {
        auto* impl = bound();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainIsUsingPublicServer());
    }
    QCoro::Task<CoreResult<bool>> mainUpdateTemporaryPassword() override {
        auto* impl = bound();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainUpdateTemporaryPassword());
    }
    QCoro::Task<CoreResult<std::string>> mainGetLastRemoteId() override {
        auto* impl = bound();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetLastRemoteId());
    }
    QCoro::Task<CoreResult<bool>> mainOnMainWindowClose() override {
        auto* impl = bound();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainOnMainWindowClose());
    }
    QCoro::Task<CoreResult<bool>> isPresetPassword() override {
        auto* impl = bound();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->isPresetPassword());
    }
    QCoro::Task<CoreResult<bool>> mainLoadRecentPeers() override {
        auto* impl = bound();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainLoadRecentPeers());
    }
    QCoro::Task<CoreResult<bool>> mainLoadFavPeers() override {
        auto* impl = bound();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainLoadFavPeers());
    }
    QCoro::Task<CoreResult<bool>> mainLoadLanPeers() override {
        auto* impl = bound();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainLoadLanPeers());
    }
    QCoro::Task<CoreResult<bool>> queryOnlines(std::vector<std::string> ids) override {
        auto* impl = bound();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->queryOnlines(ids));
    }

private:
    bridge::KestrovaImpl* bound() { return bridgeOf(context_.core()); }
    template <typename F>
    auto sync(F f) -> decltype(toCoreResult(f(std::declval<bridge::KestrovaImpl&>()))) {
        auto* impl = bound();
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(f(*impl));
    }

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
