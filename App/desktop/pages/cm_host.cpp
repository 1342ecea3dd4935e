// The controlled-side models' view of their window engine.

#include "models/cm_services.h"

#include <QDateTime>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/widgets/chat_page.h"
#include "main/start_up.h"
#include "models/cm_core.h"
#include "models/shared_state.h"
#include "ui_engine/task_result.h"
#include "utils/multi_window_manager.h"
#include "utils/window_machinery.h"

namespace app {

double CmHost::nowMs() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()); }

namespace {

class EngineCmHost final : public CmHost {
public:
    explicit EngineCmHost(EngineContext& context) : context_(context) {}

    bool isCm() const override { return context_.values().desktopType == DesktopType::cm; }
    QCoro::Task<> showCmWindow() override { co_await app::showCmWindow(context_); }
    QCoro::Task<> hideCmWindow() override { co_await app::hideCmWindow(context_); }
    void windowOnTop(std::optional<int> id) override {
        if (id) {
            // Another window of the engine's process, or a session window's own:
            // it comes up through the multi-window engine and the main window is told.
            auto& machinery = WindowMachinery::of(context_);
            ui_engine::spawn(app::windowOnTop(machinery.services(), machinery.manager(), *id));
            return;
        }
        // The engine's own window; the connection manager's is no window of the
        // multi-window engine, so its window manager brings it up.
        context_.log("Bring window 'null' on top");
        ui_engine::spawn([](EngineContext& c) -> QCoro::Task<> {
            auto& wm = c.windowManager();
            if (wm.is_minimized()) co_await wm.restore();
            co_await wm.show();
            co_await wm.focus();
        }(context_));
    }
    void minimizeWindow() override { ui_engine::spawn(context_.windowManager().minimize()); }
    void closeWindow() override { ui_engine::spawn(context_.windowManager().close()); }
    bool isMinimized() override { return context_.windowManager().is_minimized(); }
    QCoro::Task<> showAndResizeTopRight(int width, int height) override {
        auto& wm = context_.windowManager();
        if (wm.is_minimized()) co_await wm.restore();
        co_await wm.show();
        co_await wm.set_size(QSize(width, height));
        co_await wm.set_alignment(ui_engine::WindowAlignment::top_right);
    }
    int windowId() const override { return context_.values().windowId.value_or(-1); }
    DesktopTabController* windowTabController() override {
        if (auto registered = context_.registry().find<DesktopTabController>()) return registered.get();
        return WindowMachinery::of(context_).tabs();
    }
    ui_engine::Observable<int>* unreadChatCount(const std::string& peerId) override {
        return shared_state::unreadChatCount(context_.registry(), peerId).get();
    }
    std::unique_ptr<OverlayEntry> insertChatWindow(BlockableOverlayState* state, ChatModel& model, ChatPoint initial) override {
        QWidget* overlay = state ? state->overlay() : nullptr;
        if (!overlay) overlay = context_.rootWidget;
        if (!overlay) return nullptr;
        return makeDraggableChatWindow(context_, model, overlay, initial);
    }
    std::string translate(const std::string& key) override { return common::translate(context_, key); }
    void log(const std::string& line) override { context_.log(line); }
    void showToast(const std::string& text) override { common::showToast(context_, text); }

private:
    EngineContext& context_;
};

struct EngineCm {
    std::unique_ptr<EngineCmHost> host;
    std::unique_ptr<CmServices> services;
};

}  // namespace

std::shared_ptr<CmServices> cmServicesOf(EngineContext& context) {
    if (auto found = context.registry().find<CmServices>()) return found;
    auto holder = std::make_shared<EngineCm>();
    holder->host = std::make_unique<EngineCmHost>(context);
    holder->services = std::make_unique<CmServices>(CmServices{cmCore(context), context.scheduler(), *holder->host});
    std::shared_ptr<CmServices> services(holder, holder->services.get());
    context.registry().put<EngineCm>(holder, /*tag=*/{}, /*permanent=*/true);
    context.registry().put<CmServices>(services, /*tag=*/{}, /*permanent=*/true);
    return services;
}

}  // namespace app
