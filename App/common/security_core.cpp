#include "common/security_core.h"

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

using bridge::KestrovaImpl;

// Looks the bridge object up at every call: a dialog may outlive a rebind.
class BridgeSecurityCore final : public SecurityCore {
public:
    explicit BridgeSecurityCore(EngineContext& context) : context_(context) {}

    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override {
        return bridgeCall<&KestrovaImpl::mainGetOption>(context_.core(), key);
    }
    CoreResult<std::string> mainGetOptionSync(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainGetOptionSync>(context_.core(), key);
    }
    QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) override {
        return bridgeCall<&KestrovaImpl::mainSetOption>(context_.core(), key, value);
    }
    QCoro::Task<CoreResult<bool>> mainChangeId(std::string newId) override {
        return bridgeCall<&KestrovaImpl::mainChangeId>(context_.core(), newId);
    }
    QCoro::Task<CoreResult<std::string>> mainGetAsyncStatus() override {
        return bridgeCall<&KestrovaImpl::mainGetAsyncStatus>(context_.core());
    }
    CoreResult<std::string> mainSetUnlockPin(const std::string& pin) override {
        return bridgeCall<&KestrovaImpl::mainSetUnlockPin>(context_.core(), pin);
    }
    CoreResult<std::uint64_t> mainMaxEncryptLen() override {
        return bridgeCall<&KestrovaImpl::mainMaxEncryptLen>(context_.core());
    }
    CoreResult<bool> mainHasValid2faSync() override {
        return bridgeCall<&KestrovaImpl::mainHasValid2FaSync>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGenerate2fa() override {
        return bridgeCall<&KestrovaImpl::mainGenerate2Fa>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainVerify2fa(std::string code) override {
        return bridgeCall<&KestrovaImpl::mainVerify2Fa>(context_.core(), code);
    }
    CoreResult<bool> mainHasValidBotSync() override {
        return bridgeCall<&KestrovaImpl::mainHasValidBotSync>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainVerifyBot(std::string token) override {
        return bridgeCall<&KestrovaImpl::mainVerifyBot>(context_.core(), token);
    }
    QCoro::Task<CoreResult<std::string>> mainGetTrustedDevices() override {
        return bridgeCall<&KestrovaImpl::mainGetTrustedDevices>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainRenewTrustedDevices(std::string json) override {
        return bridgeCall<&KestrovaImpl::mainRenewTrustedDevices>(context_.core(), json);
    }
    QCoro::Task<CoreResult<bool>> mainRemoveTrustedDevices(std::string json) override {
        return bridgeCall<&KestrovaImpl::mainRemoveTrustedDevices>(context_.core(), json);
    }
    QCoro::Task<CoreResult<bool>> mainClearTrustedDevices() override {
        return bridgeCall<&KestrovaImpl::mainClearTrustedDevices>(context_.core());
    }

private:
    EngineContext& context_;
};

}  // namespace

SecurityCore& securityCore(EngineContext& context) {
    return engineAdapter<SecurityCore, BridgeSecurityCore>(context, context);
}

}  // namespace app
