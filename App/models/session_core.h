#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"
#include "generated_bridge/bridge_types.h"

namespace app {

using bridge::CursorShape;
using bridge::EventToUI;

// The native-core calls of one session's models, by the session ID's text.
// One object per window engine, built over that engine's bridge; tests hand
// a fake.
//
// Failure contract: synchronous getters answer the "unset" value (empty
// text, false, 0) when the call fails, after the adapter logged the failure,
// because no caller can do better. Asynchronous calls report the bridge's
// failure as an error text; actions answer true on success.
class SessionCore {
public:
    using Done = CoreResult<bool>;
    virtual ~SessionCore() = default;

    // ---- registration and the item stream
    virtual std::string sessionAddSync(const std::string& sessionId, const std::string& id, bool isFileTransfer,
                                       bool isViewCamera, bool isPortForward, bool isRdp, bool isTerminal,
                                       const std::string& switchUuid, bool forceRelay, const std::string& password,
                                       bool isSharedPassword, const std::optional<std::string>& connToken,
                                       const std::string& loginMethod) = 0;
    // Empty on success, else the core's error text.
    virtual std::string sessionAddExistedSync(const std::string& id, const std::string& sessionId,
                                              const std::vector<int>& displays, bool isViewCamera) = 0;
    // Items reach onItem on the engine's loop; onEnd runs once when the
    // stream ends (with the error when it failed). An error answer means the
    // stream could not be opened.
    virtual Done sessionStart(const std::string& sessionId, const std::string& id,
                              std::optional<std::vector<int>> displays, std::function<void(EventToUI&&)> onItem,
                              std::function<void(std::optional<std::string>)> onEnd) = 0;
    virtual QCoro::Task<Done> sessionClose(std::string sessionId) = 0;

    // ---- frames: a view of the core's buffer, valid until nextRgba
    virtual std::uint64_t rgbaSize(const std::string& sessionId, int display) = 0;
    virtual std::optional<std::span<const std::uint8_t>> rgba(const std::string& sessionId, int display, std::size_t size) = 0;
    virtual void nextRgba(const std::string& sessionId, int display) = 0;
    virtual bool mainHasGpuTextureRender() = 0;
    virtual bool mainGetUseTextureRender() = 0;
    virtual int getNextTextureKey() = 0;
    virtual void sessionRegisterPixelbufferTexture(const std::string& sessionId, int display, std::uintptr_t ptr) = 0;
    // Answers the bridge's error text when the core did not take the output.
    virtual Done sessionRegisterGpuTexture(const std::string& sessionId, int display, std::uintptr_t ptr) = 0;

    // ---- synchronous facts and options
    virtual std::string mainUriPrefixSync() = 0;
    virtual bool isSupportMultiUiSession(const std::string& version) = 0;
    virtual int peerGetSessionsCount(const std::string& id, int connType) = 0;
    virtual std::string mainGetLocalOption(const std::string& key) = 0;
    virtual bool sessionGetToggleOptionSync(const std::string& sessionId, const std::string& arg) = 0;
    virtual std::optional<std::string> sessionGetUseAllMyDisplaysForTheRemoteSession(const std::string& sessionId) = 0;
    virtual bool sessionIsKeyboardModeSupported(const std::string& sessionId, const std::string& mode) = 0;
    virtual bool isDisableAccount() = 0;
    virtual std::string sessionGetAuditServerSync(const std::string& sessionId, const std::string& typ) = 0;
    virtual std::string sessionGetAuditGuid(const std::string& sessionId) = 0;
    virtual std::string sessionGetConnSessionId(const std::string& sessionId) = 0;
    virtual bool sessionGetIsRecording(const std::string& sessionId) = 0;
    // A local UI option of this machine (shared by every session).
    virtual std::string getLocalUiOption(const std::string& key) = 0;

    // ---- asynchronous getters
    virtual QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetOption(std::string sessionId, std::string arg) = 0;
    virtual QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetKeyboardMode(std::string sessionId) = 0;
    virtual QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetViewStyle(std::string sessionId) = 0;
    virtual QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetScrollStyle(std::string sessionId) = 0;
    virtual QCoro::Task<CoreResult<std::optional<int>>> sessionGetEdgeScrollEdgeThickness(std::string sessionId) = 0;
    virtual QCoro::Task<CoreResult<std::optional<CursorShape>>> sessionGetCursorShape(std::string sessionId, std::string id) = 0;
    virtual QCoro::Task<CoreResult<std::optional<bool>>> sessionGetToggleOption(std::string sessionId, std::string arg) = 0;
    // The session UI option "custom_scale_percent".
    virtual QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetCustomScalePercent(std::string sessionId) = 0;

    // ---- asynchronous actions
    virtual QCoro::Task<Done> sessionSetUiOption(std::string sessionId, std::string k, std::string v) = 0;
    virtual QCoro::Task<Done> setLocalUiOption(std::string key, std::string value) = 0;
    virtual QCoro::Task<Done> sessionRequestNewDisplayInitMsgs(std::string sessionId, int display) = 0;
    virtual QCoro::Task<Done> sessionSwitchSides(std::string sessionId) = 0;
    virtual QCoro::Task<Done> mainLoadRecentPeers() = 0;
    virtual QCoro::Task<Done> sessionSwitchDisplay(std::string sessionId, std::vector<int> value) = 0;
    virtual QCoro::Task<Done> sessionSetSize(std::string sessionId, int display, int width, int height) = 0;
    virtual QCoro::Task<Done> sessionSetKeyboardMode(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionReconnect(std::string sessionId, bool forceRelay) = 0;
    virtual QCoro::Task<Done> sessionInputOsPassword(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionOnWaitingForImageDialogShow(std::string sessionId) = 0;
    virtual QCoro::Task<Done> sessionRecordScreen(std::string sessionId, bool start) = 0;
    virtual QCoro::Task<Done> sessionSetAuditGuid(std::string sessionId, std::string guid) = 0;
    virtual QCoro::Task<Done> sessionRefresh(std::string sessionId, int display) = 0;
    virtual QCoro::Task<Done> sessionLogin(std::string sessionId, std::string osUsername, std::string osPassword,
                                           std::string password, bool remember) = 0;
    virtual QCoro::Task<Done> sessionSend2Fa(std::string sessionId, std::string code, bool trustThisDevice) = 0;
    // "0:<path>" saves the held screenshot, "1" copies it, "2" drops it; the
    // answer is the core's error text, empty on success.
    virtual QCoro::Task<CoreResult<std::string>> sessionHandleScreenshot(std::string sessionId, std::string action) = 0;

    // ---- what the session shortcut actions call
    virtual bool sessionIsMultiUiSession(const std::string& sessionId) = 0;
    virtual std::optional<std::string> sessionGetDisplaysAsIndividualWindows(const std::string& sessionId) = 0;
    virtual std::optional<std::string> sessionGetReverseMouseWheelSync(const std::string& sessionId) = 0;
    virtual std::string mainGetUserDefaultOption(const std::string& key) = 0;
    // Flips the session's toggle option (per peer, kept by the core).
    virtual QCoro::Task<Done> sessionToggleOption(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionSetReverseMouseWheel(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<Done> sessionTogglePrivacyMode(std::string sessionId, std::string implKey, bool on) = 0;
    virtual QCoro::Task<Done> sessionToggleVirtualDisplay(std::string sessionId, int index, bool on) = 0;
    virtual QCoro::Task<Done> sessionRequestVoiceCall(std::string sessionId) = 0;
    virtual QCoro::Task<Done> sessionCloseVoiceCall(std::string sessionId) = 0;
};

}  // namespace app
