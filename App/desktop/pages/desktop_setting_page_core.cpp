#include "desktop/pages/desktop_setting_page_core.h"

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

const std::string kNotBound = "The native core is not bound.";

// Looks the bridge object up at every call: a page may outlive a rebind.
class BridgeSettingsCore final : public SettingsCore {
public:
    explicit BridgeSettingsCore(EngineContext& context) : context_(context) {}

#define KESTROVA_ASYNC(call)                         \
    auto* impl = bridgeOf(context_.core());          \
    if (!impl) co_return std::unexpected(kNotBound); \
    co_return toCoreResult(co_await impl->call);
#define KESTROVA_SYNC(call)                       \
    auto* impl = bridgeOf(context_.core());       \
    if (!impl) return std::unexpected(kNotBound); \
    return toCoreResult(impl->call);

    CoreResult<bool> isCustomClient() override { KESTROVA_SYNC(isCustomClient()) }
    CoreResult<bool> isIncomingOnly() override { KESTROVA_SYNC(isIncomingOnly()) }
    CoreResult<bool> isOutgoingOnly() override { KESTROVA_SYNC(isOutgoingOnly()) }
    CoreResult<bool> isDisableSettings() override { KESTROVA_SYNC(isDisableSettings()) }
    CoreResult<bool> isDisableAccount() override { KESTROVA_SYNC(isDisableAccount()) }
    CoreResult<bool> mainIsInstalled() override { KESTROVA_SYNC(mainIsInstalled()) }
    CoreResult<std::string> mainGetBuildinOption(const std::string& key) override {
        KESTROVA_SYNC(mainGetBuildinOption(key))
    }
    CoreResult<bool> mainIsOptionFixed(const std::string& key) override { KESTROVA_SYNC(mainIsOptionFixed(key)) }
    CoreResult<std::string> mainSupportedPrivacyModeImpls() override { KESTROVA_SYNC(mainSupportedPrivacyModeImpls()) }
    CoreResult<std::string> mainGetOptionSync(const std::string& key) override { KESTROVA_SYNC(mainGetOptionSync(key)) }
    QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) override {
        KESTROVA_ASYNC(mainSetOption(key, value))
    }
    CoreResult<std::string> mainGetLocalOption(const std::string& key) override { KESTROVA_SYNC(mainGetLocalOption(key)) }
    QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) override {
        KESTROVA_ASYNC(mainSetLocalOption(key, value))
    }
    CoreResult<std::string> mainGetUnlockPin() override { KESTROVA_SYNC(mainGetUnlockPin()) }
    CoreResult<bool> mainHasValid2faSync() override { KESTROVA_SYNC(mainHasValid2FaSync()) }
    CoreResult<bool> mainHasValidBotSync() override { KESTROVA_SYNC(mainHasValidBotSync()) }
    QCoro::Task<CoreResult<std::string>> mainGetCommon(std::string key) override { KESTROVA_ASYNC(mainGetCommon(key)) }
    QCoro::Task<CoreResult<bool>> mainSetPermanentPasswordWithResult(std::string password) override {
        KESTROVA_ASYNC(mainSetPermanentPasswordWithResult(password))
    }
    CoreResult<std::uint64_t> mainMaxEncryptLen() override { KESTROVA_SYNC(mainMaxEncryptLen()) }
    QCoro::Task<CoreResult<std::vector<std::string>>> mainGetSocks() override { KESTROVA_ASYNC(mainGetSocks()) }
    QCoro::Task<CoreResult<bool>> mainSetSocks(std::string proxy, std::string username, std::string password) override {
        KESTROVA_ASYNC(mainSetSocks(proxy, username, password))
    }
    QCoro::Task<CoreResult<std::string>> mainTestIfValidServer(std::string server, bool testWithProxy) override {
        KESTROVA_ASYNC(mainTestIfValidServer(server, testWithProxy))
    }
    QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() override { KESTROVA_ASYNC(mainIsUsingPublicServer()) }
    QCoro::Task<CoreResult<std::string>> mainGetLicense() override { KESTROVA_ASYNC(mainGetLicense()) }
    QCoro::Task<CoreResult<std::string>> mainGetVersion() override { KESTROVA_ASYNC(mainGetVersion()) }
    QCoro::Task<CoreResult<std::string>> mainGetBuildDate() override { KESTROVA_ASYNC(mainGetBuildDate()) }
    QCoro::Task<CoreResult<std::string>> mainGetFingerprint() override { KESTROVA_ASYNC(mainGetFingerprint()) }
    QCoro::Task<CoreResult<std::string>> mainGetMyId() override { KESTROVA_ASYNC(mainGetMyId()) }
    CoreResult<std::string> mainResolveAvatarUrl(const std::string& avatar) override {
        KESTROVA_SYNC(mainResolveAvatarUrl(avatar))
    }
    QCoro::Task<CoreResult<bool>> mainCheckSuperUserPermission() override {
        KESTROVA_ASYNC(mainCheckSuperUserPermission())
    }

#undef KESTROVA_ASYNC
#undef KESTROVA_SYNC

private:
    EngineContext& context_;
};

}  // namespace

SettingsCore& settingsCore(EngineContext& context) {
    if (auto found = context.registry().find<SettingsCore>()) return *found;
    auto made = std::make_shared<BridgeSettingsCore>(context);
    context.registry().put<SettingsCore>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

}  // namespace app
