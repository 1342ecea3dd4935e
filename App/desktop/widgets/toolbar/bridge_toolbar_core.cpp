#include <algorithm>

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "desktop/widgets/toolbar/toolbar_core.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

QUuid uuidOf(const std::string& text) { return QUuid::fromString(QString::fromStdString(text)); }

class BridgeToolbarCore final : public ToolbarCore {
public:
    BridgeToolbarCore(EngineContext& context, bridge::KestrovaImpl& impl)
        : context_(context), impl_(impl), alive_(context.aliveToken()) {}

    std::string mainGetLocalOption(const std::string& key) override {
        if (!*alive_) return {};
        return sync("main_get_local_option", impl_.mainGetLocalOption(key));
    }
    bool sessionGetToggleOptionSync(const std::string& sessionId, const std::string& arg) override {
        if (!*alive_) return {};
        return sync("session_get_toggle_option_sync", impl_.sessionGetToggleOptionSync(uuidOf(sessionId), arg));
    }
    bool sessionIsMultiUiSession(const std::string& sessionId) override {
        if (!*alive_) return {};
        return sync("session_is_multi_ui_session", impl_.sessionIsMultiUiSession(uuidOf(sessionId)));
    }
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
    int peerGetSessionsCount(const std::string& id, int connType) override {
        if (!*alive_) return {};
        return static_cast<int>(sync("peer_get_sessions_count", impl_.peerGetSessionsCount(id, connType)));
    }
    bool isDisableAccount() override {
        if (!*alive_) return {};
        return sync("is_disable_account", impl_.isDisableAccount());
    }

    QCoro::Task<Text> sessionGetOption(std::string sessionId, std::string arg) override {
        if (!*alive_) co_return ended();
        co_return text(co_await impl_.sessionGetOption(uuidOf(sessionId), arg));
    }
    QCoro::Task<Text> sessionGetViewStyle(std::string sessionId) override {
        if (!*alive_) co_return ended();
        co_return text(co_await impl_.sessionGetViewStyle(uuidOf(sessionId)));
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
    QCoro::Task<Text> sessionGetCustomScalePercent(std::string sessionId) override {
        if (!*alive_) co_return ended();
        co_return text(co_await impl_.sessionGetUiOption(uuidOf(sessionId)));
    }

    QCoro::Task<Done> mainSetLocalOption(std::string key, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.mainSetLocalOption(key, value));
    }
    QCoro::Task<Done> sessionToggleOption(std::string sessionId, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionToggleOption(uuidOf(sessionId), value));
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
    QCoro::Task<Done> sessionSetUiOption(std::string sessionId, std::string key, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionSetUiOption(uuidOf(sessionId), key, value));
    }
    QCoro::Task<Done> sessionCtrlAltDel(std::string sessionId) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionCtrlAltDel(uuidOf(sessionId)));
    }
    QCoro::Task<Done> sessionLockScreen(std::string sessionId) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionLockScreen(uuidOf(sessionId)));
    }
    QCoro::Task<Done> sessionRefresh(std::string sessionId, int display) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionRefresh(uuidOf(sessionId), static_cast<uintptr_t>(std::max(display, 0))));
    }
    QCoro::Task<Done> sessionTakeScreenshot(std::string sessionId, int display) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionTakeScreenshot(uuidOf(sessionId), static_cast<uintptr_t>(std::max(display, 0))));
    }
    QCoro::Task<Done> sessionChangeResolution(std::string sessionId, int display, int width, int height) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionChangeResolution(uuidOf(sessionId), display, width, height));
    }
    QCoro::Task<Done> sessionTogglePrivacyMode(std::string sessionId, std::string implKey, bool on) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionTogglePrivacyMode(uuidOf(sessionId), implKey, on));
    }
    QCoro::Task<Done> sessionToggleVirtualDisplay(std::string sessionId, int index, bool on) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionToggleVirtualDisplay(uuidOf(sessionId), index, on));
    }
    QCoro::Task<Done> sessionRequestVoiceCall(std::string sessionId) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionRequestVoiceCall(uuidOf(sessionId)));
    }
    QCoro::Task<Done> sessionRecordScreen(std::string sessionId, bool start) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionRecordScreen(uuidOf(sessionId), start));
    }
    QCoro::Task<Done> sessionSwitchDisplay(std::string sessionId, int display) override {
        if (!*alive_) co_return ended();
        std::vector<int32_t> list{display};
        co_return done(co_await impl_.sessionSwitchDisplay(uuidOf(sessionId), list));
    }
    QCoro::Task<Done> sessionInputString(std::string sessionId, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionInputString(uuidOf(sessionId), value));
    }
    QCoro::Task<Done> sessionInputOsPassword(std::string sessionId, std::string value) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionInputOsPassword(uuidOf(sessionId), value));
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
};

}  // namespace

ToolbarCore* toolbarCoreOf(EngineContext& context) {
    if (auto found = context.registry().find<ToolbarCore>()) return found.get();
    auto* impl = bridgeOf(context.core());
    if (!impl) return nullptr;
    auto made = std::make_shared<BridgeToolbarCore>(context, *impl);
    context.registry().put<ToolbarCore>(made, {}, /*permanent=*/true);
    return made.get();
}

}  // namespace app
