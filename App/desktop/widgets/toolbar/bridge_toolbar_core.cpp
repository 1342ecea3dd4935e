#include <algorithm>

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "desktop/widgets/toolbar/toolbar_core.h"
#include "generated_bridge/kestrova_impl.h"
#include "models/session_core.h"
#include "desktop/pages/session_environment.h"
#include "models/session_services.h"

namespace app {
namespace {

QUuid uuidOf(const std::string& text) { return QUuid::fromString(QString::fromStdString(text)); }

class BridgeToolbarCore final : public ToolbarCore {
public:
    BridgeToolbarCore(EngineContext& context, bridge::KestrovaImpl& impl, std::shared_ptr<SessionServices> services)
        : context_(context), impl_(impl), alive_(context.aliveToken()), services_(std::move(services)), session_(services_->core) {}

    // ---- the calls the session models make too: through the engine's session core
    std::string mainGetLocalOption(const std::string& key) override { return session_.mainGetLocalOption(key); }
    bool sessionGetToggleOptionSync(const std::string& sessionId, const std::string& arg) override {
        return session_.sessionGetToggleOptionSync(sessionId, arg);
    }
    bool sessionIsMultiUiSession(const std::string& sessionId) override { return session_.sessionIsMultiUiSession(sessionId); }
    int peerGetSessionsCount(const std::string& id, int connType) override { return session_.peerGetSessionsCount(id, connType); }
    bool isDisableAccount() override { return session_.isDisableAccount(); }
    std::string mainGetUserDefaultOption(const std::string& key) override { return session_.mainGetUserDefaultOption(key); }
    std::optional<std::string> sessionGetDisplaysAsIndividualWindows(const std::string& sessionId) override {
        return session_.sessionGetDisplaysAsIndividualWindows(sessionId);
    }
    std::optional<std::string> sessionGetUseAllMyDisplaysForTheRemoteSession(const std::string& sessionId) override {
        return session_.sessionGetUseAllMyDisplaysForTheRemoteSession(sessionId);
    }
    std::optional<std::string> sessionGetReverseMouseWheelSync(const std::string& sessionId) override {
        return session_.sessionGetReverseMouseWheelSync(sessionId);
    }
    bool sessionIsKeyboardModeSupported(const std::string& sessionId, const std::string& mode) override {
        return session_.sessionIsKeyboardModeSupported(sessionId, mode);
    }
    QCoro::Task<Text> sessionGetOption(std::string sessionId, std::string arg) override {
        return session_.sessionGetOption(std::move(sessionId), std::move(arg));
    }
    QCoro::Task<Text> sessionGetViewStyle(std::string sessionId) override { return session_.sessionGetViewStyle(std::move(sessionId)); }
    QCoro::Task<Text> sessionGetCustomScalePercent(std::string sessionId) override {
        return session_.sessionGetCustomScalePercent(std::move(sessionId));
    }
    QCoro::Task<Text> sessionGetKeyboardMode(std::string sessionId) override {
        return session_.sessionGetKeyboardMode(std::move(sessionId));
    }
    QCoro::Task<Text> sessionGetScrollStyle(std::string sessionId) override { return session_.sessionGetScrollStyle(std::move(sessionId)); }
    QCoro::Task<CoreResult<std::optional<int>>> sessionGetEdgeScrollEdgeThickness(std::string sessionId) override {
        return session_.sessionGetEdgeScrollEdgeThickness(std::move(sessionId));
    }
    QCoro::Task<Done> sessionToggleOption(std::string sessionId, std::string value) override {
        return session_.sessionToggleOption(std::move(sessionId), std::move(value));
    }
    QCoro::Task<Done> sessionSetUiOption(std::string sessionId, std::string key, std::string value) override {
        return session_.sessionSetUiOption(std::move(sessionId), std::move(key), std::move(value));
    }
    QCoro::Task<Done> sessionTogglePrivacyMode(std::string sessionId, std::string implKey, bool on) override {
        return session_.sessionTogglePrivacyMode(std::move(sessionId), std::move(implKey), on);
    }
    QCoro::Task<Done> sessionToggleVirtualDisplay(std::string sessionId, int index, bool on) override {
        return session_.sessionToggleVirtualDisplay(std::move(sessionId), index, on);
    }
    QCoro::Task<Done> sessionRequestVoiceCall(std::string sessionId) override {
        return session_.sessionRequestVoiceCall(std::move(sessionId));
    }
    QCoro::Task<Done> sessionRecordScreen(std::string sessionId, bool start) override {
        return session_.sessionRecordScreen(std::move(sessionId), start);
    }
    QCoro::Task<Done> sessionSwitchDisplay(std::string sessionId, int display) override {
        return session_.sessionSwitchDisplay(std::move(sessionId), std::vector<int>{display});
    }
    QCoro::Task<Done> sessionInputOsPassword(std::string sessionId, std::string value) override {
        return session_.sessionInputOsPassword(std::move(sessionId), std::move(value));
    }
    QCoro::Task<Done> sessionSetKeyboardMode(std::string sessionId, std::string value) override {
        return session_.sessionSetKeyboardMode(std::move(sessionId), std::move(value));
    }
    QCoro::Task<Done> sessionSetReverseMouseWheel(std::string sessionId, std::string value) override {
        return session_.sessionSetReverseMouseWheel(std::move(sessionId), std::move(value));
    }

    // ---- the toolbar's own calls
    std::string mainGetMainDisplay() override {
        if (!*alive_) return {};
        return sync("main_get_main_display", impl_.mainGetMainDisplay());
    }
    std::optional<std::string> sessionGetCommonSync(const std::string& sessionId, const std::string& key) override {
        if (!*alive_) return {};
        return sync("session_get_common_sync", impl_.sessionGetCommonSync(uuidOf(sessionId), key));
    }
    std::optional<std::string> sessionGetConnToken(const std::string& sessionId) override {
        if (!*alive_) return {};
        return sync("session_get_conn_token", impl_.sessionGetConnToken(uuidOf(sessionId)));
    }
    bool mainHasFileClipboard() override {
        if (!*alive_) return {};
        return sync("main_has_file_clipboard", impl_.mainHasFileClipboard());
    }
    std::string mainSupportedInputSource() override {
        if (!*alive_) return {};
        return sync("main_supported_input_source", impl_.mainSupportedInputSource());
    }
    std::string mainGetPeerOptionSync(const std::string& id, const std::string& key) override {
        if (!*alive_) return {};
        return sync("main_get_peer_option_sync", impl_.mainGetPeerOptionSync(id, key));
    }
    QCoro::Task<Text> sessionGetImageQuality(std::string sessionId) override {
        if (!*alive_) co_return ended();
        co_return text(co_await impl_.sessionGetImageQuality(uuidOf(sessionId)));
    }
    QCoro::Task<CoreResult<std::string>> sessionAlternativeCodecs(std::string sessionId) override {
        if (!*alive_) co_return ended();
        auto r = co_await impl_.sessionAlternativeCodecs(uuidOf(sessionId));
        if (!r) co_return std::unexpected(r.error().to_string());
        co_return *r;
    }
    QCoro::Task<Done> mainSetLocalOption(std::string key, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.mainSetLocalOption(key, value));
    }
    QCoro::Task<Done> mainSetPeerOption(std::string id, std::string key, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.mainSetPeerOption(id, key, value));
    }
    QCoro::Task<Done> sessionPeerOption(std::string sessionId, std::string name, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionPeerOption(uuidOf(sessionId), name, value));
    }
    QCoro::Task<Done> sessionSetViewStyle(std::string sessionId, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionSetViewStyle(uuidOf(sessionId), value));
    }
    QCoro::Task<Done> sessionSetImageQuality(std::string sessionId, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionSetImageQuality(uuidOf(sessionId), value));
    }
    QCoro::Task<Done> sessionChangePreferCodec(std::string sessionId) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionChangePreferCodec(uuidOf(sessionId)));
    }
    QCoro::Task<Done> sessionSetScrollStyle(std::string sessionId, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionSetScrollStyle(uuidOf(sessionId), value));
    }
    QCoro::Task<Done> sessionSetEdgeScrollEdgeThickness(std::string sessionId, int value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionSetEdgeScrollEdgeThickness(uuidOf(sessionId), value));
    }
    QCoro::Task<Done> sessionSetDisplaysAsIndividualWindows(std::string sessionId, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionSetDisplaysAsIndividualWindows(uuidOf(sessionId), value));
    }
    QCoro::Task<Done> sessionSetUseAllMyDisplaysForTheRemoteSession(std::string sessionId, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionSetUseAllMyDisplaysForTheRemoteSession(uuidOf(sessionId), value));
    }
    QCoro::Task<Done> sessionCtrlAltDel(std::string sessionId) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionCtrlAltDel(uuidOf(sessionId)));
    }
    QCoro::Task<Done> sessionLockScreen(std::string sessionId) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionLockScreen(uuidOf(sessionId)));
    }
    QCoro::Task<Done> sessionTakeScreenshot(std::string sessionId, int display) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionTakeScreenshot(uuidOf(sessionId), static_cast<uintptr_t>(std::max(display, 0))));
    }
    QCoro::Task<Done> sessionChangeResolution(std::string sessionId, int display, int width, int height) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionChangeResolution(uuidOf(sessionId), display, width, height));
    }
    QCoro::Task<Done> sessionInputString(std::string sessionId, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionInputString(uuidOf(sessionId), value));
    }

private:
    static std::unexpected<std::string> ended() { return std::unexpected(std::string("the engine has ended")); }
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
    static Text text(bridge::Result<std::optional<std::string>> r) {
        if (!r) return std::unexpected(r.error().to_string());
        return std::move(*r);
    }

    EngineContext& context_;
    bridge::KestrovaImpl& impl_;
    std::shared_ptr<const bool> alive_;
    std::shared_ptr<SessionServices> services_;  // keeps the session core alive
    SessionCore& session_;
};

}  // namespace

ToolbarCore* toolbarCoreOf(EngineContext& context) {
    if (auto found = context.registry().find<ToolbarCore>()) return found.get();
    auto* impl = bridgeOf(context.core());
    auto services = sessionServicesOf(context);
    if (!impl || !services) return nullptr;
    auto made = std::make_shared<BridgeToolbarCore>(context, *impl, std::move(services));
    context.registry().put<ToolbarCore>(made, {}, /*permanent=*/true);
    return made.get();
}

}  // namespace app
