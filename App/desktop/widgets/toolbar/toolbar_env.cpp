#include <QCheckBox>
#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/msg_box.h"
#include "common/state_global.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/login.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "utils/connect.h"
#include "common/engine_context.h"
#include "common/widgets/audit_dialogs.h"
#include "common/widgets/session_dialogs.h"
#include "common/widgets/session_option_dialogs.h"
#include "desktop/widgets/toolbar/toolbar_core.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "models/ffi_model.h"
#include "models/input_core.h"
#include "models/input_services.h"
#include "models/session_services.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app {

ToolbarEnv* toolbarEnvOf(EngineContext& context) {
    if (auto found = context.registry().find<ToolbarEnv>()) return found.get();
    ToolbarCore* core = toolbarCoreOf(context);
    if (!core) return nullptr;
    auto env = std::make_shared<ToolbarEnv>(*core, context.scheduler(), context.registry());
    env->translate = [&context](const std::string& key) { return common::translate(context, key); };
    env->log = [&context](const std::string& line) { context.log(line); };
    env->connect = [&context](const std::string& kind, const std::string& peerId, std::optional<std::string> token,
                              const std::string& loginMethod) {
        common::ConnectOptions options;
        options.isFileTransfer = kind == "file";
        options.isViewCamera = kind == "camera";
        options.isTerminal = kind == "terminal";
        options.isTcpTunneling = kind == "tunnel";
        options.connToken = std::move(token);
        options.loginMethod = loginMethod;
        ui_engine::spawn(WindowMachinery::of(context).connect(peerId, options));
    };
    env->clipboardText = [&context]() -> std::optional<std::string> {
        const std::string text = context.facilities().clipboard.text();
        if (text.empty()) return std::nullopt;
        return text;
    };
    env->screenCount = [&context] { return static_cast<int>(context.facilities().screens.screens().size()); };
    env->requestElevation = [](const std::shared_ptr<FFI>& ffi) {
        if (ffi->dialogManager) dialog::showRequestElevationDialog(ffi->sessionId(), *ffi->dialogManager);
    };
    env->confirmRestart = [](const std::shared_ptr<FFI>& ffi) {
        if (ffi->dialogManager)
            ui_engine::spawn(dialog::showRestartRemoteDevice(*ffi->ffiModel->pi, ffi->id, ffi->sessionId(), *ffi->dialogManager));
    };
    env->confirmSwitchSides = [](const std::shared_ptr<FFI>& ffi) {
        if (ffi->dialogManager) dialog::showConfirmSwitchSidesDialog(ffi->sessionId(), ffi->id, *ffi->dialogManager);
    };
    env->auditNote = [](const std::shared_ptr<FFI>& ffi) { dialog::showAuditDialog(ffi); };
    // The window's own account (its process-wide session object) signs in.
    env->loginDialog = [&context] {
        return [](EngineContext& c) -> QCoro::Task<bool> {
            auto window = c.registry().find<FFI>();
            if (!window || !window->userModel || !window->dialogManager) co_return false;
            auto answer = co_await loginDialog(*window->userModel, *window->dialogManager);
            co_return answer.value_or(false);
        }(context);
    };
    env->refreshCurrentUser = [&context] {
        ui_engine::spawn(WindowMachinery::of(context).services().transport.invokeMethod(
            ui_engine::MultiWindowEngine::kMainWindowId, "refresh_current_user", ""));
    };
    env->connEndNoteCloseCanceled = [](std::shared_ptr<FFI> ffi) -> QCoro::Task<bool> {
        co_return co_await dialog::showConnEndAuditDialogCloseCanceled(std::move(ffi));
    };
    env->customImageQuality = [](const std::shared_ptr<FFI>& ffi) {
        ui_engine::spawn(dialog::customImageQualityDialog(ffi->sessionId(), ffi->id, ffi));
    };
    env->osPassword = [](const std::shared_ptr<FFI>& ffi, bool login, std::function<void()> afterClose) {
        if (!ffi->dialogManager) return;
        std::optional<std::string> password;
        if (login) password = std::string();
        ui_engine::spawn(dialog::showSetOSPassword(ffi->sessionId(), login, *ffi->dialogManager, password, std::move(afterClose)));
    };
    env->inputSource = [&context] { return context.stateGlobal().getInputSource(); };
    env->setInputSource = [&context](std::string sessionId, std::string key) {
        return [](EngineContext& c, std::string sid, std::string k) -> QCoro::Task<> {
            (void)co_await c.stateGlobal().setInputSource(std::move(sid), std::move(k));
        }(context, std::move(sessionId), std::move(key));
    };
    env->trackpadSpeed = [](const std::shared_ptr<FFI>& ffi) { dialog::trackpadSpeedDialog(ffi->sessionId(), ffi); };
    env->kbLayoutType = [&context] { return kbLayoutTypeOf(context.registry())->get(); };
    env->showKBLayoutTypeChooser = [](const std::shared_ptr<FFI>& ffi, const std::string& localPlatform) {
        (void)ffi->sessionDialogs();
        auto* input = ffi->services().input;
        if (ffi->dialogManager) showKBLayoutTypeChooser(localPlatform, *ffi->dialogManager, input ? input->core : nullInputCore());
    };
    env->waylandConsentDialog = [&context](const std::shared_ptr<FFI>& ffi, std::shared_ptr<WaylandKeyboardConsent> consent) {
        (void)ffi->sessionDialogs();
        if (!ffi->dialogManager) return;
        OverlayDialogManager::Builder<bool> builder = [&context, consent](OverlayDialogManager::RebuildFn rebuild,
                                                                          OverlayDialogManager::CloseFn<bool> close,
                                                                          QWidget*) -> QWidget* {
            consent->redraw = [consent, rebuild] {
                if (!consent->closed()) rebuild();
            };
            consent->closeDialog = [close] { close(true); };
            const bool busy = consent->busy();
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(common::msgboxContent(context, "info", "wayland-keyboard-input-disabled-tip",
                                                    "wayland-keyboard-input-consent-tip"));
            auto* why = new QPushButton(QString::fromStdString(common::translate(context, "Why this happens")), content);
            why->setObjectName("waylandWhyLink");
            why->setFlat(true);
            why->setCursor(Qt::PointingHandCursor);
            QFont underlined = why->font();
            underlined.setUnderline(true);
            why->setFont(underlined);
            why->setStyleSheet("QPushButton { border: none; text-align: left; color: palette(link); }");
            why->setEnabled(!busy);
            QObject::connect(why, &QPushButton::clicked, why, [&context] {
                if (!QDesktopServices::openUrl(QUrl("https://kestrova.example/docs/wayland-keyboard")))
                    context.log("Failed to open Wayland keyboard issue URL");
            });
            column->addWidget(why, 0, Qt::AlignLeft);
            auto* remember = new QCheckBox(QString::fromStdString(common::translate(context, "remember-wayland-keyboard-choice-tip")), content);
            remember->setObjectName("waylandRemember");
            remember->setChecked(consent->remember);
            remember->setEnabled(!busy);
            QObject::connect(remember, &QCheckBox::toggled, remember, [consent](bool on) {
                if (!consent->busy()) consent->remember = on;
            });
            column->addWidget(remember);
            auto ok = [consent] { ui_engine::spawn(consent->ok()); };
            auto cancel = [consent] {
                if (!consent->busy()) consent->cancel();
            };
            CustomAlertDialog::Options o;
            o.content = content;
            auto* cancelButton = common::dialogButton(context, "Cancel", cancel, common::DialogButtonOptions::outlined());
            auto* okButton = common::dialogButton(context, "OK", ok);
            cancelButton->setEnabled(!busy);
            okButton->setEnabled(!busy);
            o.actions.push_back(cancelButton);
            o.actions.push_back(okButton);
            o.onSubmit = ok;
            o.onCancel = cancel;
            o.maxContentWidth = 500;
            auto* dialog = new CustomAlertDialog(std::move(o));
            dialog->setObjectName("waylandKeyboardConsentDialog");
            return dialog;
        };
        ui_engine::spawn([](OverlayDialogManager* m, OverlayDialogManager::Builder<bool> b,
                            std::shared_ptr<WaylandKeyboardConsent> c) -> QCoro::Task<> {
            try {
                (void)co_await m->show<bool>(std::move(b), std::nullopt, false, false);
            } catch (const OverlayDialogError&) {
            }
            c->finished();
        }(ffi->dialogManager.get(), std::move(builder), consent));
    };
    context.registry().put<ToolbarEnv>(env, {}, /*permanent=*/true);
    return env.get();
}

}  // namespace app
