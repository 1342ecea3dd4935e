#include "utils/window_machinery.h"

#include "common/bridge_frame_core.h"
#include "utils/connect.h"
#include "common/engine_context.h"
#include "common/option_helpers.h"
#include "ui_engine/task_result.h"
#include "ui_engine/window_manager.h"

namespace app {
namespace {

DesktopTabType tabTypeOf(WindowType type) {
    switch (type) {
        case WindowType::FileTransfer: return DesktopTabType::fileTransfer;
        case WindowType::ViewCamera: return DesktopTabType::viewCamera;
        case WindowType::PortForward: return DesktopTabType::portForward;
        case WindowType::Terminal: return DesktopTabType::terminal;
        default: return DesktopTabType::remoteScreen;
    }
}

}  // namespace

WindowMachinery& WindowMachinery::of(EngineContext& context) {
    auto& registry = context.registry();
    auto found = registry.find<WindowMachinery>();
    if (!found) {
        found = std::make_shared<WindowMachinery>(context);
        registry.put<WindowMachinery>(found, {}, /*permanent=*/true);
    }
    return *found;
}

WindowMachinery::WindowMachinery(EngineContext& context)
    : context_(context),
      core_([&context] { return bridgeOf(context.core()); }, [&context](const std::string& l) { context.log(l); },
            [&context](const std::string& key) { return context.options().mainGetLocalBoolOptionSync(key).value_or(false); }),
      windows_(context.facilities().windows),
      transport_(context.facilities().windows, context.scheduler(), context.engineWindowId()),
      screens_(context.facilities().screens),
      linkSource_(context.facilities().uriLinks),
      services_{core_,
                windows_,
                transport_,
                screens_,
                context.scheduler(),
                [&context](const std::string& l) { context.log(l); },
                context.engineWindowId(),
                context.values().windowType.value_or(WindowType::Main),
                !context.values().windowId.has_value(),
                !context.values().windowId.has_value()},
      positions_(services_),
      manager_(services_, positions_),
      terminalAdmin_(core_),
      links_(services_, manager_, terminalAdmin_) {}

void WindowMachinery::installMainWindowHub(MainWindowMethods::Hooks hooks) {
    if (!hooks.bumpMouse) {
        hooks.bumpMouse = [this](int dx, int dy) {
            return [](EngineContext& c, int x, int y) -> QCoro::Task<nlohmann::ordered_json> {
                nlohmann::json delta = nlohmann::json::object();
                delta["dx"] = x;
                delta["dy"] = y;
                auto answer = co_await c.host().invoke_method("bumpMouse", std::move(delta));
                co_return nlohmann::ordered_json::parse(answer.dump());
            }(context_, dx, dy);
        };
    }
    mainMethods_ = std::make_unique<MainWindowMethods>(services_, manager_, &terminalAdmin_, std::move(hooks));
    context_.facilities().windows.set_method_handler(ui_engine::MultiWindowEngine::kMainWindowId,
                                                     [this](ui_engine::MethodCall call) {
                                                         return mainMethods_->call(call.method, call.arguments,
                                                                                   call.from_window_id);
                                                     });
    manager_.installEndOfProgramListener([this] { ui_engine::spawn(context_.host().invoke_method("terminate")); });
}

DesktopTabController& WindowMachinery::installSessionWindow(const nlohmann::ordered_json& argument,
                                                            SessionWindowMethods::Hooks hooks) {
    WindowType type = services_.ownWindowType;
    tabs_ = std::make_shared<DesktopTabController>(
        tabTypeOf(type), context_.scheduler(),
        DesktopTabController::BuildVariant{[this] { return core_.isIncomingOnly(); },
                                           [this] { return core_.isOutgoingOnly(); }});
    context_.registry().put<DesktopTabController>(tabs_);
    sessionMethods_ = std::make_unique<SessionWindowMethods>(services_, positions_, manager_, *tabs_, type, std::move(hooks));
    tabs_->onTabRemoved = [this](int, const std::string&) {
        if (tabs_->length() == 0) ui_engine::spawn(sessionMethods_->closeEmptyWindow());
    };
    context_.facilities().windows.set_method_handler(services_.ownWindowId, [this](ui_engine::MethodCall call) {
        return sessionMethods_->handle(call.method, call.arguments, call.from_window_id);
    });
    sessionMethods_->openInitialTab(argument);
    return *tabs_;
}

QCoro::Task<> WindowMachinery::closeSessionWindow() {
    if (!sessionMethods_ || !tabs_) co_return;
    if (tabs_->length() > 0) {
        services_.print("close not empty multiwindow from taskbar");
        // clear() calls no tab callback, so the window is hidden once, below.
        tabs_->clear();
    }
    co_await sessionMethods_->closeEmptyWindow();
}

QCoro::Task<> WindowMachinery::closeAllWindows() {
    auto alive = context_.aliveToken();
    co_await manager_.closeAllSubWindows();
    if (!*alive) co_return;
    co_await context_.windowManager().close();
}

QCoro::Task<std::expected<void, std::string>> WindowMachinery::connect(std::string id, common::ConnectOptions options,
                                                                      QWidget* caller) {
    common::ConnectContext context{services_, services_.isMainWindow ? &manager_ : nullptr, &context_.registry(),
                                   services_.isMainWindow ? &terminalAdmin_ : nullptr,
                                   caller ? common::focusScopeClearer(caller) : std::function<void()>()};
    co_return co_await common::connect(context, std::move(id), std::move(options));
}

}  // namespace app
