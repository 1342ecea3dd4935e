#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {

class EngineContext;

// The native-core calls of the session toolbar, by the session ID's text.
// Same failure contract as SessionCore: synchronous getters answer the unset
// value after the adapter logged the failure; asynchronous calls report the
// bridge's failure as an error text.
class ToolbarCore {
public:
    using Done = CoreResult<bool>;
    using Text = CoreResult<std::optional<std::string>>;
    virtual ~ToolbarCore() = default;

    // ---- synchronous
    virtual std::string mainGetLocalOption(const std::string& key) = 0;
    virtual bool sessionGetToggleOptionSync(const std::string& sessionId, const std::string& arg) = 0;
    virtual bool sessionIsMultiUiSession(const std::string& sessionId) = 0;
    virtual std::string mainGetMainDisplay() = 0;
    virtual std::optional<std::string> sessionGetCommonSync(const std::string& sessionId, const std::string& key) = 0;
    virtual std::optional<std::string> sessionGetConnToken(const std::string& sessionId) = 0;
    virtual int peerGetSessionsCount(const std::string& id, int connType) = 0;
    virtual bool isDisableAccount() = 0;
    // Files can be copied and pasted through this computer's clipboard.
    virtual bool mainHasFileClipboard() = 0;
    virtual std::string mainGetUserDefaultOption(const std::string& key) = 0;
    virtual std::optional<std::string> sessionGetDisplaysAsIndividualWindows(const std::string& sessionId) = 0;
    virtual std::optional<std::string> sessionGetUseAllMyDisplaysForTheRemoteSession(const std::string& sessionId) = 0;
    virtual std::optional<std::string> sessionGetReverseMouseWheelSync(const std::string& sessionId) = 0;
    virtual bool sessionIsKeyboardModeSupported(const std::string& sessionId, const std::string& mode) = 0;
    // A JSON list of [key, label] pairs.
    virtual std::string mainSupportedInputSource() = 0;
    virtual std::string mainGetPeerOptionSync(const std::string& id, const std::string& key) = 0;

    // ---- asynchronous getters
    virtual QCoro::Task<Text> sessionGetOption(std::string sessionId, std::string arg) = 0;
    virtual QCoro::Task<Text> sessionGetViewStyle(std::string sessionId) = 0;
    virtual QCoro::Task<Text> sessionGetImageQuality(std::string sessionId) = 0;
    virtual QCoro::Task<CoreResult<std::string>> sessionAlternativeCodecs(std::string sessionId) = 0;
    virtual QCoro::Task<Text> sessionGetCustomScalePercent(std::string sessionId) = 0;
    virtual QCoro::Task<Text> sessionGetKeyboardMode(std::string sessionId) = 0;
    virtual QCoro::Task<Text> sessionGetScrollStyle(std::string sessionId) = 0;
    virtual QCoro::Task<CoreResult<std::optional<int>>> sessionGetEdgeScrollEdgeThickness(std::string sessionId) = 0;

    // ---- asynchronous actions
    virtual QCoro::Task<Done> mainSetLocalOption(std::string key, std::string value) = 0;
    virtual QCoro::Task<Done> sessionToggleOption(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionPeerOption(std::string sessionId, std::string name, std::string value) = 0;
    virtual QCoro::Task<Done> sessionSetViewStyle(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionSetImageQuality(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionChangePreferCodec(std::string sessionId) = 0;
    virtual QCoro::Task<Done> sessionSetUiOption(std::string sessionId, std::string key, std::string value) = 0;
    virtual QCoro::Task<Done> sessionCtrlAltDel(std::string sessionId) = 0;
    virtual QCoro::Task<Done> sessionLockScreen(std::string sessionId) = 0;
    virtual QCoro::Task<Done> sessionTakeScreenshot(std::string sessionId, int display) = 0;
    virtual QCoro::Task<Done> sessionChangeResolution(std::string sessionId, int display, int width, int height) = 0;
    virtual QCoro::Task<Done> sessionTogglePrivacyMode(std::string sessionId, std::string implKey, bool on) = 0;
    virtual QCoro::Task<Done> sessionToggleVirtualDisplay(std::string sessionId, int index, bool on) = 0;
    virtual QCoro::Task<Done> sessionRequestVoiceCall(std::string sessionId) = 0;
    virtual QCoro::Task<Done> sessionRecordScreen(std::string sessionId, bool start) = 0;
    virtual QCoro::Task<Done> sessionSwitchDisplay(std::string sessionId, int display) = 0;
    virtual QCoro::Task<Done> sessionInputString(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionInputOsPassword(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionSetKeyboardMode(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionSetReverseMouseWheel(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionSetDisplaysAsIndividualWindows(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionSetUseAllMyDisplaysForTheRemoteSession(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionSetScrollStyle(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionSetEdgeScrollEdgeThickness(std::string sessionId, int value) = 0;
    virtual QCoro::Task<Done> mainSetPeerOption(std::string id, std::string key, std::string value) = 0;
};

// The engine's toolbar calls over its bridge, made at first use and kept in
// the engine's registry; null when the engine has no bridge.
ToolbarCore* toolbarCoreOf(EngineContext& context);

}  // namespace app
