#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {

class EngineContext;

// The native-core calls of the settings window and its pages. Failure
// contract as FrameCore: a bridge failure comes back as its error text,
// never as an exception. Passwords and the PIN pass through unlogged.
class SettingsCore {
public:
    virtual ~SettingsCore() = default;

    // Build flags and fixed facts.
    virtual CoreResult<bool> isCustomClient() = 0;
    virtual CoreResult<bool> isIncomingOnly() = 0;
    virtual CoreResult<bool> isOutgoingOnly() = 0;
    virtual CoreResult<bool> isDisableSettings() = 0;
    virtual CoreResult<bool> isDisableAccount() = 0;
    virtual CoreResult<bool> mainIsInstalled() = 0;
    virtual CoreResult<bool> mainIsInstalledDaemon(bool prompt) = 0;
    virtual CoreResult<std::string> mainGetBuildinOption(const std::string& key) = 0;
    virtual CoreResult<bool> mainIsOptionFixed(const std::string& key) = 0;
    virtual CoreResult<std::string> mainSupportedPrivacyModeImpls() = 0;

    // The stores.
    virtual CoreResult<std::string> mainGetOptionSync(const std::string& key) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) = 0;
    virtual CoreResult<std::string> mainGetLocalOption(const std::string& key) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) = 0;
    virtual CoreResult<std::string> mainGetUnlockPin() = 0;
    // Whether a valid 2FA secret and a valid bot token exist (never the values).
    virtual CoreResult<bool> mainHasValid2faSync() = 0;
    virtual CoreResult<bool> mainHasValidBotSync() = 0;

    // Named facts of the core ("permanent-password-set", ...).
    virtual QCoro::Task<CoreResult<std::string>> mainGetCommon(std::string key) = 0;
    // The empty password removes it.
    virtual QCoro::Task<CoreResult<bool>> mainSetPermanentPasswordWithResult(std::string password) = 0;
    virtual CoreResult<std::uint64_t> mainMaxEncryptLen() = 0;

    // The proxy as (address, user name, password); the address is checked
    // by mainTestIfValidServer ("" when valid, else the reason's key).
    virtual QCoro::Task<CoreResult<std::vector<std::string>>> mainGetSocks() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetSocks(std::string proxy, std::string username, std::string password) = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainTestIfValidServer(std::string server, bool testWithProxy) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() = 0;

    // What the About and Account pages show.
    virtual QCoro::Task<CoreResult<std::string>> mainGetLicense() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetVersion() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetBuildDate() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetFingerprint() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetMyId() = 0;
    virtual CoreResult<std::string> mainResolveAvatarUrl(const std::string& avatar) = 0;

    // The operating system's administrator prompt.
    virtual QCoro::Task<CoreResult<bool>> mainCheckSuperUserPermission() = 0;

    // The General page: languages as JSON [[code, name], ...], codecs, the
    // recording directory, wallpaper removal, texture rendering, the
    // screen-cast restore token ("get" answers it, "clear" answers an error
    // text, empty on success).
    virtual QCoro::Task<CoreResult<std::string>> mainGetLangs() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainChangeLanguage(std::string lang) = 0;
    virtual CoreResult<bool> mainHasHwcodec() = 0;
    virtual CoreResult<bool> mainHasVram() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainCheckHwcodec() = 0;
    virtual CoreResult<std::string> mainVideoSaveDirectory() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSupportRemoveWallpaper() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainTestWallpaper() = 0;
    virtual CoreResult<bool> mainGetUseTextureRender() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainHandleWaylandScreencastRestoreToken(std::string command) = 0;
    // The keyboard-shortcut record's two switches; turning shortcuts on
    // seeds the default bindings when none are stored.
    virtual QCoro::Task<CoreResult<bool>> setShortcutsEnabled(bool on) = 0;
    virtual QCoro::Task<CoreResult<bool>> setShortcutsPassThrough(bool on) = 0;

    // The Display page: the defaults of new sessions and the decoders.
    virtual CoreResult<std::string> mainGetUserDefaultOption(const std::string& key) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetUserDefaultOption(std::string key, std::string value) = 0;
    virtual CoreResult<std::string> mainSupportedHwdecodings() = 0;
    virtual CoreResult<std::string> mainDefaultPrivacyModeImpl() = 0;
};

// The engine's settings calls: the one registered in the engine's registry
// (tests put a fake there), else calls over the engine's bridge object.
SettingsCore& settingsCore(EngineContext& context);

}  // namespace app
