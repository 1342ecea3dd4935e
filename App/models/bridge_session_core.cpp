#include "models/bridge_session_core.h"

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "common/platform_ffi.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

QUuid uuidOf(const std::string& text) { return QUuid::fromString(QString::fromStdString(text)); }

class BridgeSessionCore final : public SessionCore {
public:
    BridgeSessionCore(EngineContext& context, bridge::KestrovaImpl& impl)
        : context_(context), impl_(impl), alive_(context.aliveToken()) {}

    std::string sessionAddSync(const std::string& sessionId, const std::string& id, bool isFileTransfer, bool isViewCamera,
                               bool isPortForward, bool isRdp, bool isTerminal, const std::string& switchUuid,
                               bool forceRelay, const std::string& password, bool isSharedPassword,
                               const std::optional<std::string>& connToken, const std::string& loginMethod) override { if (!*alive_) return {};
        std::optional<std::string_view> token;
        if (connToken) token = *connToken;
        return sync("session_add_sync", impl_.sessionAddSync(uuidOf(sessionId), id, isFileTransfer, isViewCamera,
                                                             isPortForward, isRdp, isTerminal, switchUuid, forceRelay,
                                                             password, isSharedPassword, token, loginMethod));
    }
    std::string sessionAddExistedSync(const std::string& id, const std::string& sessionId, const std::vector<int>& displays,
                                      bool isViewCamera) override { if (!*alive_) return {};
        std::vector<int32_t> list(displays.begin(), displays.end());
        auto r = impl_.sessionAddExistedSync(id, uuidOf(sessionId), list, isViewCamera);
        if (!r) return r.error().to_string();
        return *r;
    }
    Done sessionStart(const std::string& sessionId, const std::string& id, std::optional<std::vector<int>> displays,
                      std::function<void(EventToUI&&)> onItem,
                      std::function<void(std::optional<std::string>)> onEnd) override { if (!*alive_) return std::unexpected(std::string("the engine has ended"));
        bridge::BridgeStream<EventToUI> stream;
        if (displays) {
            std::vector<int32_t> list(displays->begin(), displays->end());
            stream = impl_.sessionStartWithDisplays(uuidOf(sessionId), id, list);
        } else {
            stream = impl_.sessionStart(uuidOf(sessionId), id);
        }
        // The stream delivers for as long as the core keeps it open, also
        // after this object lets go of it.
        stream.listen([onItem = std::move(onItem)](EventToUI&& item) { onItem(std::move(item)); },
                      [onEnd = std::move(onEnd)](std::optional<bridge::CallError> error) {
                          if (onEnd) onEnd(error ? std::optional<std::string>(error->to_string()) : std::nullopt);
                      });
        return true;
    }
    QCoro::Task<Done> sessionClose(std::string sessionId) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended")); co_return done(co_await impl_.sessionClose(uuidOf(sessionId))); }

    std::uint64_t rgbaSize(const std::string& sessionId, int display) override { if (!*alive_) return {};
        return context_.platformFFI().getRgbaSize(sessionId, display).value_or(0);
    }
    std::optional<std::span<const std::uint8_t>> rgba(const std::string& sessionId, int display, std::size_t size) override { if (!*alive_) return {};
        return context_.platformFFI().getRgba(sessionId, display, size);
    }
    void nextRgba(const std::string& sessionId, int display) override { if (!*alive_) return;
        auto r = context_.platformFFI().nextRgba(sessionId, display);
        if (!r) context_.log("session_next_rgba failed: " + r.error());
    }
    bool mainHasGpuTextureRender() override { if (!*alive_) return {}; return sync("main_has_gpu_texture_render", impl_.mainHasGpuTextureRender()); }
    bool mainGetUseTextureRender() override { if (!*alive_) return {}; return sync("main_get_use_texture_render", impl_.mainGetUseTextureRender()); }
    int getNextTextureKey() override { if (!*alive_) return {}; return sync("get_next_texture_key", impl_.getNextTextureKey()); }
    void sessionRegisterPixelbufferTexture(const std::string& sessionId, int display, std::uintptr_t ptr) override { if (!*alive_) return;
        auto r = impl_.sessionRegisterPixelbufferTexture(uuidOf(sessionId), static_cast<uintptr_t>(display), ptr);
        if (!r) context_.log("session_register_pixelbuffer_texture failed: " + r.error().to_string());
    }
    Done sessionRegisterGpuTexture(const std::string& sessionId, int display, std::uintptr_t ptr) override {
        if (!*alive_) return std::unexpected(std::string("the window is closing"));
        auto r = impl_.sessionRegisterGpuTexture(uuidOf(sessionId), static_cast<uintptr_t>(display), ptr);
        if (!r) return std::unexpected(r.error().to_string());
        return true;
    }

    std::string mainUriPrefixSync() override { if (!*alive_) return {}; return sync("main_uri_prefix_sync", impl_.mainUriPrefixSync()); }
    bool isSupportMultiUiSession(const std::string& version) override { if (!*alive_) return {};
        return sync("is_support_multi_ui_session", impl_.isSupportMultiUiSession(version));
    }
    int peerGetSessionsCount(const std::string& id, int connType) override { if (!*alive_) return {};
        return static_cast<int>(sync("peer_get_sessions_count", impl_.peerGetSessionsCount(id, connType)));
    }
    std::string mainGetLocalOption(const std::string& key) override { if (!*alive_) return {}; return sync("main_get_local_option", impl_.mainGetLocalOption(key)); }
    bool sessionGetToggleOptionSync(const std::string& sessionId, const std::string& arg) override { if (!*alive_) return {};
        return sync("session_get_toggle_option_sync", impl_.sessionGetToggleOptionSync(uuidOf(sessionId), arg));
    }
    std::optional<std::string> sessionGetUseAllMyDisplaysForTheRemoteSession(const std::string& sessionId) override { if (!*alive_) return {};
        return sync("session_get_use_all_my_displays_for_the_remote_session",
                    impl_.sessionGetUseAllMyDisplaysForTheRemoteSession(uuidOf(sessionId)));
    }
    bool sessionIsKeyboardModeSupported(const std::string& sessionId, const std::string& mode) override { if (!*alive_) return {};
        return sync("session_is_keyboard_mode_supported", impl_.sessionIsKeyboardModeSupported(uuidOf(sessionId), mode));
    }
    bool isDisableAccount() override { if (!*alive_) return {}; return sync("is_disable_account", impl_.isDisableAccount()); }
    std::string sessionGetAuditServerSync(const std::string& sessionId, const std::string& typ) override { if (!*alive_) return {};
        return sync("session_get_audit_server_sync", impl_.sessionGetAuditServerSync(uuidOf(sessionId), typ));
    }
    std::string sessionGetAuditGuid(const std::string& sessionId) override { if (!*alive_) return {};
        return sync("session_get_audit_guid", impl_.sessionGetAuditGuid(uuidOf(sessionId)));
    }
    std::string sessionGetConnSessionId(const std::string& sessionId) override { if (!*alive_) return {};
        return sync("session_get_conn_session_id", impl_.sessionGetConnSessionId(uuidOf(sessionId)));
    }
    bool sessionGetIsRecording(const std::string& sessionId) override { if (!*alive_) return {};
        return sync("session_get_is_recording", impl_.sessionGetIsRecording(uuidOf(sessionId)));
    }

    QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetOption(std::string sessionId, std::string arg) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return toCoreResult(co_await impl_.sessionGetOption(uuidOf(sessionId), arg));
    }
    QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetKeyboardMode(std::string sessionId) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return toCoreResult(co_await impl_.sessionGetKeyboardMode(uuidOf(sessionId)));
    }
    QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetViewStyle(std::string sessionId) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return toCoreResult(co_await impl_.sessionGetViewStyle(uuidOf(sessionId)));
    }
    QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetScrollStyle(std::string sessionId) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return toCoreResult(co_await impl_.sessionGetScrollStyle(uuidOf(sessionId)));
    }
    QCoro::Task<CoreResult<std::optional<int>>> sessionGetEdgeScrollEdgeThickness(std::string sessionId) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        auto r = co_await impl_.sessionGetEdgeScrollEdgeThickness(uuidOf(sessionId));
        if (!r) co_return std::unexpected(r.error().to_string());
        std::optional<int> v;
        if (*r) v = static_cast<int>(**r);
        co_return v;
    }
    QCoro::Task<CoreResult<std::optional<CursorShape>>> sessionGetCursorShape(std::string sessionId, std::string id) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return toCoreResult(co_await impl_.sessionGetCursorShape(uuidOf(sessionId), id));
    }
    QCoro::Task<CoreResult<std::optional<bool>>> sessionGetToggleOption(std::string sessionId, std::string arg) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return toCoreResult(co_await impl_.sessionGetToggleOption(uuidOf(sessionId), arg));
    }
    QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetCustomScalePercent(std::string sessionId) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return toCoreResult(co_await impl_.sessionGetUiOption(uuidOf(sessionId)));
    }

    QCoro::Task<Done> sessionSetUiOption(std::string sessionId, std::string k, std::string v) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionSetUiOption(uuidOf(sessionId), k, v));
    }
    QCoro::Task<Done> sessionRequestNewDisplayInitMsgs(std::string sessionId, int display) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionRequestNewDisplayInitMsgs(uuidOf(sessionId), static_cast<uintptr_t>(std::max(display, 0))));
    }
    QCoro::Task<Done> sessionSwitchSides(std::string sessionId) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended")); co_return done(co_await impl_.sessionSwitchSides(uuidOf(sessionId))); }
    QCoro::Task<Done> mainLoadRecentPeers() override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended")); co_return done(co_await impl_.mainLoadRecentPeers()); }
    QCoro::Task<Done> sessionSwitchDisplay(std::string sessionId, std::vector<int> value) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        std::vector<int32_t> list(value.begin(), value.end());
        co_return done(co_await impl_.sessionSwitchDisplay(uuidOf(sessionId), list));
    }
    QCoro::Task<Done> sessionSetSize(std::string sessionId, int display, int width, int height) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionSetSize(uuidOf(sessionId), static_cast<uintptr_t>(display),
                                                     static_cast<uintptr_t>(width), static_cast<uintptr_t>(height)));
    }
    QCoro::Task<Done> sessionSetKeyboardMode(std::string sessionId, std::string value) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionSetKeyboardMode(uuidOf(sessionId), value));
    }
    QCoro::Task<Done> sessionReconnect(std::string sessionId, bool forceRelay) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionReconnect(uuidOf(sessionId), forceRelay));
    }
    QCoro::Task<Done> sessionInputOsPassword(std::string sessionId, std::string value) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionInputOsPassword(uuidOf(sessionId), value));
    }
    QCoro::Task<Done> sessionOnWaitingForImageDialogShow(std::string sessionId) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionOnWaitingForImageDialogShow(uuidOf(sessionId)));
    }
    QCoro::Task<Done> sessionRecordScreen(std::string sessionId, bool start) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionRecordScreen(uuidOf(sessionId), start));
    }
    QCoro::Task<Done> sessionSetAuditGuid(std::string sessionId, std::string guid) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionSetAuditGuid(uuidOf(sessionId), guid));
    }
    QCoro::Task<Done> sessionRefresh(std::string sessionId, int display) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionRefresh(uuidOf(sessionId), static_cast<uintptr_t>(std::max(display, 0))));
    }
    QCoro::Task<Done> sessionLogin(std::string sessionId, std::string osUsername, std::string osPassword, std::string password,
                                   bool remember) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionLogin(uuidOf(sessionId), osUsername, osPassword, password, remember));
    }
    std::string getLocalUiOption(const std::string& key) override { if (!*alive_) return {};
        return sync("get_local_ui_option", impl_.getLocalUiOption(key));
    }
    QCoro::Task<Done> setLocalUiOption(std::string key, std::string value) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.setLocalUiOption(key, value));
    }
    QCoro::Task<Done> sessionSend2Fa(std::string sessionId, std::string code, bool trustThisDevice) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionSend2Fa(uuidOf(sessionId), code, trustThisDevice));
    }
    QCoro::Task<CoreResult<std::string>> sessionHandleScreenshot(std::string sessionId, std::string action) override {
        if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        auto r = co_await impl_.sessionHandleScreenshot(uuidOf(sessionId), action);
        if (!r) co_return std::unexpected(r.error().to_string());
        co_return *r;
    }

    bool sessionIsMultiUiSession(const std::string& sessionId) override { if (!*alive_) return {};
        return sync("session_is_multi_ui_session", impl_.sessionIsMultiUiSession(uuidOf(sessionId)));
    }
    std::optional<std::string> sessionGetDisplaysAsIndividualWindows(const std::string& sessionId) override { if (!*alive_) return {};
        return sync("session_get_displays_as_individual_windows", impl_.sessionGetDisplaysAsIndividualWindows(uuidOf(sessionId)));
    }
    std::optional<std::string> sessionGetReverseMouseWheelSync(const std::string& sessionId) override { if (!*alive_) return {};
        return sync("session_get_reverse_mouse_wheel_sync", impl_.sessionGetReverseMouseWheelSync(uuidOf(sessionId)));
    }
    std::string mainGetUserDefaultOption(const std::string& key) override { if (!*alive_) return {};
        return sync("main_get_user_default_option", impl_.mainGetUserDefaultOption(key));
    }
    QCoro::Task<Done> sessionToggleOption(std::string sessionId, std::string value) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionToggleOption(uuidOf(sessionId), value));
    }
    QCoro::Task<Done> sessionSetReverseMouseWheel(std::string sessionId, std::string value) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionSetReverseMouseWheel(uuidOf(sessionId), value));
    }
    QCoro::Task<Done> sessionTogglePrivacyMode(std::string sessionId, std::string implKey, bool on) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionTogglePrivacyMode(uuidOf(sessionId), implKey, on));
    }
    QCoro::Task<Done> sessionToggleVirtualDisplay(std::string sessionId, int index, bool on) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionToggleVirtualDisplay(uuidOf(sessionId), index, on));
    }
    QCoro::Task<Done> sessionRequestVoiceCall(std::string sessionId) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionRequestVoiceCall(uuidOf(sessionId)));
    }
    QCoro::Task<Done> sessionCloseVoiceCall(std::string sessionId) override { if (!*alive_) co_return std::unexpected(std::string("the engine has ended"));
        co_return done(co_await impl_.sessionCloseVoiceCall(uuidOf(sessionId)));
    }

private:
    template <typename T>
    T sync(const char* call, bridge::Result<T> r) {
        if (!r) {
            context_.log(std::string(call) + " failed: " + r.error().to_string());
            return T{};
        }
        return std::move(*r);
    }
    static Done done(bridge::Result<void> r) {
        if (!r) return std::unexpected(r.error().to_string());
        return true;
    }

    EngineContext& context_;
    bridge::KestrovaImpl& impl_;
    std::shared_ptr<const bool> alive_;
};

}  // namespace

std::unique_ptr<SessionCore> makeBridgeSessionCore(EngineContext& context) {
    bridge::KestrovaImpl* impl = bridgeOf(context.core());
    if (!impl) return nullptr;
    return std::make_unique<BridgeSessionCore>(context, *impl);
}

}  // namespace app
