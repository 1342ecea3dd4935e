#include "desktop/pages/session_environment.h"

#include <QWidget>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/state_global.h"
#include "desktop/widgets/tabbar/desktop_tab_controller.h"
#include "models/bridge_session_core.h"
#include "utils/window_machinery.h"

namespace app {

namespace {

class EngineSessionWindow final : public SessionWindow {
public:
    explicit EngineSessionWindow(EngineContext& context) : context_(context) {}

    std::optional<DesktopType> desktopType() const override { return context_.values().desktopType; }
    bool isInputSourceUi() override { return context_.stateGlobal().getInputSource() == "Input source 2"; }
    void rereadInputSource() override { context_.stateGlobal().getInputSource(true); }
    void resetLastResolutionGroupValues(const std::string& peerId) override {
        context_.stateGlobal().resetLastResolutionGroupValues(peerId);
    }
    QCoro::Task<ui_engine::MethodResult> callWindow(int windowId, std::string method, nlohmann::ordered_json args) override {
        co_return co_await context_.facilities().windows.invoke_method(context_.engineWindowId(), windowId, std::move(method),
                                                                        std::move(args));
    }
    void closeConnection(std::optional<std::string> id) override {
        if (auto* tabs = WindowMachinery::of(context_).tabs()) tabs->closeBy(id);
    }
    bool handleUriLink(const std::string& uri) override { return WindowMachinery::of(context_).links().handleUriLink(std::vector<std::string>{uri}); }
    void setClipboardText(const std::string& text) override { context_.facilities().clipboard.set_text(text); }
    std::string translate(const std::string& key) override { return common::translate(context_, key); }
    double viewWidth() override { return context_.rootWidget ? context_.rootWidget->width() : 0; }
    double viewHeight() override { return context_.rootWidget ? context_.rootWidget->height() : 0; }
    double devicePixelRatio() override { return context_.rootWidget ? context_.rootWidget->devicePixelRatioF() : 1.0; }
    bool fullscreen() override { return context_.stateGlobal().fullscreen.get(); }

private:
    EngineContext& context_;
};

// Holds what the services refer to.
struct SessionEnvironment {
    std::unique_ptr<SessionCore> core;
    QtHttpService http;
    ui_engine::QtCustomCursors cursors;
    std::unique_ptr<EngineSessionWindow> window;
    std::unique_ptr<SessionServices> services;
};

}  // namespace

std::shared_ptr<SessionServices> sessionServicesOf(EngineContext& context) {
    // The services keep their environment alive.
    if (auto env = context.registry().find<SessionEnvironment>()) return std::shared_ptr<SessionServices>(env, env->services.get());
    auto core = makeBridgeSessionCore(context);
    if (!core) return nullptr;
    auto env = std::make_shared<SessionEnvironment>();
    env->core = std::move(core);
    env->window = std::make_unique<EngineSessionWindow>(context);
    env->services = std::unique_ptr<SessionServices>(new SessionServices{*env->core, context.scheduler(), context.registry(),
                                                                         *env->window, env->http, env->cursors,
                                                                         [&context](const std::string& l) { context.log(l); }, nullptr, {}});
    context.registry().put<SessionEnvironment>(env, {}, /*permanent=*/true);
    return std::shared_ptr<SessionServices>(env, env->services.get());
}

}  // namespace app
