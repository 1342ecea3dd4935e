#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {

class EngineContext;

// The native-core calls of the main window's home page, its connection page
// and its status line. One object per page, over the engine's bridge (looked
// up at each call, so a page built before the core is bound answers errors
// rather than crashing); tests hand a fake.
//
// Failure contract: every call reports a failure as its error text and never
// throws. Calls without a result answer true.
class HomeCore {
public:
    virtual ~HomeCore() = default;

    // The build's flags; an error reads as "no".
    virtual CoreResult<bool> isIncomingOnly() = 0;
    virtual CoreResult<bool> isOutgoingOnly() = 0;
    virtual CoreResult<bool> isCustomClient() = 0;
    virtual CoreResult<bool> isDisableSettings() = 0;
    virtual CoreResult<std::string> mainGetBuildinOption(const std::string& key) = 0;
    virtual CoreResult<bool> mainIsInstalled() = 0;
    virtual CoreResult<bool> mainIsCanScreenRecording(bool prompt) = 0;
    virtual CoreResult<bool> mainIsProcessTrusted(bool prompt) = 0;
    virtual CoreResult<bool> mainIsCanInputMonitoring(bool prompt) = 0;
    // The help cards' calls; cores that do not know them answer an error.
    virtual CoreResult<std::string> mainUriPrefixSync() { return std::unexpected(std::string("not available")); }
    virtual CoreResult<std::string> mainGetAppNameSync() { return std::unexpected(std::string("not available")); }
    virtual CoreResult<std::string> mainGetNewVersion() { return std::unexpected(std::string("not available")); }
    virtual CoreResult<bool> mainIsInstalledDaemon(bool) { return std::unexpected(std::string("not available")); }

    virtual QCoro::Task<CoreResult<std::string>> mainGetError() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetConnectStatus() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainUpdateTemporaryPassword() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetLastRemoteId() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainOnMainWindowClose() = 0;
    virtual QCoro::Task<CoreResult<bool>> isPresetPassword() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainLoadRecentPeers() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainLoadFavPeers() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainLoadLanPeers() = 0;
    virtual QCoro::Task<CoreResult<bool>> queryOnlines(std::vector<std::string> ids) = 0;
};

std::unique_ptr<HomeCore> makeBridgeHomeCore(EngineContext& context);

// Runs `onEnd` once when the engine ends (its instances go) while the watch
// still lives. A widget that may outlive its engine (a page deleted later)
// stops its timers and listeners there, and touches the engine no more.
class EngineEndWatch {
public:
    EngineEndWatch(EngineContext& context, std::function<void()> onEnd);
    ~EngineEndWatch();
    EngineEndWatch(const EngineEndWatch&) = delete;
    EngineEndWatch& operator=(const EngineEndWatch&) = delete;
    bool ended() const { return *ended_; }

    struct Hook;

private:
    EngineContext& context_;
    std::weak_ptr<Hook> hook_;  // the registry holds it: it goes with the engine's instances
    std::shared_ptr<bool> ended_ = std::make_shared<bool>(false);
    std::string tag_;
};

// A flag of the build as the pages read it: a failed call counts as false.
inline bool buildFlag(const CoreResult<bool>& answer) { return answer.value_or(false); }

}  // namespace app
