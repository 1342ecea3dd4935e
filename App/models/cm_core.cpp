#include "models/cm_core.h"

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "common/option_helpers.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

const std::string kNotBound = "The native core is not bound.";

// Looks the bridge object up at every call: the models are built before the
// environment set-up binds the core.
#define SYNC_CALL(call)                                   \
    auto* impl = bridgeOf(context_.core());               \
    if (!impl) return std::unexpected(kNotBound);         \
    return toCoreResult(impl->call)
#define ASYNC_CALL(call)                                  \
    auto* impl = bridgeOf(context_.core());               \
    if (!impl) co_return std::unexpected(kNotBound);      \
    co_return toCoreResult(co_await impl->call)

class BridgeCmCore final : public CmCore {
public:
    explicit BridgeCmCore(EngineContext& context) : context_(context) {}

    CoreResult<bool> cmCanElevate() override { SYNC_CALL(cmCanElevate()); }
    // The calls the window frame has go through its core (tests hand a fake one).
    CoreResult<std::string> mainGetLocalOption(const std::string& key) override {
        FrameCore* core = context_.core();
        if (!core) return std::unexpected(kNotBound);
        return core->mainGetLocalOption(key);
    }
    CoreResult<std::string> mainGetBuildinOption(const std::string& key) override {
        FrameCore* core = context_.core();
        if (!core) return std::unexpected(kNotBound);
        return core->mainGetBuildinOption(key);
    }
    CoreResult<std::string> mainSupportedPrivacyModeImpls() override { SYNC_CALL(mainSupportedPrivacyModeImpls()); }
    CoreResult<bool> mainAudioSupportLoopback() override { SYNC_CALL(mainAudioSupportLoopback()); }
    CoreResult<std::string> getLocalUiOption(const std::string& key) override { SYNC_CALL(getLocalUiOption(key)); }
    CoreResult<bool> isCustomClient() override {
        if (!context_.core()) return std::unexpected(kNotBound);
        return context_.options().isCustomClient();
    }

    QCoro::Task<CoreResult<bool>> optionSynced() override { ASYNC_CALL(optionSynced()); }
    QCoro::Task<CoreResult<std::string>> mainGetConnectStatus() override { ASYNC_CALL(mainGetConnectStatus()); }
    QCoro::Task<CoreResult<std::string>> mainGetTemporaryPassword() override { ASYNC_CALL(mainGetTemporaryPassword()); }
    QCoro::Task<Done> mainUpdateTemporaryPassword() override { ASYNC_CALL(mainUpdateTemporaryPassword()); }
    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override {
        FrameCore* core = context_.core();
        if (!core) co_return std::unexpected(kNotBound);
        co_return co_await core->mainGetOption(std::move(key));
    }
    QCoro::Task<Done> mainSetOption(std::string key, std::string value) override {
        FrameCore* core = context_.core();
        if (!core) co_return std::unexpected(kNotBound);
        co_return co_await core->mainSetOption(std::move(key), std::move(value));
    }
    QCoro::Task<Done> mainStartService() override {
        FrameCore* core = context_.core();
        if (!core) co_return std::unexpected(kNotBound);
        co_return co_await core->mainStartService();
    }
    QCoro::Task<CoreResult<std::string>> mainGetMyId() override { ASYNC_CALL(mainGetMyId()); }

    QCoro::Task<CoreResult<std::optional<std::string>>> cmCheckClientsLength(std::uint64_t length) override {
        ASYNC_CALL(cmCheckClientsLength(static_cast<uintptr_t>(length)));
    }
    QCoro::Task<CoreResult<std::string>> cmGetClientsState() override { ASYNC_CALL(cmGetClientsState()); }
    QCoro::Task<CoreResult<std::uint64_t>> cmGetClientsLength() override { ASYNC_CALL(cmGetClientsLength()); }
    QCoro::Task<Done> cmLoginRes(std::int32_t connId, bool res) override { ASYNC_CALL(cmLoginRes(connId, res)); }
    QCoro::Task<Done> cmCloseConnection(std::int32_t connId) override { ASYNC_CALL(cmCloseConnection(connId)); }
    QCoro::Task<Done> cmRemoveDisconnectedConnection(std::int32_t connId) override {
        ASYNC_CALL(cmRemoveDisconnectedConnection(connId));
    }
    QCoro::Task<Done> cmSwitchPermission(std::int32_t connId, std::string name, bool enabled) override {
        ASYNC_CALL(cmSwitchPermission(connId, name, enabled));
    }
    QCoro::Task<Done> cmElevatePortable(std::int32_t connId) override { ASYNC_CALL(cmElevatePortable(connId)); }
    QCoro::Task<Done> cmSwitchBack(std::int32_t connId) override { ASYNC_CALL(cmSwitchBack(connId)); }
    QCoro::Task<Done> cmHandleIncomingVoiceCall(std::int32_t id, bool accept) override {
        ASYNC_CALL(cmHandleIncomingVoiceCall(id, accept));
    }
    QCoro::Task<Done> cmCloseVoiceCall(std::int32_t id) override { ASYNC_CALL(cmCloseVoiceCall(id)); }
    QCoro::Task<Done> cmSendChat(std::int32_t connId, std::string msg) override { ASYNC_CALL(cmSendChat(connId, msg)); }
    QCoro::Task<Done> cmCheckClickTime(std::int32_t connId) override { ASYNC_CALL(cmCheckClickTime(connId)); }
    QCoro::Task<CoreResult<double>> cmGetClickTime() override { ASYNC_CALL(cmGetClickTime()); }

    QCoro::Task<Done> sessionSendChat(std::string sessionId, std::string text) override {
        const QUuid uuid(QString::fromStdString(sessionId));
        ASYNC_CALL(sessionSendChat(uuid, text));
    }
    QCoro::Task<Done> setLocalUiOption(std::string key, std::string value) override {
        ASYNC_CALL(setLocalUiOption(key, value));
    }
    QCoro::Task<CoreResult<std::vector<std::string>>> mainGetSoundInputs() override { ASYNC_CALL(mainGetSoundInputs()); }
    QCoro::Task<CoreResult<std::string>> getVoiceCallInputDevice(bool isCm) override {
        ASYNC_CALL(getVoiceCallInputDevice(isCm));
    }
    QCoro::Task<Done> setVoiceCallInputDevice(bool isCm, std::string device) override {
        ASYNC_CALL(setVoiceCallInputDevice(isCm, device));
    }

private:
    EngineContext& context_;
};

#undef SYNC_CALL
#undef ASYNC_CALL

}  // namespace

CmCore& cmCore(EngineContext& context) {
    if (auto found = context.registry().find<CmCore>()) return *found;
    auto made = std::make_shared<BridgeCmCore>(context);
    context.registry().put<CmCore>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

}  // namespace app
