#include "common/session_dialog_core.h"

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

using bridge::KestrovaImpl;

QUuid uuidOf(const std::string& text) { return QUuid::fromString(QString::fromStdString(text)); }

// Looks the engine's bridge object up at every call, as BridgeDialogCore does.
class BridgeSessionDialogCore final : public SessionDialogCore {
public:
    explicit BridgeSessionDialogCore(EngineContext& context) : context_(context) {}

    QCoro::Task<CoreResult<std::optional<bool>>> sessionGetRemember(std::string sid) override {
        return bridgeCall<&KestrovaImpl::sessionGetRemember>(context_.core(), uuidOf(sid));
    }
    QCoro::Task<Done> sessionLogin(std::string sid, std::string osUsername, std::string osPassword, std::string password,
                                   bool remember) override {
        return bridgeCall<&KestrovaImpl::sessionLogin>(context_.core(), uuidOf(sid), osUsername, osPassword,
            password, remember);
    }
    QCoro::Task<Done> sessionSend2Fa(std::string sid, std::string code, bool trust) override {
        return bridgeCall<&KestrovaImpl::sessionSend2Fa>(context_.core(), uuidOf(sid), code, trust);
    }
    CoreResult<bool> sessionGetEnableTrustedDevices(const std::string& sid) override {
        return bridgeCall<&KestrovaImpl::sessionGetEnableTrustedDevices>(context_.core(), uuidOf(sid));
    }
    QCoro::Task<Done> sessionSendSelectedSessionId(std::string sid, std::string selected) override {
        return bridgeCall<&KestrovaImpl::sessionSendSelectedSessionId>(context_.core(), uuidOf(sid), selected);
    }
    QCoro::Task<Done> sessionElevateDirect(std::string sid) override {
        return bridgeCall<&KestrovaImpl::sessionElevateDirect>(context_.core(), uuidOf(sid));
    }
    QCoro::Task<Done> sessionElevateWithLogon(std::string sid, std::string username, std::string password) override {
        return bridgeCall<&KestrovaImpl::sessionElevateWithLogon>(context_.core(), uuidOf(sid), username, password);
    }
    QCoro::Task<Done> sessionRestartRemoteDevice(std::string sid) override {
        return bridgeCall<&KestrovaImpl::sessionRestartRemoteDevice>(context_.core(), uuidOf(sid));
    }
    QCoro::Task<Done> sessionSwitchSides(std::string sid) override {
        return bridgeCall<&KestrovaImpl::sessionSwitchSides>(context_.core(), uuidOf(sid));
    }
    QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetOption(std::string sid, std::string key) override {
        return bridgeCall<&KestrovaImpl::sessionGetOption>(context_.core(), uuidOf(sid), key);
    }
    QCoro::Task<Done> sessionPeerOption(std::string sid, std::string name, std::string value) override {
        return bridgeCall<&KestrovaImpl::sessionPeerOption>(context_.core(), uuidOf(sid), name, value);
    }
    QCoro::Task<Done> sessionInputOsPassword(std::string sid, std::string value) override {
        return bridgeCall<&KestrovaImpl::sessionInputOsPassword>(context_.core(), uuidOf(sid), value);
    }
    QCoro::Task<CoreResult<std::optional<std::vector<int>>>> sessionGetCustomImageQuality(std::string sid) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kCoreNotBound);
        auto r = co_await impl->sessionGetCustomImageQuality(uuidOf(sid));
        if (!r) co_return std::unexpected(r.error().to_string());
        std::optional<std::vector<int>> out;
        if (*r) out = std::vector<int>((*r)->begin(), (*r)->end());
        co_return out;
    }
    QCoro::Task<Done> sessionSetCustomImageQuality(std::string sid, int value) override {
        return bridgeCall<&KestrovaImpl::sessionSetCustomImageQuality>(context_.core(), uuidOf(sid), value);
    }
    QCoro::Task<Done> sessionSetCustomFps(std::string sid, int fps) override {
        return bridgeCall<&KestrovaImpl::sessionSetCustomFps>(context_.core(), uuidOf(sid), fps);
    }
    QCoro::Task<CoreResult<std::optional<int>>> sessionGetTrackpadSpeed(std::string sid) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kCoreNotBound);
        auto r = co_await impl->sessionGetTrackpadSpeed(uuidOf(sid));
        if (!r) co_return std::unexpected(r.error().to_string());
        std::optional<int> out;
        if (*r) out = static_cast<int>(**r);
        co_return out;
    }
    QCoro::Task<Done> sessionSetTrackpadSpeed(std::string sid, int value) override {
        return bridgeCall<&KestrovaImpl::sessionSetTrackpadSpeed>(context_.core(), uuidOf(sid), value);
    }
    QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() override {
        return bridgeCall<&KestrovaImpl::mainIsUsingPublicServer>(context_.core());
    }
    QCoro::Task<Done> sessionPrinterResponse(std::string sid, int id, std::string path, std::string printerName) override {
        return bridgeCall<&KestrovaImpl::sessionPrinterResponse>(context_.core(), uuidOf(sid), id, path, printerName);
    }
    QCoro::Task<Done> sessionSendNote(std::string sid, std::string note) override {
        return bridgeCall<&KestrovaImpl::sessionSendNote>(context_.core(), uuidOf(sid), note);
    }
    CoreResult<std::string> sessionGetLastAuditNote(const std::string& sid) override {
        return bridgeCall<&KestrovaImpl::sessionGetLastAuditNote>(context_.core(), uuidOf(sid));
    }
    CoreResult<std::string> sessionGetAuditGuid(const std::string& sid) override {
        return bridgeCall<&KestrovaImpl::sessionGetAuditGuid>(context_.core(), uuidOf(sid));
    }
    CoreResult<std::string> sessionGetAuditServerSync(const std::string& sid, const std::string& typ) override {
        return bridgeCall<&KestrovaImpl::sessionGetAuditServerSync>(context_.core(), uuidOf(sid), typ);
    }
    CoreResult<bool> willSessionCloseCloseSession(const std::string& sid) override {
        return bridgeCall<&KestrovaImpl::willSessionCloseCloseSession>(context_.core(), uuidOf(sid));
    }

private:
    EngineContext& context_;
};

}  // namespace

SessionDialogCore& sessionDialogCore(EngineContext& context) {
    return engineAdapter<SessionDialogCore, BridgeSessionDialogCore>(context, context);
}

}  // namespace app
