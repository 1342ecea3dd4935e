#include "common/session_dialog_core.h"

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

const std::string kNotBound = "The native core is not bound.";

QUuid uuidOf(const std::string& text) { return QUuid::fromString(QString::fromStdString(text)); }

// Looks the engine's bridge object up at every call, as BridgeDialogCore does.
class BridgeSessionDialogCore final : public SessionDialogCore {
public:
    explicit BridgeSessionDialogCore(EngineContext& context) : context_(context) {}

#define KESTROVA_IMPL_OR_FAIL                                \
    auto* impl = bridgeOf(context_.core());                   \
    if (!impl) co_return std::unexpected(kNotBound)
#define KESTROVA_IMPL_OR_FAIL_SYNC                           \
    auto* impl = bridgeOf(context_.core());                   \
    if (!impl) return std::unexpected(kNotBound)

    QCoro::Task<CoreResult<std::optional<bool>>> sessionGetRemember(std::string sid) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionGetRemember(uuidOf(sid)));
    }
    QCoro::Task<Done> sessionLogin(std::string sid, std::string osUsername, std::string osPassword, std::string password,
                                   bool remember) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionLogin(uuidOf(sid), osUsername, osPassword, password, remember));
    }
    QCoro::Task<Done> sessionSend2Fa(std::string sid, std::string code, bool trust) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionSend2Fa(uuidOf(sid), code, trust));
    }
    CoreResult<bool> sessionGetEnableTrustedDevices(const std::string& sid) override {
        KESTROVA_IMPL_OR_FAIL_SYNC;
        return toCoreResult(impl->sessionGetEnableTrustedDevices(uuidOf(sid)));
    }
    QCoro::Task<Done> sessionSendSelectedSessionId(std::string sid, std::string selected) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionSendSelectedSessionId(uuidOf(sid), selected));
    }
    QCoro::Task<Done> sessionElevateDirect(std::string sid) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionElevateDirect(uuidOf(sid)));
    }
    QCoro::Task<Done> sessionElevateWithLogon(std::string sid, std::string username, std::string password) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionElevateWithLogon(uuidOf(sid), username, password));
    }
    QCoro::Task<Done> sessionRestartRemoteDevice(std::string sid) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionRestartRemoteDevice(uuidOf(sid)));
    }
    QCoro::Task<Done> sessionSwitchSides(std::string sid) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionSwitchSides(uuidOf(sid)));
    }
    QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetOption(std::string sid, std::string key) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionGetOption(uuidOf(sid), key));
    }
    QCoro::Task<Done> sessionPeerOption(std::string sid, std::string name, std::string value) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionPeerOption(uuidOf(sid), name, value));
    }
    QCoro::Task<Done> sessionInputOsPassword(std::string sid, std::string value) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionInputOsPassword(uuidOf(sid), value));
    }
    QCoro::Task<CoreResult<std::optional<std::vector<int>>>> sessionGetCustomImageQuality(std::string sid) override {
        KESTROVA_IMPL_OR_FAIL;
        auto r = co_await impl->sessionGetCustomImageQuality(uuidOf(sid));
        if (!r) co_return std::unexpected(r.error().to_string());
        std::optional<std::vector<int>> out;
        if (*r) out = std::vector<int>((*r)->begin(), (*r)->end());
        co_return out;
    }
    QCoro::Task<Done> sessionSetCustomImageQuality(std::string sid, int value) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionSetCustomImageQuality(uuidOf(sid), value));
    }
    QCoro::Task<Done> sessionSetCustomFps(std::string sid, int fps) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionSetCustomFps(uuidOf(sid), fps));
    }
    QCoro::Task<CoreResult<std::optional<int>>> sessionGetTrackpadSpeed(std::string sid) override {
        KESTROVA_IMPL_OR_FAIL;
        auto r = co_await impl->sessionGetTrackpadSpeed(uuidOf(sid));
        if (!r) co_return std::unexpected(r.error().to_string());
        std::optional<int> out;
        if (*r) out = static_cast<int>(**r);
        co_return out;
    }
    QCoro::Task<Done> sessionSetTrackpadSpeed(std::string sid, int value) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionSetTrackpadSpeed(uuidOf(sid), value));
    }
    QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->mainIsUsingPublicServer());
    }
    QCoro::Task<Done> sessionPrinterResponse(std::string sid, int id, std::string path, std::string printerName) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionPrinterResponse(uuidOf(sid), id, path, printerName));
    }
    QCoro::Task<Done> sessionSendNote(std::string sid, std::string note) override {
        KESTROVA_IMPL_OR_FAIL;
        co_return toCoreResult(co_await impl->sessionSendNote(uuidOf(sid), note));
    }
    CoreResult<std::string> sessionGetLastAuditNote(const std::string& sid) override {
        KESTROVA_IMPL_OR_FAIL_SYNC;
        return toCoreResult(impl->sessionGetLastAuditNote(uuidOf(sid)));
    }
    CoreResult<std::string> sessionGetAuditGuid(const std::string& sid) override {
        KESTROVA_IMPL_OR_FAIL_SYNC;
        return toCoreResult(impl->sessionGetAuditGuid(uuidOf(sid)));
    }
    CoreResult<std::string> sessionGetAuditServerSync(const std::string& sid, const std::string& typ) override {
        KESTROVA_IMPL_OR_FAIL_SYNC;
        return toCoreResult(impl->sessionGetAuditServerSync(uuidOf(sid), typ));
    }
    CoreResult<bool> willSessionCloseCloseSession(const std::string& sid) override {
        KESTROVA_IMPL_OR_FAIL_SYNC;
        return toCoreResult(impl->willSessionCloseCloseSession(uuidOf(sid)));
    }

#undef KESTROVA_IMPL_OR_FAIL
#undef KESTROVA_IMPL_OR_FAIL_SYNC

private:
    EngineContext& context_;
};

}  // namespace

SessionDialogCore& sessionDialogCore(EngineContext& context) {
    if (auto found = context.registry().find<SessionDialogCore>()) return *found;
    auto made = std::make_shared<BridgeSessionDialogCore>(context);
    context.registry().put<SessionDialogCore>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

}  // namespace app
