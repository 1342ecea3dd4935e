#include "desktop/pages/session_environment.h"

#include "models/cm_services.h"
#include "models/file_model_core.h"

#include <QPushButton>
#include <QWidget>

#include "common/common.h"
#include "utils/connect.h"
#include "common/dialog_manager.h"
#include "common/msg_box.h"
#include "common/widgets/audit_dialogs.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/printer_dialog.h"
#include "common/widgets/session_dialogs.h"
#include "common/widgets/session_notices.h"
#include "models/model.h"
#include "ui_engine/task_result.h"
#include "common/engine_context.h"
#include "common/state_global.h"
#include "common/desktop_tab_controller.h"
#include "models/bridge_input_core.h"
#include "models/bridge_session_core.h"
#include "models/input_services.h"
#include "utils/session_screens.h"
#include "utils/window_machinery.h"
#include "desktop/widgets/remote_textures.h"
#include "ui_engine/gpu_textures.h"
#include "ui_engine/pixel_buffer_textures.h"

namespace app {

namespace {

class EngineSessionWindow final : public SessionWindow {
public:
    explicit EngineSessionWindow(EngineContext& context) : context_(context), alive_(context.aliveToken()) {}

    std::optional<DesktopType> desktopType() const override { if (!*alive_) return {}; return context_.values().desktopType; }
    bool isInputSourceUi() override { if (!*alive_) return {}; return context_.stateGlobal().getInputSource() == "Input source 2"; }
    void rereadInputSource() override { if (!*alive_) return; context_.stateGlobal().getInputSource(true); }
    void resetLastResolutionGroupValues(const std::string& peerId) override { if (!*alive_) return;
        context_.stateGlobal().resetLastResolutionGroupValues(peerId);
    }
    QCoro::Task<ui_engine::MethodResult> callWindow(int windowId, std::string method, nlohmann::ordered_json args) override { if (!*alive_) co_return ui_engine::MethodResult{false, nullptr, "the engine has ended"};
        co_return co_await context_.facilities().windows.invoke_method(context_.engineWindowId(), windowId, std::move(method),
                                                                        std::move(args));
    }
    // A terminal window closes as a whole (all its tabs share the peer's session).
    void closeConnection(std::optional<std::string> id) override { if (!*alive_) return;
        auto terminals = context_.registry().find<DesktopTabController>();
        if (terminals && terminals->tabType() == DesktopTabType::terminal) {
            common::closeConnection(context_.registry(), std::move(id), [this](const std::string& l) { context_.log(l); });
            return;
        }
        if (auto* tabs = WindowMachinery::of(context_).tabs()) tabs->closeBy(id);
    }
    bool handleUriLink(const std::string& uri) override { if (!*alive_) return {}; return WindowMachinery::of(context_).links().handleUriLink(std::vector<std::string>{uri}); }
    // Without a window id: the engine's own window comes up (the main window, in the main engine).
    void windowOnTop() override {
        if (!*alive_) return;
        auto& machinery = WindowMachinery::of(context_);
        ui_engine::spawn(app::windowOnTop(machinery.services(), machinery.manager()));
    }
    QCoro::Task<> closeAllWindows() override {
        if (!*alive_) co_return;
        co_await WindowMachinery::of(context_).closeAllWindows();
    }
    void setClipboardText(const std::string& text) override { if (!*alive_) return; context_.facilities().clipboard.set_text(text); }
    std::string translate(const std::string& key) override { if (!*alive_) return {}; return common::translate(context_, key); }
    double viewWidth() override { if (!*alive_) return {}; return context_.rootWidget ? context_.rootWidget->width() : 0; }
    double viewHeight() override { if (!*alive_) return {}; return context_.rootWidget ? context_.rootWidget->height() : 0; }
    double devicePixelRatio() override { if (!*alive_) return 1.0; return context_.rootWidget ? context_.rootWidget->devicePixelRatioF() : 1.0; }
    bool fullscreen() override { if (!*alive_) return {}; return context_.stateGlobal().fullscreen.get(); }
    void setFullscreen(bool value) override { if (!*alive_) return; context_.stateGlobal().setFullscreen(value); }
    void setRelativeMouseModeState(const std::string& peerId, std::optional<bool> on) override { if (!*alive_) return;
        context_.stateGlobal().relativeMouseMode.update([&](auto& map) {
            if (on) {
                map[peerId] = *on;
            } else {
                map.erase(peerId);
            }
        });
    }
    QCoro::Task<std::vector<Rect>> screenRects() override { if (!*alive_) co_return std::vector<Rect>{};
        co_return co_await screens().screenRects();
    }
    QCoro::Task<> tryMoveToScreenAndSetFullscreen(Rect screen) override { if (!*alive_) co_return;
        co_await screens().tryMoveToScreenAndSetFullscreen(screen);
    }
    void openMonitorInNewTabOrWindow(int display, const std::string& peerId, int displayCount,
                                     std::optional<Rect> screen) override { if (!*alive_) return;
        screens().openMonitorInNewTabOrWindow(display, peerId, displayCount, screen);
    }
    QCoro::Task<std::vector<RemoteWindowCoords>> otherRemoteWindowCoords() override {
        if (!*alive_) co_return std::vector<RemoteWindowCoords>{};
        co_return co_await WindowMachinery::of(context_).manager().getOtherRemoteWindowCoordsFromMain();
    }

private:
    // Over the engine's window machinery, made at the first use.
    SessionScreens& screens() {
        if (!screens_) {
            auto& machinery = WindowMachinery::of(context_);
            screens_.emplace(machinery.services(), machinery.positions());
        }
        return *screens_;
    }

    EngineContext& context_;
    std::shared_ptr<const bool> alive_;
    std::optional<SessionScreens> screens_;
};

// The session model's dialogs on the session's own dialog manager.
class ManagerSessionDialogs final : public SessionDialogs {
public:
    ManagerSessionDialogs(EngineContext& context, OverlayDialogManager& manager, std::weak_ptr<FFI> session)
        : context_(context), manager_(manager), alive_(context.aliveToken()), session_(std::move(session)) {}

    void dismissAll() override { if (!*alive_) return; manager_.dismissAll(); }
    void dismissByTag(const std::string& tag) override { if (!*alive_) return; manager_.dismissByTag(tag); }
    void showWaiting(const std::string& tag, const std::string& type, const std::string& title, const std::string& text,
                     std::function<void()> onCancel) override { if (!*alive_) return;
        EngineContext& context = context_;
        OverlayDialogManager::Builder<bool> builder = [&context, type, title, text, onCancel](
                                                          OverlayDialogManager::RebuildFn, OverlayDialogManager::CloseFn<bool> close,
                                                          QWidget*) -> QWidget* {
            auto cancel = [close, onCancel] {
                close(std::nullopt);
                if (onCancel) onCancel();
            };
            CustomAlertDialog::Options o;
            o.content = common::msgboxContent(context, type, title, text);
            o.actions.push_back(common::dialogButton(context, "Cancel", cancel, common::DialogButtonOptions::outlined()));
            o.onCancel = cancel;
            return new CustomAlertDialog(std::move(o));
        };
        ui_engine::spawn(manager_.show<bool>(std::move(builder), tag));
    }
    void msgBox(const std::string& sessionId, const std::string& type, const std::string& title, const std::string& text,
                const std::string& link, SessionMsgBoxActions actions) override { if (!*alive_) return;
        common::MsgBoxOptions options;
        if (actions.reconnect) {
            auto reconnect = actions.reconnect;
            options.reconnect = [reconnect](OverlayDialogManager&, const std::string&, bool forceRelay) { reconnect(forceRelay); };
        }
        options.reconnectTimeout = actions.reconnectTimeout;
        options.onSubmit = actions.onSubmit;
        common::msgBox(sessionId, type, title, text, link, manager_, std::move(options));
    }
    void showLoading(const std::string& text, std::function<void()> onCancel) override { if (!*alive_) return;
        manager_.showLoading(text, std::move(onCancel));
    }
    void showToast(const std::string& text) override { if (!*alive_) return; common::showToast(context_, text); }
    void wrongPasswordDialog(const std::string& sid, const std::string& type, const std::string& title,
                             const std::string& text) override { if (!*alive_) return;
        dialog::wrongPasswordDialog(sid, manager_, type, title, text);
    }
    void enter2FaDialog(const std::string& sid) override { if (!*alive_) return; dialog::enter2FaDialog(sid, manager_); }
    void enterPasswordDialog(const std::string& sid) override { if (!*alive_) return; dialog::enterPasswordDialog(sid, manager_); }
    void enterUserLoginDialog(const std::string& sid, bool wait) override { if (!*alive_) return;
        dialog::enterUserLoginDialog(sid, manager_, wait);
    }
    void enterUserLoginAndPasswordDialog(const std::string& sid) override { if (!*alive_) return;
        dialog::enterUserLoginAndPasswordDialog(sid, manager_);
    }
    void showWaitAcceptDialog(const std::string& type, const std::string& title, const std::string& text) override { if (!*alive_) return;
        dialog::showWaitAcceptDialog(type, title, text, manager_);
    }
    void showOnBlockDialog(const std::string& sid, const std::string& type, const std::string& title,
                           const std::string& text) override { if (!*alive_) return;
        dialog::showOnBlockDialog(sid, type, title, text, manager_);
    }
    void showWaitUacDialog(const std::string& sid, const std::string& type) override { if (!*alive_) return;
        dialog::showWaitUacDialog(sid, manager_, type);
    }
    void showElevationError(const std::string& sid, const std::string& type, const std::string& title,
                            const std::string& text) override { if (!*alive_) return;
        dialog::showElevationError(sid, type, title, text, manager_);
    }
    void showWindowsSessionsDialog(const std::string& sid, const std::string& sessions) override { if (!*alive_) return;
        dialog::showWindowsSessionsDialog(common::translate(context_, "Multiple Windows sessions found"),
                                          common::translate(context_, "Please select the session you want to connect to"),
                                          manager_, sid, sessions);
    }
    void showRelayHint(const std::string& tag, const std::string& type, const std::string& title, const std::string& fullText,
                       std::vector<RelayHintButton> buttons, std::function<void()> onDismiss) override { if (!*alive_) return;
        EngineContext& context = context_;
        OverlayDialogManager::Builder<bool> builder = [&context, type, title, fullText, buttons](
                                                          OverlayDialogManager::RebuildFn, OverlayDialogManager::CloseFn<bool> close,
                                                          QWidget*) -> QWidget* {
            CustomAlertDialog::Options o;
            o.content = common::msgboxContent(context, type, title, fullText);
            for (const auto& b : buttons) {
                common::DialogButtonOptions bo;
                bo.isOutline = b.outlined;
                if (b.green) bo.buttonStyle = "background: #4caf50; color: white;";
                auto action = b.action;
                const bool isClose = b.label == "Close";
                o.actions.push_back(common::dialogButton(context, b.label, [action, close, isClose] {
                    // Close leaves the connection first, then the box; the others close the box
                    // first, so that the reconnect's dismissal is not taken for a Close.
                    if (!isClose) close(true);
                    if (action) action();
                    if (isClose) close(true);
                }, bo));
            }
            auto* dialog = new CustomAlertDialog(std::move(o));
            dialog->setObjectName("relayHintDialog");
            return dialog;
        };
        ui_engine::spawn([](OverlayDialogManager* m, OverlayDialogManager::Builder<bool> b, std::string t,
                            std::function<void()> dismissed, std::shared_ptr<const bool> alive) -> QCoro::Task<> {
            std::optional<bool> answer;
            try {
                answer = co_await m->show<bool>(std::move(b), std::move(t));
            } catch (const OverlayDialogError&) {
                co_return;
            }
            if (!answer && *alive && dismissed) dismissed();
        }(&manager_, std::move(builder), tag, std::move(onDismiss), alive_));
    }
    bool allowAskForNoteAtEndOfConnection(bool closing) override { if (!*alive_) return false;
        auto session = session_.lock();
        return dialog::allowAskForNoteAtEndOfConnection(session.get(), closing);
    }
    QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(std::string type, std::string title, std::string text) override {
        if (!*alive_) co_return false;
        co_return co_await dialog::showConnEndAuditDialogCloseCanceled(session_.lock(), type, title, text);
    }
    void showTextToast(const std::string& text, bool error, int ms) override { if (!*alive_) return;
        app::showTextToast(context_, text, error, ms);
    }
    void showLoadingToast(int ms) override { if (!*alive_) return; app::showLoadingToast(context_, ms); }
    void showScreenshotChoice(const std::string& tag, ScreenshotChoice choice) override { if (!*alive_) return;
        app::showScreenshotChoice(manager_, tag, std::move(choice));
    }
    QCoro::Task<std::optional<std::string>> saveFile(std::string title, std::string name, std::vector<std::string> ext) override {
        if (!*alive_) co_return std::nullopt;
        co_return co_await askSaveFile(context_, std::move(title), std::move(name), std::move(ext));
    }
    void showPrinterRequest(const std::string& sid, int jobId, const std::string& path) override { if (!*alive_) return;
        showPrinterRequestDialog(sid, jobId, path, manager_);
    }

private:
    EngineContext& context_;
    OverlayDialogManager& manager_;
    std::shared_ptr<const bool> alive_;
    std::weak_ptr<FFI> session_;
};

// Holds what the services refer to.
struct SessionEnvironment {
    explicit SessionEnvironment(EngineContext& context) : http(context) {}
    std::unique_ptr<SessionCore> core;
    ApiHttpService http;
    ui_engine::QtCustomCursors cursors;
    std::unique_ptr<EngineSessionWindow> window;
    std::unique_ptr<SessionServices> services;
    std::unique_ptr<InputCore> inputCore;
    std::unique_ptr<LocalKeyboard> keyboard;
    std::unique_ptr<InputServices> input;
    std::unique_ptr<RemoteTextureFactory> textures;
};

}  // namespace

std::shared_ptr<SessionServices> sessionServicesOf(EngineContext& context) {
    // The services keep their environment alive.
    if (auto env = context.registry().find<SessionEnvironment>()) return std::shared_ptr<SessionServices>(env, env->services.get());
    auto core = makeBridgeSessionCore(context);
    if (!core) return nullptr;
    auto env = std::make_shared<SessionEnvironment>(context);
    env->core = std::move(core);
    env->window = std::make_unique<EngineSessionWindow>(context);
    env->services = std::unique_ptr<SessionServices>(new SessionServices{*env->core, context.scheduler(), context.registry(),
                                                                         *env->window, env->http, env->cursors,
                                                                         [&context, alive = context.aliveToken()](const std::string& l) {
                                                                             if (*alive) context.log(l);
                                                                         },
                                                                         nullptr, {}});
    // Each session gets a dialog manager of its own at its first dialog.
    env->services->makeDialogs = [&context, alive = context.aliveToken()](FFI& ffi) -> std::unique_ptr<SessionDialogs> {
        if (!*alive) return std::make_unique<LoggingSessionDialogs>([](const std::string&) {});
        if (!ffi.dialogManager) ffi.dialogManager = std::make_unique<OverlayDialogManager>(context);
        return std::make_unique<ManagerSessionDialogs>(context, *ffi.dialogManager, ffi.weak_from_this());
    };
    env->textures = std::make_unique<RemoteTextureFactory>(
        *env->core, ui_engine::PixelBufferTextures::instance(), ui_engine::QtGpuTextures::instance(), context.scheduler(),
        [&context, alive = context.aliveToken()](const std::string& l) {
            if (*alive) context.log(l);
        });
    env->services->textures = env->textures.get();
    env->inputCore = makeBridgeInputCore(context);
    if (!env->inputCore) env->inputCore = std::make_unique<NullInputCore>();
    env->keyboard = std::make_unique<LocalKeyboard>(std::shared_ptr<LockStateSource>(makeX11LockStateSource()));
    env->input = std::unique_ptr<InputServices>(new InputServices{*env->inputCore, *env->keyboard, &context.host(),
                                                                  context.engineWindowId(), {}, {}, {}});
    auto alive = context.aliveToken();
    env->input->windowFrame = [&context, alive]() -> std::optional<Rect> {
        if (!*alive || !context.rootWidget) return std::nullopt;
        const QWidget* w = context.rootWidget->window();
        if (!w || w->isHidden()) return std::nullopt;
        const QRect g = w->geometry();
        return Rect::fromLTWH(g.x(), g.y(), g.width(), g.height());
    };
    env->input->viewPhysicalHeight = [&context, alive]() -> std::optional<std::pair<double, double>> {
        if (!*alive || !context.rootWidget) return std::nullopt;
        const QWidget* w = context.rootWidget->window();
        const double ratio = w->devicePixelRatioF();
        return std::make_pair(w->height() * ratio, ratio);
    };
    env->input->toast = [&context, alive](const std::string& text, bool centred) {
        if (*alive) common::showToast(context, text, centred ? QPointF(0.0, 0.0) : QPointF(0.0, 0.8));
    };
    env->services->input = env->input.get();
    // Every session object carries a chat model (and a server model) on these.
    (void)cmServicesOf(context);
    // ...and a file model on the engine's file calls.
    (void)fileCore(context);
    context.registry().put<SessionEnvironment>(env, {}, /*permanent=*/true);
    return std::shared_ptr<SessionServices>(env, env->services.get());
}

}  // namespace app
