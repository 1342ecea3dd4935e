#include "common/security_core.h"

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

const std::string kNotBound = "The native core is not bound.";

// Looks the bridge object up at every call: a dialog may outlive a rebind.
class BridgeSecurityCore final : public SecurityCore {
public:
    explicit BridgeSecurityCore(EngineContext& context) : context_(context) {}

#define KESTROVA_ASYNC(call)                                 \
    auto* impl = bridgeOf(context_.core());                  \
    if (!impl) co_return std::unexpected(kNotBound);         \
    co_return toCoreResult(co_await impl->call);
#define KESTROVA_SYNC(call)                                  \
    auto* impl = bridgeOf(context_.core());                  \
    if (!impl) return std::unexpected(kNotBound);            \
    return toCoreResult(impl->call);

    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override { KESTROVA_ASYNC(mainGetOption(key)) }
    CoreResult<std::string> mainGetOptionSync(const std::string& key) override { KESTROVA_SYNC(mainGetOptionSync(key)) }
    QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) override {
        KESTROVA_ASYNC(mainSetOption(key, value))
    }
    QCoro::Task<CoreResult<bool>> mainChangeId(std::string newId) override { KESTROVA_ASYNC(mainChangeId(newId)) }
    QCoro::Task<CoreResult<std::string>> mainGetAsyncStatus() override { KESTROVA_ASYNC(mainGetAsyncStatus()) }
    CoreResult<std::string> mainSetUnlockPin(const std::string& pin) override { KESTROVA_SYNC(mainSetUnlockPin(pin)) }
    CoreResult<std::uint64_t> mainMaxEncryptLen() override { KESTROVA_SYNC(mainMaxEncryptLen()) }
    CoreResult<bool> mainHasValid2faSync() override { KESTROVA_SYNC(mainHasValid2FaSync()) }
    QCoro::Task<CoreResult<std::string>> mainGenerate2fa() override { KESTROVA_ASYNC(mainGenerate2Fa()) }
    QCoro::Task<CoreResult<bool>> mainVerify2fa(std::string code) override { KESTROVA_ASYNC(mainVerify2Fa(code)) }
    CoreResult<bool> mainHasValidBotSync() override { KESTROVA_SYNC(mainHasValidBotSync()) }
    QCoro::Task<CoreResult<std::string>> mainVerifyBot(std::string token) override { KESTROVA_ASYNC(mainVerifyBot(token)) }
    QCoro::Task<CoreResult<std::string>> mainGetTrustedDevices() override { KESTROVA_ASYNC(mainGetTrustedDevices()) }
    QCoro::Task<CoreResult<bool>> mainRenewTrustedDevices(std::string json) override {
        KESTROVA_ASYNC(mainRenewTrustedDevices(json))
    }
    QCoro::Task<CoreResult<bool>> mainRemoveTrustedDevices(std::string json) override {
        KESTROVA_ASYNC(mainRemoveTrustedDevices(json))
    }
    QCoro::Task<CoreResult<bool>> mainClearTrustedDevices() override { KESTROVA_ASYNC(mainClearTrustedDevices()) }

#undef KESTROVA_ASYNC
#undef KESTROVA_SYNC

private:
    EngineContext& context_;
};

}  // namespace

SecurityCore& securityCore(EngineContext& context) {
    if (auto found = context.registry().find<SecurityCore>()) return *found;
    auto made = std::make_shared<BridgeSecurityCore>(context);
    context.registry().put<SecurityCore>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

}  // namespace app
