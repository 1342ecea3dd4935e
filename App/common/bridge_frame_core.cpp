#include "common/bridge_frame_core.h"

#include <QUuid>

#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

QUuid uuidOf(const std::string& text) { return QUuid::fromString(QString::fromStdString(text)); }

class BridgeFrameCore final : public FrameCore {
public:
    BridgeFrameCore(std::unique_ptr<bridge::BridgeHost> host, std::unique_ptr<bridge::KestrovaImpl> impl)
        : host_(std::move(host)), impl_(std::move(impl)) {}

    bridge::KestrovaImpl* impl() { return impl_.get(); }

    void endPendingCalls() override { host_->close(); }

    CoreResult<std::string> translate(const std::string& name, const std::string& locale) override {
        return toCoreResult(impl_->translate(name, locale));
    }
    CoreResult<std::string> mainGetAppNameSync() override { return toCoreResult(impl_->mainGetAppNameSync()); }
    CoreResult<bool> isCustomClient() override { return toCoreResult(impl_->isCustomClient()); }
    CoreResult<bool> isIncomingOnly() override { return toCoreResult(impl_->isIncomingOnly()); }
    CoreResult<bool> isOutgoingOnly() override { return toCoreResult(impl_->isOutgoingOnly()); }
    CoreResult<bool> isDisableSettings() override { return toCoreResult(impl_->isDisableSettings()); }
    CoreResult<std::int32_t> getDoubleClickTime() override { return toCoreResult(impl_->getDoubleClickTime()); }
    CoreResult<std::string> mainGetOptionSync(const std::string& key) override { return toCoreResult(impl_->mainGetOptionSync(key)); }
    CoreResult<std::string> mainGetLocalOption(const std::string& key) override { return toCoreResult(impl_->mainGetLocalOption(key)); }
    CoreResult<std::string> mainGetPeerOptionSync(const std::string& id, const std::string& key) override {
        return toCoreResult(impl_->mainGetPeerOptionSync(id, key));
    }
    CoreResult<bool> mainIsOptionFixed(const std::string& key) override { return toCoreResult(impl_->mainIsOptionFixed(key)); }
    CoreResult<std::string> mainGetBuildinOption(const std::string& key) override {
        return toCoreResult(impl_->mainGetBuildinOption(key));
    }
    CoreResult<std::string> mainGetPrinterNames() override { return toCoreResult(impl_->mainGetPrinterNames()); }
    CoreResult<bool> mainHideDock() override { return toCoreResult(impl_->mainHideDock()); }
    CoreResult<std::string> mainGetInputSource() override { return toCoreResult(impl_->mainGetInputSource()); }
    CoreResult<std::int64_t> versionToNumber(const std::string& version) override {
        return toCoreResult(impl_->versionToNumber(version));
    }
    CoreResult<bool> mainIsInstalled() override { return toCoreResult(impl_->mainIsInstalled()); }
    CoreResult<std::uint64_t> sessionGetRgbaSize(const std::string& sessionId, std::int32_t display) override {
        return toCoreResult(impl_->sessionGetRgbaSize(uuidOf(sessionId), static_cast<uintptr_t>(display)));
    }
    CoreResult<bool> sessionNextRgba(const std::string& sessionId, std::int32_t display) override {
        return toCoreResult(impl_->sessionNextRgba(uuidOf(sessionId), static_cast<uintptr_t>(display)));
    }

    // The arguments stay in this coroutine's frame while the call runs.
    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override {
        co_return toCoreResult(co_await impl_->mainGetOption(key));
    }
    QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) override {
        co_return toCoreResult(co_await impl_->mainSetOption(key, value));
    }
    QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) override {
        co_return toCoreResult(co_await impl_->mainSetLocalOption(key, value));
    }
    QCoro::Task<CoreResult<bool>> mainStartIpcUrlServer() override { co_return toCoreResult(co_await impl_->mainStartIpcUrlServer()); }
    QCoro::Task<CoreResult<bool>> cmInit() override { co_return toCoreResult(co_await impl_->cmInit()); }
    QCoro::Task<CoreResult<bool>> mainDeviceId(std::string id) override { co_return toCoreResult(co_await impl_->mainDeviceId(id)); }
    QCoro::Task<CoreResult<bool>> mainDeviceName(std::string name) override {
        co_return toCoreResult(co_await impl_->mainDeviceName(name));
    }
    QCoro::Task<CoreResult<bool>> mainSetHomeDir() override { co_return toCoreResult(co_await impl_->mainSetHomeDir()); }
    QCoro::Task<CoreResult<bool>> mainInit(std::string appDir) override { co_return toCoreResult(co_await impl_->mainInit(appDir)); }
    QCoro::Task<CoreResult<bool>> mainCheckConnectStatus() override {
        co_return toCoreResult(co_await impl_->mainCheckConnectStatus());
    }
    QCoro::Task<CoreResult<bool>> mainStartService() override { co_return toCoreResult(co_await impl_->mainStartService()); }
    QCoro::Task<CoreResult<std::string>> cmGetConfig() override { co_return toCoreResult(co_await impl_->cmGetConfig()); }
    QCoro::Task<CoreResult<bool>> mainSetInputSource(std::string sessionId, std::string value) override {
        QUuid id = uuidOf(sessionId);
        co_return toCoreResult(co_await impl_->mainSetInputSource(id, value));
    }
    QCoro::Task<CoreResult<bool>> mainCheckSuperUserPermission() override {
        co_return toCoreResult(co_await impl_->mainCheckSuperUserPermission());
    }
    QCoro::Task<CoreResult<bool>> mainChangeTheme(std::string dark) override {
        co_return toCoreResult(co_await impl_->mainChangeTheme(dark));
    }
    QCoro::Task<CoreResult<bool>> mainGetSoftwareUpdateUrl() override {
        co_return toCoreResult(co_await impl_->mainGetSoftwareUpdateUrl());
    }

    CoreResult<bool> startGlobalEventStream(std::string appType, std::function<void(std::string)> onItem,
                                            std::function<void(std::optional<std::string>)> onEnd) override {
        stream_ = impl_->startGlobalEventStream(appType);
        stream_.listen([onItem = std::move(onItem)](std::string&& text) { onItem(std::move(text)); },
                       [onEnd = std::move(onEnd)](std::optional<bridge::CallError> error) {
                           if (onEnd) onEnd(error ? std::optional<std::string>(error->to_string()) : std::nullopt);
                       });
        return true;
    }

private:
    std::unique_ptr<bridge::BridgeHost> host_;
    std::unique_ptr<bridge::KestrovaImpl> impl_;
    bridge::BridgeStream<std::string> stream_;
};

}  // namespace

CoreResult<std::unique_ptr<FrameCore>> makeBridgeFrameCore(const SymbolLookup& lookup) {
    auto host = std::make_unique<bridge::BridgeHost>();
    bridge::SymbolLookup bridgeLookup = [lookup](const char* name) -> std::expected<void*, std::string> {
        void* symbol = lookup ? lookup(name) : nullptr;
        if (!symbol) return std::unexpected(std::string("Failed to lookup symbol '") + name + "'");
        return symbol;
    };
    auto impl = bridge::KestrovaImpl::create(*host, std::move(bridgeLookup));
    if (!impl) return std::unexpected(impl.error());
    return std::unique_ptr<FrameCore>(std::make_unique<BridgeFrameCore>(std::move(host), std::move(*impl)));
}

bridge::KestrovaImpl* bridgeOf(FrameCore* core) {
    auto* bridged = dynamic_cast<BridgeFrameCore*>(core);
    return bridged ? bridged->impl() : nullptr;
}

}  // namespace app
