#include "desktop/pages/desktop_setting_page_core.h"

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"
#include "models/bridge_input_core.h"
#include "models/bridge_session_core.h"
#include "models/shortcut_model.h"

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
    CoreResult<bool> mainIsInstalledDaemon(bool prompt) override { KESTROVA_SYNC(mainIsInstalledDaemon(prompt)) }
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

    QCoro::Task<CoreResult<std::string>> mainGetLangs() override { KESTROVA_ASYNC(mainGetLangs()) }
    QCoro::Task<CoreResult<bool>> mainChangeLanguage(std::string lang) override { KESTROVA_ASYNC(mainChangeLanguage(lang)) }
    CoreResult<bool> mainHasHwcodec() override { KESTROVA_SYNC(mainHasHwcodec()) }
    CoreResult<bool> mainHasVram() override { KESTROVA_SYNC(mainHasVram()) }
    QCoro::Task<CoreResult<bool>> mainCheckHwcodec() override { KESTROVA_ASYNC(mainCheckHwcodec()) }
    CoreResult<std::string> mainVideoSaveDirectory() override { KESTROVA_SYNC(mainVideoSaveDirectory()) }
    QCoro::Task<CoreResult<bool>> mainSupportRemoveWallpaper() override { KESTROVA_ASYNC(mainSupportRemoveWallpaper()) }
    QCoro::Task<CoreResult<bool>> mainTestWallpaper() override { KESTROVA_ASYNC(mainTestWallpaper()) }
    CoreResult<bool> mainGetUseTextureRender() override { KESTROVA_SYNC(mainGetUseTextureRender()) }
    QCoro::Task<CoreResult<std::string>> mainHandleWaylandScreencastRestoreToken(std::string command) override {
        KESTROVA_ASYNC(mainHandleWaylandScreencastRestoreToken(command))
    }
    QCoro::Task<CoreResult<bool>> setShortcutsEnabled(bool on) override {
        auto session = makeBridgeSessionCore(context_);
        auto input = makeBridgeInputCore(context_);
        if (!session || !input) co_return std::unexpected(kNotBound);
        co_await ShortcutModel::setEnabled(*session, *input, on);
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> setShortcutsPassThrough(bool on) override {
        auto session = makeBridgeSessionCore(context_);
        auto input = makeBridgeInputCore(context_);
        if (!session || !input) co_return std::unexpected(kNotBound);
        co_await ShortcutModel::setPassThrough(*session, *input, on);
        co_return true;
    }
    CoreResult<std::string> mainGetUserDefaultOption(const std::string& key) override {
        KESTROVA_SYNC(mainGetUserDefaultOption(key))
    }
    QCoro::Task<CoreResult<bool>> mainSetUserDefaultOption(std::string key, std::string value) override {
        KESTROVA_ASYNC(mainSetUserDefaultOption(key, value))
    }
    CoreResult<std::string> mainSupportedHwdecodings() override { KESTROVA_SYNC(mainSupportedHwdecodings()) }
    CoreResult<std::string> mainDefaultPrivacyModeImpl() override { KESTROVA_SYNC(mainDefaultPrivacyModeImpl()) }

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
