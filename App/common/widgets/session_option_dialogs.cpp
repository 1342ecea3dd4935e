#include "common/widgets/session_option_dialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_icons.h"
#include "utils/connect.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/session_dialog_core.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/session_notices.h"
#include "common/widgets/setting_widgets.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/session_state.h"
#include "ui_engine/task_result.h"

namespace app::dialog {

namespace {

using Rebuild = OverlayDialogManager::RebuildFn;
template <typename T>
using Close = OverlayDialogManager::CloseFn<T>;

QString tr(EngineContext& context, const std::string& key) { return QString::fromStdString(common::translate(context, key)); }

OverlayDialogManager* managerOf(FFI& session) {
    if (!session.dialogManager) session.sessionDialogs();
    return session.dialogManager.get();
}

template <typename T>
void showDetached(OverlayDialogManager& manager, OverlayDialogManager::Builder<T> builder) {
    ui_engine::spawn([](OverlayDialogManager* m, OverlayDialogManager::Builder<T> b) -> QCoro::Task<> {
        try {
            co_await m->show<T>(std::move(b));
        } catch (const OverlayDialogError&) {
        }
    }(&manager, std::move(builder)));
}

}  // namespace

CustomQualityRules customQualityRules(bool usingPublic, std::optional<bool> isDirect, const std::string& peerVersion) {
    const bool relayedOnPublic = usingPublic && isDirect != std::optional<bool>(true);
    return CustomQualityRules{relayedOnPublic || compareVersions(peerVersion, "1.2.0") < 0,
                              relayedOnPublic || compareVersions(peerVersion, "1.2.2") < 0};
}

int initialCustomQuality(const std::optional<std::vector<int>>& stored, bool hideMoreQuality) {
    if (!stored || stored->empty()) return 50;
    const int v = stored->front();
    return v < 10 || v > (hideMoreQuality ? 100 : 2000) ? 50 : v;
}

int initialCustomFps(const std::optional<std::string>& stored) {
    if (!stored) return 30;
    auto v = evt::parseReal(*stored);
    if (!v || *v < 5 || *v > 120) return 30;
    return static_cast<int>(*v);
}

QCoro::Task<> CustomValuesWriter::write(std::optional<double> quality, std::optional<double> fps) {
    if (quality) {
        quality_set_ = true;
        co_await core_.sessionSetCustomImageQuality(session_id_, static_cast<int>(*quality));
    }
    if (fps) {
        fps_set_ = true;
        co_await core_.sessionSetCustomFps(session_id_, static_cast<int>(*fps));
    }
    if (!quality_set_) {
        quality_set_ = true;
        co_await core_.sessionSetCustomImageQuality(session_id_, init_quality_);
    }
    if (!hide_fps_ && !fps_set_) {
        fps_set_ = true;
        co_await core_.sessionSetCustomFps(session_id_, init_fps_);
    }
}

QCoro::Task<> customImageQualityDialog(std::string sessionId, std::string peerId, std::shared_ptr<FFI> session) {
    if (!session) co_return;
    OverlayDialogManager* manager = managerOf(*session);
    if (!manager) co_return;
    EngineContext& context = manager->context();
    std::weak_ptr<bool> alive = manager->aliveToken();
    auto& core = sessionDialogCore(context);
    std::optional<bool> isDirect;
    if (auto state = connection_type_state::find(context.registry(), peerId)) isDirect = state->direct.get().empty();
    const bool usingPublic = (co_await core.mainIsUsingPublicServer()).value_or(false);
    const auto rules = customQualityRules(usingPublic, isDirect, session->ffiModel->pi->version);
    auto stored = co_await core.sessionGetCustomImageQuality(sessionId);
    auto fpsText = co_await core.sessionGetOption(sessionId, "custom-fps");
    if (alive.expired()) co_return;
    const int quality = initialCustomQuality(stored ? *stored : std::nullopt, rules.hideMoreQuality);
    const int fps = initialCustomFps(fpsText ? *fpsText : std::nullopt);

    auto writer = std::make_shared<CustomValuesWriter>(core, sessionId, quality, fps, rules.hideFps);
    auto setCustomValues = [&context, writer](std::optional<double> q, std::optional<double> f) {
        return [](EngineContext& c, std::shared_ptr<CustomValuesWriter> w, std::optional<double> quality,
                  std::optional<double> rate) -> QCoro::Task<> {
            c.log("setCustomValues quality:" + (quality ? std::to_string(static_cast<int>(*quality)) : std::string("null")) +
                  ", fps:" + (rate ? std::to_string(static_cast<int>(*rate)) : std::string("null")));
            co_await w->write(quality, rate);
        }(context, writer, q, f);
    };
    CustomImageQualityOptions options;
    options.setQuality = [setCustomValues](double v) { ui_engine::spawn(setCustomValues(v, std::nullopt)); };
    options.setFps = [setCustomValues](double v) { ui_engine::spawn(setCustomValues(std::nullopt, v)); };
    options.showFps = !rules.hideFps;
    options.showMoreQuality = !rules.hideMoreQuality;
    options.initFps = fps;
    options.initQuality = quality;
    auto* content = customImageQualityWidget(context, options);
    OverlayDialogManager* m = manager;
    auto* close = common::dialogButton(context, "Close", [setCustomValues, m, alive] {
        ui_engine::spawn(setCustomValues(std::nullopt, std::nullopt));
        if (!alive.expired()) m->dismissAll();
    });
    common::msgBoxCommon(*manager, "Custom Image Quality", content, {close});
}

std::optional<int> validateTrackpadSpeed(const std::string& text) {
    bool ok = false;
    const int v = QString::fromStdString(text).trimmed().toInt(&ok);
    if (!ok || v < TrackpadSpeedWidget::kMin || v > TrackpadSpeedWidget::kMax) return std::nullopt;
    return v;
}

void trackpadSpeedDialog(const std::string& sessionId, std::shared_ptr<FFI> session) {
    if (!session) return;
    OverlayDialogManager* manager = managerOf(*session);
    if (!manager) return;
    EngineContext& context = manager->context();
    struct State {
        int oldSpeed = 100;
        std::shared_ptr<SimpleWrapper<int>> value;
        std::string text;
        bool inProgress = false;
    };
    auto state = std::make_shared<State>();
    state->oldSpeed = session->inputModel->trackpadSpeed;
    state->value = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{state->oldSpeed});
    state->text = std::to_string(state->oldSpeed);
    std::weak_ptr<FFI> weak = session;
    OverlayDialogManager::Builder<bool> builder = [&context, state, sessionId, weak](Rebuild rebuild, Close<bool> close,
                                                                                     QWidget*) -> QWidget* {
        auto submit = std::make_shared<std::function<void(std::optional<std::string>)>>();
        *submit = [&context, state, sessionId, weak, rebuild, close](std::optional<std::string> given) {
            if (state->inProgress) return;
            if (given) state->text = *given;
            auto speed = validateTrackpadSpeed(state->text);
            if (!speed) {
                showTextToast(context, common::translate(context, "Invalid format") + ": " + std::to_string(TrackpadSpeedWidget::kMin) +
                                           "-" + std::to_string(TrackpadSpeedWidget::kMax),
                              true);
                return;
            }
            state->inProgress = true;
            rebuild();
            ui_engine::spawn([](EngineContext& ctx, std::shared_ptr<State> s, std::string sid, std::weak_ptr<FFI> w, int newSpeed,
                                Rebuild rb, Close<bool> cl) -> QCoro::Task<> {
                std::optional<std::string> error;
                if (newSpeed != s->oldSpeed) {
                    auto live = w.lock();
                    if (!live) co_return;
                    auto r = co_await sessionDialogCore(ctx).sessionSetTrackpadSpeed(sid, newSpeed);
                    if (!r) {
                        error = r.error();
                    } else if (auto again = w.lock()) {
                        again->inputModel->trackpadSpeed = newSpeed;
                        co_await again->inputModel->updateTrackpadSpeed();
                    }
                }
                if (!error) {
                    cl(true);
                    co_return;
                }
                ctx.log("Failed to save trackpad speed: " + *error);
                showTextToast(ctx, common::translate(ctx, "Failed"), true);
                s->inProgress = false;
                rb();
            }(context, state, sessionId, weak, *speed, rebuild, close));
        };
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* widget = new TrackpadSpeedWidget(
            context, state->value, {}, [state](const std::string& t) { state->text = t; },
            [submit](const std::string& t) { (*submit)(t); });
        widget->field()->setText(QString::fromStdString(state->text));
        widget->setEnabled(!state->inProgress);
        layout->addWidget(widget);
        auto cancel = [close, state] {
            if (!state->inProgress) close(std::nullopt);
        };
        CustomAlertDialog::Options o;
        auto* title = common::plainLabel(tr(context, "Trackpad speed"));
        QFont f = title->font();
        f.setPixelSize(21);
        title->setFont(f);
        o.titleWidget = title;
        o.content = content;
        auto* cancelButton = common::dialogButton(context, "Cancel", cancel, dialog_icons::cancelButtonOptions());
        cancelButton->setEnabled(!state->inProgress);
        auto* okButton = common::dialogButton(context, "OK", [submit] { (*submit)(std::nullopt); }, dialog_icons::okButtonOptions());
        okButton->setEnabled(!state->inProgress);
        o.actions = {cancelButton, okButton};
        o.onSubmit = [submit] { (*submit)(std::nullopt); };
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("trackpadSpeedDialog");
        return dialog;
    };
    showDetached(*manager, std::move(builder));
}

QCoro::Task<> showRestartRemoteDevice(const PeerInfo& pi, std::string peerId, std::string sessionId, OverlayDialogManager& manager) {
    EngineContext& context = manager.context();
    const std::string text = common::translate(context, "Are you sure you want to restart") + " \n" + pi.username + "@" +
                             pi.hostname + "(" + peerId + ") ?";
    OverlayDialogManager::Builder<bool> builder = [&context, text](Rebuild, Close<bool> close, QWidget*) -> QWidget* {
        auto* title = common::plainLabel();
        title->setTextFormat(Qt::RichText);
        title->setText(QString::fromUtf8("<span style='color:#e53935;font-size:28px'>\u26A0</span>  ") +
                       tr(context, "Restart remote device").toHtmlEscaped());
        title->setObjectName("restartTitle");
        QFont f = title->font();
        f.setPixelSize(21);
        title->setFont(f);
        auto* content = common::plainLabel(QString::fromStdString(text));
        content->setObjectName("restartText");
        content->setWordWrap(true);
        auto cancel = [close] { close(std::nullopt); };
        auto ok = [close] { close(true); };
        CustomAlertDialog::Options o;
        o.titleWidget = title;
        o.content = content;
        o.actions.push_back(common::dialogButton(context, "Cancel", cancel, dialog_icons::cancelButtonOptions()));
        o.actions.push_back(common::dialogButton(context, "OK", ok, dialog_icons::okButtonOptions()));
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("restartRemoteDialog");
        return dialog;
    };
    std::optional<bool> answer;
    try {
        answer = co_await manager.show<bool>(std::move(builder));
    } catch (const OverlayDialogError&) {
        co_return;
    }
    if (answer == std::optional<bool>(true)) ui_engine::spawn(sessionDialogCore(context).sessionRestartRemoteDevice(sessionId));
}

void showConfirmSwitchSidesDialog(const std::string& sessionId, const std::string& peerId, OverlayDialogManager& manager) {
    EngineContext& context = manager.context();
    OverlayDialogManager::Builder<bool> builder = [&context, sessionId, peerId](Rebuild, Close<bool> close, QWidget*) -> QWidget* {
        auto cancel = [close] { close(std::nullopt); };
        auto ok = [&context, sessionId, peerId, close] {
            ui_engine::spawn([](EngineContext& ctx, std::string sid, std::string pid, Close<bool> cl) -> QCoro::Task<> {
                auto r = co_await sessionDialogCore(ctx).sessionSwitchSides(sid);
                if (!r) {
                    // A refused switch says so and closes the box instead of leaving it open without a word.
                    ctx.log("session_switch_sides failed: " + r.error());
                    showTextToast(ctx, r.error(), true);
                    cl(std::nullopt);
                    co_return;
                }
                common::closeConnection(ctx.registry(), pid);
            }(context, sessionId, peerId, close));
        };
        CustomAlertDialog::Options o;
        o.content = common::msgboxContent(context, "info", "Switch Sides", "Please confirm if you want to share your desktop?");
        o.actions.push_back(common::dialogButton(context, "Cancel", cancel, common::DialogButtonOptions::outlined()));
        o.actions.push_back(common::dialogButton(context, "OK", ok));
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("switchSidesDialog");
        return dialog;
    };
    showDetached(manager, std::move(builder));
}

QCoro::Task<> showSetOSPassword(std::string sessionId, bool login, OverlayDialogManager& manager,
                                std::optional<std::string> osPassword, std::function<void()> afterClose) {
    EngineContext& context = manager.context();
    std::weak_ptr<bool> alive = manager.aliveToken();
    auto& core = sessionDialogCore(context);
    struct State {
        std::string password;
        bool autoLogin = false;
    };
    auto state = std::make_shared<State>();
    if (osPassword) {
        state->password = *osPassword;
    } else {
        auto stored = co_await core.sessionGetOption(sessionId, "os-password");
        state->password = stored && *stored ? **stored : std::string();
    }
    auto autoLogin = co_await core.sessionGetOption(sessionId, "auto-login");
    if (alive.expired()) co_return;
    state->autoLogin = autoLogin && *autoLogin && !(*autoLogin)->empty();
    OverlayDialogManager::Builder<bool> builder = [&context, state, sessionId, login, afterClose](Rebuild, Close<bool> close,
                                                                                                 QWidget*) -> QWidget* {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* field = new PasswordWidget(context, PasswordWidget::Options{});
        field->setObjectName("osPasswordField");
        field->controller()->setObjectName("osPasswordEdit");
        field->controller()->setText(QString::fromStdString(state->password));
        QObject::connect(field->controller(), &QLineEdit::textChanged, field, [state](const QString& t) { state->password = t.toStdString(); });
        layout->addWidget(field);
        auto* check = new QCheckBox(tr(context, "Auto Login"));
        check->setObjectName("autoLoginCheck");
        check->setChecked(state->autoLogin);
        QObject::connect(check, &QCheckBox::toggled, check, [state](bool on) { state->autoLogin = on; });
        layout->addWidget(check);
        auto cancel = [close, afterClose] {
            close(std::nullopt);
            if (afterClose) afterClose();
        };
        auto ok = [&context, state, sessionId, login, close, afterClose] {
            auto& c = sessionDialogCore(context);
            const std::string pass = QString::fromStdString(state->password).trimmed().toStdString();
            ui_engine::spawn(c.sessionPeerOption(sessionId, "os-password", pass));
            ui_engine::spawn(c.sessionPeerOption(sessionId, "auto-login", state->autoLogin ? "Y" : ""));
            if (!pass.empty() && login) ui_engine::spawn(c.sessionInputOsPassword(sessionId, pass));
            close(true);
            if (afterClose) afterClose();
        };
        CustomAlertDialog::Options o;
        o.titleWidget = dialog_icons::iconTitle(dialog_icons::Glyph::password, std::nullopt, tr(context, "OS Password"));
        o.content = content;
        o.actions.push_back(common::dialogButton(context, "Cancel", cancel, dialog_icons::cancelButtonOptions()));
        o.actions.push_back(common::dialogButton(context, "OK", ok, dialog_icons::okButtonOptions()));
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("osPasswordDialog");
        return dialog;
    };
    showDetached(manager, std::move(builder));
}

}  // namespace app::dialog
