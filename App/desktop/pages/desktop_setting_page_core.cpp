/*
 * Carries the settings pages' calls to the engine's bridge object. Apart from the two shortcut
 * switches, the class just forwards: the bridge method is a template argument of bridgeCall, which
 * is given context_.core() and yields a CoreResult, either at once or through a task to await. The
 * shortcut switches run ShortcutModel over a session core and an input core made for that call.
 * Pages reach the class through settingsCore() and see the interface alone. No answer is cached
 * here, so a read that follows an awaited write asks the bridge again, as the option controls
 * expect.
 */
#include "desktop/pages/desktop_setting_page_core.h"

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"
#include "models/bridge_input_core.h"
#include "models/bridge_session_core.h"
#include "models/shortcut_model.h"

namespace app {
namespace {

using bridge::KestrovaImpl;

// Looks the bridge object up at every call: a page may outlive a rebind.
class BridgeSettingsCore final : public SettingsCore {
public:
    // Keeps a reference, not a copy: the context must live at least as long as this adapter.
    explicit BridgeSettingsCore(EngineContext& context) : context_(context) {}

    // Decides, among other things, how "off" is written: otherDefaultValue() gives "N" for a
    // custom client where it would otherwise leave the value empty.
    CoreResult<bool> isCustomClient() override { return bridgeCall<&KestrovaImpl::isCustomClient>(context_.core()); }
    CoreResult<bool> isIncomingOnly() override { return bridgeCall<&KestrovaImpl::isIncomingOnly>(context_.core()); }
    CoreResult<bool> isOutgoingOnly() override { return bridgeCall<&KestrovaImpl::isOutgoingOnly>(context_.core()); }
    CoreResult<bool> isDisableSettings() override {
        return bridgeCall<&KestrovaImpl::isDisableSettings>(context_.core());
    }
    CoreResult<bool> isDisableAccount() override {
        return bridgeCall<&KestrovaImpl::isDisableAccount>(context_.core());
    }
    CoreResult<bool> mainIsInstalled() override { return bridgeCall<&KestrovaImpl::mainIsInstalled>(context_.core()); }
    CoreResult<bool> mainIsInstalledDaemon(bool prompt) override {
        return bridgeCall<&KestrovaImpl::mainIsInstalledDaemon>(context_.core(), prompt);
    }
    // Answers text, not a truth value; Lock::check(), for one, compares it with "Y".
    CoreResult<std::string> mainGetBuildinOption(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainGetBuildinOption>(context_.core(), key);
    }
    // Controls ask this to decide whether the user may change a key: OptionCheckBox and the
    // Display page grey out one that is fixed.
    CoreResult<bool> mainIsOptionFixed(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainIsOptionFixed>(context_.core(), key);
    }
    // The text is JSON, an array of [key, label] pairs, which privacyModeImpls() takes apart.
    CoreResult<std::string> mainSupportedPrivacyModeImpls() override {
        return bridgeCall<&KestrovaImpl::mainSupportedPrivacyModeImpls>(context_.core());
    }
    // Synchronous, so a control can call it while it refreshes itself; the matching write,
    // mainSetOption(), has to be awaited.
    CoreResult<std::string> mainGetOptionSync(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainGetOptionSync>(context_.core(), key);
    }
    // This is no coroutine: it passes on the task that bridgeCall makes. key and value end when
    // this method returns, so the task must hold its own copies of them. The same goes for the
    // other forwarding writes.
    QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) override {
        return bridgeCall<&KestrovaImpl::mainSetOption>(context_.core(), key, value);
    }
    // A store apart from the one behind mainGetOptionSync(): the same key must be read and written
    // through the same pair of calls, or a control shows a value it did not write.
    CoreResult<std::string> mainGetLocalOption(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainGetLocalOption>(context_.core(), key);
    }
    QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) override {
        return bridgeCall<&KestrovaImpl::mainSetLocalOption>(context_.core(), key, value);
    }
    // Lock::check() takes an empty answer to mean that no PIN is set.
    CoreResult<std::string> mainGetUnlockPin() override {
        return bridgeCall<&KestrovaImpl::mainGetUnlockPin>(context_.core());
    }
    // The bridge spells this name with a capital F.
    CoreResult<bool> mainHasValid2faSync() override {
        return bridgeCall<&KestrovaImpl::mainHasValid2FaSync>(context_.core());
    }
    CoreResult<bool> mainHasValidBotSync() override {
        return bridgeCall<&KestrovaImpl::mainHasValidBotSync>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetCommon(std::string key) override {
        return bridgeCall<&KestrovaImpl::mainGetCommon>(context_.core(), key);
    }
    QCoro::Task<CoreResult<bool>> mainSetPermanentPasswordWithResult(std::string password) override {
        return bridgeCall<&KestrovaImpl::mainSetPermanentPasswordWithResult>(context_.core(), password);
    }
    CoreResult<std::uint64_t> mainMaxEncryptLen() override {
        return bridgeCall<&KestrovaImpl::mainMaxEncryptLen>(context_.core());
    }
    QCoro::Task<CoreResult<std::vector<std::string>>> mainGetSocks() override {
        return bridgeCall<&KestrovaImpl::mainGetSocks>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainSetSocks(std::string proxy, std::string username, std::string password) override {
        return bridgeCall<&KestrovaImpl::mainSetSocks>(context_.core(), proxy, username, password);
    }
    QCoro::Task<CoreResult<std::string>> mainTestIfValidServer(std::string server, bool testWithProxy) override {
        return bridgeCall<&KestrovaImpl::mainTestIfValidServer>(context_.core(), server, testWithProxy);
    }
    QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() override {
        return bridgeCall<&KestrovaImpl::mainIsUsingPublicServer>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetLicense() override {
        return bridgeCall<&KestrovaImpl::mainGetLicense>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetVersion() override {
        return bridgeCall<&KestrovaImpl::mainGetVersion>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetBuildDate() override {
        return bridgeCall<&KestrovaImpl::mainGetBuildDate>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetFingerprint() override {
        return bridgeCall<&KestrovaImpl::mainGetFingerprint>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetMyId() override {
        return bridgeCall<&KestrovaImpl::mainGetMyId>(context_.core());
    }
    CoreResult<std::string> mainResolveAvatarUrl(const std::string& avatar) override {
        return bridgeCall<&KestrovaImpl::mainResolveAvatarUrl>(context_.core(), avatar);
    }
    // Lock::check() awaits this when no PIN applies, and an answer of true unlocks the page.
    QCoro::Task<CoreResult<bool>> mainCheckSuperUserPermission() override {
        return bridgeCall<&KestrovaImpl::mainCheckSuperUserPermission>(context_.core());
    }

    QCoro::Task<CoreResult<std::string>> mainGetLangs() override {
        return bridgeCall<&KestrovaImpl::mainGetLangs>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainChangeLanguage(std::string lang) override {
        return bridgeCall<&KestrovaImpl::mainChangeLanguage>(context_.core(), lang);
    }
    CoreResult<bool> mainHasHwcodec() override { return bridgeCall<&KestrovaImpl::mainHasHwcodec>(context_.core()); }
    CoreResult<bool> mainHasVram() override { return bridgeCall<&KestrovaImpl::mainHasVram>(context_.core()); }
    QCoro::Task<CoreResult<bool>> mainCheckHwcodec() override {
        return bridgeCall<&KestrovaImpl::mainCheckHwcodec>(context_.core());
    }
    CoreResult<std::string> mainVideoSaveDirectory() override {
        return bridgeCall<&KestrovaImpl::mainVideoSaveDirectory>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainSupportRemoveWallpaper() override {
        return bridgeCall<&KestrovaImpl::mainSupportRemoveWallpaper>(context_.core());
    }
    QCoro::Task<CoreResult<bool>> mainTestWallpaper() override {
        return bridgeCall<&KestrovaImpl::mainTestWallpaper>(context_.core());
    }
    CoreResult<bool> mainGetUseTextureRender() override {
        return bridgeCall<&KestrovaImpl::mainGetUseTextureRender>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainHandleWaylandScreencastRestoreToken(std::string command) override {
        return bridgeCall<&KestrovaImpl::mainHandleWaylandScreencastRestoreToken>(context_.core(), command);
    }
    // A coroutine, unlike the forwarding methods, because ShortcutModel works on references to
    // session and input: both have to stay in this frame until the await is over.
    QCoro::Task<CoreResult<bool>> setShortcutsEnabled(bool on) override {
        auto session = makeBridgeSessionCore(context_);
        auto input = makeBridgeInputCore(context_);
        // Without a bound core there is nothing to switch, and the caller gets the reason as an
        // ordinary error result.
        if (!session || !input) co_return std::unexpected(kCoreNotBound);
        co_await ShortcutModel::setEnabled(*session, *input, on);
        // Says that the switch was carried out, not which way it went: turning shortcuts off
        // answers true as well.
        co_return true;
    }
    // Same course as setShortcutsEnabled(), for the pass-through switch.
    QCoro::Task<CoreResult<bool>> setShortcutsPassThrough(bool on) override {
        auto session = makeBridgeSessionCore(context_);
        auto input = makeBridgeInputCore(context_);
        if (!session || !input) co_return std::unexpected(kCoreNotBound);
        co_await ShortcutModel::setPassThrough(*session, *input, on);
        co_return true;
    }
    // Read by the Display page for the values new sessions start with; a key without a usable
    // value falls back to a default chosen there, such as 100 for "trackpad-speed".
    CoreResult<std::string> mainGetUserDefaultOption(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainGetUserDefaultOption>(context_.core(), key);
    }
    QCoro::Task<CoreResult<bool>> mainSetUserDefaultOption(std::string key, std::string value) override {
        return bridgeCall<&KestrovaImpl::mainSetUserDefaultOption>(context_.core(), key, value);
    }
    // A JSON object of truth values by codec name: {"h264": true, "h265": false} makes
    // hardwareCodecRadios() return "h264" alone.
    CoreResult<std::string> mainSupportedHwdecodings() override {
        return bridgeCall<&KestrovaImpl::mainSupportedHwdecodings>(context_.core());
    }
    // The Display page selects this one when "privacy-mode-impl-key" is empty.
    CoreResult<std::string> mainDefaultPrivacyModeImpl() override {
        return bridgeCall<&KestrovaImpl::mainDefaultPrivacyModeImpl>(context_.core());
    }

private:
    EngineContext& context_;
};

}  // namespace

// context appears twice because BridgeSettingsCore's constructor needs it too. The result is a
// reference, so callers use the adapter without owning it.
SettingsCore& settingsCore(EngineContext& context) {
    return engineAdapter<SettingsCore, BridgeSettingsCore>(context, context);
}

}  // namespace app
