#include "models/cm_core.h"

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "common/option_helpers.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

using bridge::KestrovaImpl;

// Looks the bridge object up at every call: the models are built before the
// environment set-up binds the core.
class BridgeCmCore final : public CmCore {
public:
    explicit BridgeCmCore(EngineContext& context) : context_(context) {}

    CoreResult<bool> cmCanElevate() override { return bridgeCall<&KestrovaImpl::cmCanElevate>(context_.core()); }
    // The calls the window frame has go through its core (tests hand a fake one).
    CoreResult<std::string> mainGetLocalOption(const std::string& key) override {
        FrameCore* core = context_.core();
        if (!core) return std::unexpected(kCoreNotBound);
        return core->mainGetLocalOption(key);
    }
    CoreResult<std::string> mainGetBuildinOption(const std::string& key) override {
        FrameCore* core = context_.core();
        if (!core) return std::unexpected(kCoreNotBound);
        return core->mainGetBuildinOption(key);
    }
    CoreResult<std::string> mainSupportedPrivacyModeImpls() override {
        return bridgeCall<&KestrovaImpl::mainSupportedPrivacyModeImpls>(context_.core());
    }
    CoreResult<bool> mainAudioSupportLoopback() override {
        return bridgeCall<&KestrovaImpl::mainAudioSupportLoopback>(context_.core());
    }
    CoreResult<std::string> getLocalUiOption(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::getLocalUiOption>(context_.core(), key);
    }
    CoreResult<bool> isCustomClient() override {
        if (!context_.core()) return std::unexpected(kCoreNotBound);
        return context_.options().isCustomClient();
    }

    QCoro::Task<CoreResult<bool>> optionSynced() override {
        return bridgeCall<&KestrovaImpl::optionSynced>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetConnectStatus() override {
        return bridgeCall<&KestrovaImpl::mainGetConnectStatus>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetTemporaryPassword() override {
        return bridgeCall<&KestrovaImpl::mainGetTemporaryPassword>(context_.core());
    }
    QCoro::Task<Done> mainUpdateTemporaryPassword() override {
        return bridgeCall<&KestrovaImpl::mainUpdateTemporaryPassword>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override {
        FrameCore* core = context_.core();
        if (!core) co_return std::unexpected(kCoreNotBound);
        co_return co_await core->mainGetOption(std::move(key));
    }
    QCoro::Task<Done> mainSetOption(std::string key, std::string value) override {
        FrameCore* core = context_.core();
        if (!core) co_return std::unexpected(kCoreNotBound);
        co_return co_await core->mainSetOption(std::move(key), std::move(value));
    }
    QCoro::Task<Done> mainStartService() override {
        FrameCore* core = context_.core();
        if (!core) co_return std::unexpected(kCoreNotBound);
        co_return co_await core->mainStartService();
    }
    QCoro::Task<CoreResult<std::string>> mainGetMyId() override {
        return bridgeCall<&KestrovaImpl::mainGetMyId>(context_.core());
    }

    QCoro::Task<CoreResult<std::optional<std::string>>> cmCheckClientsLength(std::uint64_t length) override {
        return bridgeCall<&KestrovaImpl::cmCheckClientsLength>(context_.core(), static_cast<uintptr_t>(length));
    }
    QCoro::Task<CoreResult<std::string>> cmGetClientsState() override {
        return bridgeCall<&KestrovaImpl::cmGetClientsState>(context_.core());
    }
    QCoro::Task<CoreResult<std::uint64_t>> cmGetClientsLength() override {
        return bridgeCall<&KestrovaImpl::cmGetClientsLength>(context_.core());
    }
    QCoro::Task<Done> cmLoginRes(std::int32_t connId, bool res) override {
        return bridgeCall<&KestrovaImpl::cmLoginRes>(context_.core(), connId, res);
    }
    QCoro::Task<Done> cmCloseConnection(std::int32_t connId) override {
        return bridgeCall<&KestrovaImpl::cmCloseConnection>(context_.core(), connId);
    }
    QCoro::Task<Done> cmRemoveDisconnectedConnection(std::int32_t connId) override {
        return bridgeCall<&KestrovaImpl::cmRemoveDisconnectedConnection>(context_.core(), connId);
    }
    QCoro::Task<Done> cmSwitchPermission(std::int32_t connId, std::string name, bool enabled) override {
        return bridgeCall<&KestrovaImpl::cmSwitchPermission>(context_.core(), connId, name, enabled);
    }
    QCoro::Task<Done> cmElevatePortable(std::int32_t connId) override {
        return bridgeCall<&KestrovaImpl::cmElevatePortable>(context_.core(), connId);
    }
    QCoro::Task<Done> cmSwitchBack(std::int32_t connId) override {
        return bridgeCall<&KestrovaImpl::cmSwitchBack>(context_.core(), connId);
    }
    QCoro::Task<Done> cmHandleIncomingVoiceCall(std::int32_t id, bool accept) override {
        return bridgeCall<&KestrovaImpl::cmHandleIncomingVoiceCall>(context_.core(), id, accept);
    }
    QCoro::Task<Done> cmCloseVoiceCall(std::int32_t id) override {
        return bridgeCall<&KestrovaImpl::cmCloseVoiceCall>(context_.core(), id);
    }
    QCoro::Task<Done> cmSendChat(std::int32_t connId, std::string msg) override {
        return bridgeCall<&KestrovaImpl::cmSendChat>(context_.core(), connId, msg);
    }
    QCoro::Task<Done> cmCheckClickTime(std::int32_t connId) override {
        return bridgeCall<&KestrovaImpl::cmCheckClickTime>(context_.core(), connId);
    }
    QCoro::Task<CoreResult<double>> cmGetClickTime() override {
        return bridgeCall<&KestrovaImpl::cmGetClickTime>(context_.core());
    }

    QCoro::Task<Done> sessionSendChat(std::string sessionId, std::string text) override {
        return bridgeCall<&KestrovaImpl::sessionSendChat>(context_.core(), QUuid(QString::fromStdString(sessionId)),
                                                           text);
    }
    QCoro::Task<Done> setLocalUiOption(std::string key, std::string value) override {
        return bridgeCall<&KestrovaImpl::setLocalUiOption>(context_.core(), key, value);
    }
    QCoro::Task<CoreResult<std::vector<std::string>>> mainGetSoundInputs() override {
        return bridgeCall<&KestrovaImpl::mainGetSoundInputs>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> getVoiceCallInputDevice(bool isCm) override {
        return bridgeCall<&KestrovaImpl::getVoiceCallInputDevice>(context_.core(), isCm);
    }
    QCoro::Task<Done> setVoiceCallInputDevice(bool isCm, std::string device) override {
        return bridgeCall<&KestrovaImpl::setVoiceCallInputDevice>(context_.core(), isCm, device);
    }

private:
    EngineContext& context_;
};

}  // namespace

CmCore& cmCore(EngineContext& context) {
    return engineAdapter<CmCore, BridgeCmCore>(context, context);
}

}  // namespace app
