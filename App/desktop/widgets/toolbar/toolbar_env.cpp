#include "common/common.h"
#include "common/connect.h"
#include "common/engine_context.h"
#include "common/widgets/audit_dialogs.h"
#include "common/widgets/session_dialogs.h"
#include "common/widgets/session_option_dialogs.h"
#include "desktop/widgets/toolbar/toolbar_core.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "models/ffi_model.h"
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
    env->customImageQuality = [](const std::shared_ptr<FFI>& ffi) {
        ui_engine::spawn(dialog::customImageQualityDialog(ffi->sessionId(), ffi->id, ffi));
    };
    env->osPassword = [](const std::shared_ptr<FFI>& ffi, bool login, std::function<void()> afterClose) {
        if (!ffi->dialogManager) return;
        std::optional<std::string> password;
        if (login) password = std::string();
        ui_engine::spawn(dialog::showSetOSPassword(ffi->sessionId(), login, *ffi->dialogManager, password, std::move(afterClose)));
    };
    context.registry().put<ToolbarEnv>(env, {}, /*permanent=*/true);
    return env.get();
}

}  // namespace app
