#include "common/widgets/session_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "common/common.h"
#include "utils/connect.h"
#include "common/dialog_icons.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/session_dialog_core.h"
#include "common/widgets/audit_dialogs.h"
#include "common/widgets/auth_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "ui_engine/task_result.h"

namespace app::dialog {

namespace {

using Rebuild = OverlayDialogManager::RebuildFn;
using Close = OverlayDialogManager::CloseFn<bool>;

QString tr(EngineContext& context, const std::string& key) { return QString::fromStdString(common::translate(context, key)); }

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// Shows a dialog without waiting for its answer; a missing overlay is logged by the manager.
void showDetached(OverlayDialogManager& manager, OverlayDialogManager::Builder<bool> builder,
                  std::optional<std::string> tag = std::nullopt) {
    auto run = [](OverlayDialogManager* m, OverlayDialogManager::Builder<bool> b, std::optional<std::string> t) -> QCoro::Task<> {
        try {
            co_await m->show<bool>(std::move(b), std::move(t));
        } catch (const OverlayDialogError&) {
        }
    };
    ui_engine::spawn(run(&manager, std::move(builder), std::move(tag)));
}

void closeTheConnection(OverlayDialogManager& manager) { common::closeConnection(manager.context().registry()); }

// The loading box after a login step; its Cancel closes the connection.
void showLoggingIn(OverlayDialogManager& manager) {
    std::weak_ptr<bool> alive = manager.aliveToken();
    OverlayDialogManager* m = &manager;
    manager.showLoading("Logging in...", [alive, m] {
        if (!alive.expired()) closeTheConnection(*m);
    });
}

QLabel* smallText(const QString& text, int size, QWidget* parent = nullptr) {
    auto* label = common::plainLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(size);
    label->setFont(font);
    return label;
}

QWidget* column(QVBoxLayout*& layout) {
    auto* w = new QWidget;
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return w;
}

// Focus for a field of a new dialog, now and again once the dialog it
// replaced (and the button that had the focus) has gone.
void focusSoon(EngineContext& context, QPointer<QLineEdit> field) {
    auto focus = [field] {
        if (field && !field->hasFocus()) field->setFocus();
    };
    context.scheduler().post(focus);
    context.scheduler().call_after(std::chrono::milliseconds(100), focus);
}

struct ConnectState {
    std::string sessionId;
    ConnectDialogAsk ask;
    std::string osUsername;
    std::string osPassword;
    std::string password;
    std::string osUsernameError;
    bool remember = false;
};

}  // namespace

QCoro::Task<> connectDialog(std::string sessionId, OverlayDialogManager& manager, ConnectDialogAsk ask) {
    auto state = std::make_shared<ConnectState>();
    state->sessionId = sessionId;
    state->ask = ask;
    EngineContext& context = manager.context();
    std::weak_ptr<bool> alive = manager.aliveToken();
    if (ask.password) {
        auto remembered = co_await sessionDialogCore(context).sessionGetRemember(sessionId);
        if (alive.expired()) co_return;
        state->remember = remembered && remembered->value_or(false);
    }
    manager.dismissAll();
    OverlayDialogManager* m = &manager;
    OverlayDialogManager::Builder<bool> builder = [&context, state, m, alive](Rebuild rebuild, Close close, QWidget*) -> QWidget* {
        const auto& a = state->ask;
        QVBoxLayout* layout = nullptr;
        QWidget* content = column(layout);
        content->setObjectName("connectDialogContent");
        QPointer<QLineEdit> firstFocus;
        if (a.osUsername && a.osPassword) {
            if (a.osAccountDescTip) {
                auto* desc = smallText(tr(context, *a.osAccountDescTip), 16);
                desc->setObjectName("osAccountDesc");
                desc->setMaximumHeight(desc->fontMetrics().lineSpacing() * 3 + 4);
                layout->addWidget(desc);
            }
            DialogTextField::Options o;
            o.title = tr(context, "Username");
            o.prefixIcon = fieldIcon(FieldIcon::person);
            auto* user = new DialogTextField(o);
            user->setObjectName("osUsernameField");
            user->controller()->setObjectName("osUsernameEdit");
            user->controller()->setText(QString::fromStdString(state->osUsername));
            QPointer<QLabel> errorLabel;
            QObject::connect(user->controller(), &QLineEdit::textChanged, user, [state](const QString& t) {
                state->osUsername = t.toStdString();
            });
            layout->addWidget(user);
            if (!state->osUsernameError.empty()) {
                auto* error = makeFieldErrorLabel();
                error->setObjectName("osUsernameError");
                error->setText(QString::fromStdString(state->osUsernameError));
                error->setAlignment(Qt::AlignLeft);
                layout->addWidget(error);
                errorLabel = error;
                // Typing clears the error shown under the field.
                QObject::connect(user->controller(), &QLineEdit::textChanged, error, [state, errorLabel] {
                    if (state->osUsernameError.empty()) return;
                    state->osUsernameError.clear();
                    if (errorLabel) errorLabel->hide();
                });
            }
            PasswordWidget::Options po;
            po.autoFocus = false;
            auto* osPass = new PasswordWidget(context, po);
            osPass->setObjectName("osPasswordField");
            osPass->controller()->setObjectName("osPasswordEdit");
            osPass->controller()->setText(QString::fromStdString(state->osPassword));
            QObject::connect(osPass->controller(), &QLineEdit::textChanged, osPass, [state](const QString& t) {
                state->osPassword = t.toStdString();
            });
            layout->addWidget(osPass);
            firstFocus = user->controller();
        }
        if (a.osUsername && a.password) layout->addSpacing(12);
        if (a.password) {
            auto* tip = smallText(tr(context, "verify_kestrova_password_tip"), 16);
            tip->setObjectName("passwordTip");
            layout->addWidget(tip);
            PasswordWidget::Options po;
            po.autoFocus = !a.osUsername;
            auto* pass = new PasswordWidget(context, po);
            pass->setObjectName("passwordField");
            pass->controller()->setObjectName("passwordEdit");
            pass->controller()->setText(QString::fromStdString(state->password));
            QObject::connect(pass->controller(), &QLineEdit::textChanged, pass, [state](const QString& t) {
                state->password = t.toStdString();
            });
            layout->addWidget(pass);
            auto* remember = new QCheckBox(tr(context, "Remember password"));
            remember->setObjectName("rememberCheck");
            remember->setChecked(state->remember);
            QObject::connect(remember, &QCheckBox::toggled, remember, [state](bool on) { state->remember = on; });
            layout->addWidget(remember);
            if (!firstFocus) firstFocus = pass->controller();
        }
        auto cancel = [close, m, alive] {
            close(std::nullopt);
            if (!alive.expired()) closeTheConnection(*m);
        };
        auto submit = [&context, state, close, rebuild, m, alive] {
            const auto& asked = state->ask;
            if (asked.osUsername && trimmed(state->osUsername).empty()) {
                state->osUsernameError = common::translate(context, "Empty Username");
                rebuild();
                return;
            }
            const std::string osUsername = asked.osUsername ? trimmed(state->osUsername) : "";
            const std::string osPassword = asked.osPassword ? trimmed(state->osPassword) : "";
            const std::string password = asked.password ? trimmed(state->password) : "";
            if (asked.password && password.empty()) return;
            ui_engine::spawn(sessionDialogCore(context).sessionLogin(state->sessionId, osUsername, osPassword, password,
                                                                     state->remember));
            close(true);
            if (alive.expired()) return;
            if (asked.waitForAccept) {
                showWaitAcceptDialog("wait-remote-accept-nook", "Prompt",
                                     "Please wait for the remote side to accept your session request...", *m);
            } else {
                showLoggingIn(*m);
            }
        };
        CustomAlertDialog::Options o;
        o.titleWidget = dialog_icons::iconTitle(dialog_icons::Glyph::password, std::nullopt, tr(context, "Password Required"));
        o.content = content;
        o.actions.push_back(common::dialogButton(context, "Cancel", cancel, dialog_icons::cancelButtonOptions()));
        o.actions.push_back(common::dialogButton(context, "OK", submit, dialog_icons::okButtonOptions()));
        o.onSubmit = submit;
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("connectDialog");
        if (firstFocus) focusSoon(context, firstFocus);
        return dialog;
    };
    showDetached(manager, std::move(builder));
}

void enterPasswordDialog(const std::string& sessionId, OverlayDialogManager& manager) {
    ui_engine::spawn(connectDialog(sessionId, manager, ConnectDialogAsk{false, false, true, std::nullopt, false}));
}

void enterUserLoginDialog(const std::string& sessionId, OverlayDialogManager& manager, bool waitForAccept) {
    ui_engine::spawn(connectDialog(sessionId, manager,
                                   ConnectDialogAsk{true, true, false, std::string("terminal-admin-login-tip"), waitForAccept}));
}

void enterUserLoginAndPasswordDialog(const std::string& sessionId, OverlayDialogManager& manager) {
    ui_engine::spawn(connectDialog(sessionId, manager,
                                   ConnectDialogAsk{true, true, true, std::string("terminal-admin-login-tip"), false}));
}

void enter2FaDialog(const std::string& sessionId, OverlayDialogManager& manager) {
    struct State {
        std::string code;
        bool isReady = false;
        bool trust = false;
    };
    auto state = std::make_shared<State>();
    manager.dismissAll();
    EngineContext& context = manager.context();
    OverlayDialogManager* m = &manager;
    std::weak_ptr<bool> alive = manager.aliveToken();
    OverlayDialogManager::Builder<bool> builder = [&context, state, sessionId, m, alive](Rebuild, Close close, QWidget*) -> QWidget* {
        QVBoxLayout* layout = nullptr;
        QWidget* content = column(layout);
        auto ok = QSharedPointer<QPointer<QPushButton>>::create();
        Dialog2FaField::Options fo;
        fo.title = tr(context, "Verification code");
        auto* field = new Dialog2FaField(context, fo);
        field->setObjectName("codeField");
        field->codeField()->controller()->setObjectName("codeEdit");
        field->codeField()->controller()->setText(QString::fromStdString(state->code));
        QPointer<Dialog2FaField> fieldGuard = field;
        QObject::connect(field->codeField()->controller(), &QLineEdit::textChanged, field, [state, fieldGuard, ok] {
            if (!fieldGuard) return;
            state->code = fieldGuard->text();
            state->isReady = fieldGuard->isReady();
            if (*ok) (*ok)->setEnabled(state->isReady);
        });
        layout->addWidget(field);
        // Asked at each build: the peer may stop offering trusted devices.
        auto trusted = sessionDialogCore(context).sessionGetEnableTrustedDevices(sessionId);
        if (trusted && *trusted) {
            auto* trust = new QCheckBox(tr(context, "Trust this device"));
            trust->setObjectName("trustCheck");
            trust->setChecked(state->trust);
            QObject::connect(trust, &QCheckBox::toggled, trust, [state](bool on) { state->trust = on; });
            layout->addWidget(trust);
        } else {
            state->trust = false;
        }
        auto cancel = [close, m, alive] {
            close(std::nullopt);
            if (!alive.expired()) closeTheConnection(*m);
        };
        auto submit = [&context, state, sessionId, close, m, alive] {
            // Enter submits whatever was typed; only OK waits for a ready code.
            ui_engine::spawn(sessionDialogCore(context).sessionSend2Fa(sessionId, trimmed(state->code), state->trust));
            close(true);
            if (!alive.expired()) showLoggingIn(*m);
        };
        CustomAlertDialog::Options o;
        o.title = tr(context, "enter-2fa-title");
        o.content = content;
        o.actions.push_back(common::dialogButton(context, "Cancel", cancel, common::DialogButtonOptions::outlined()));
        auto* okButton = common::dialogButton(context, "OK", submit);
        okButton->setEnabled(state->isReady);
        *ok = okButton;
        o.actions.push_back(okButton);
        o.onSubmit = submit;
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("twoFactorDialog");
        focusSoon(context, field->codeField()->controller());
        return dialog;
    };
    showDetached(manager, std::move(builder));
}

void wrongPasswordDialog(const std::string& sessionId, OverlayDialogManager& manager, const std::string& type,
                         const std::string& title, const std::string& text) {
    manager.dismissAll();
    EngineContext& context = manager.context();
    OverlayDialogManager* m = &manager;
    std::weak_ptr<bool> alive = manager.aliveToken();
    OverlayDialogManager::Builder<bool> builder = [&context, sessionId, type, title, text, m, alive](Rebuild, Close close,
                                                                                                     QWidget*) -> QWidget* {
        auto cancel = [close, m, alive] {
            close(std::nullopt);
            if (!alive.expired()) closeTheConnection(*m);
        };
        auto retry = [sessionId, m, alive] {
            if (!alive.expired()) enterPasswordDialog(sessionId, *m);
        };
        CustomAlertDialog::Options o;
        o.content = common::msgboxContent(context, type, title, text);
        o.actions.push_back(common::dialogButton(context, "Cancel", cancel, common::DialogButtonOptions::outlined()));
        o.actions.push_back(common::dialogButton(context, "Retry", retry));
        o.onSubmit = retry;
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("wrongPasswordDialog");
        return dialog;
    };
    showDetached(manager, std::move(builder));
}

void showWaitAcceptDialog(const std::string& type, const std::string& title, const std::string& text,
                          OverlayDialogManager& manager) {
    manager.dismissAll();
    EngineContext& context = manager.context();
    OverlayDialogManager* m = &manager;
    std::weak_ptr<bool> alive = manager.aliveToken();
    OverlayDialogManager::Builder<bool> builder = [&context, type, title, text, m, alive](Rebuild, Close close, QWidget*) -> QWidget* {
        auto cancel = [close, m, alive] {
            close(std::nullopt);
            if (!alive.expired()) closeTheConnection(*m);
        };
        CustomAlertDialog::Options o;
        o.content = common::msgboxContent(context, type, title, text);
        o.actions.push_back(common::dialogButton(context, "Cancel", cancel, common::DialogButtonOptions::outlined()));
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("waitAcceptDialog");
        return dialog;
    };
    showDetached(manager, std::move(builder));
}

void showWaitUacDialog(const std::string& sessionId, OverlayDialogManager& manager, const std::string& type) {
    manager.dismissAll();
    EngineContext& context = manager.context();
    OverlayDialogManager::Builder<bool> builder = [&context, type](Rebuild, Close close, QWidget*) -> QWidget* {
        CustomAlertDialog::Options o;
        o.content = common::msgboxContent(context, type, "Wait", "wait_accept_uac_tip");
        o.actions.push_back(common::dialogButton(context, "OK", [close] { close(true); }, dialog_icons::okButtonOptions()));
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("waitUacDialog");
        return dialog;
    };
    showDetached(manager, std::move(builder), sessionId + "-wait-uac");
}

void showOnBlockDialog(const std::string& sessionId, const std::string& type, const std::string& title,
                       const std::string& text, OverlayDialogManager& manager) {
    if (manager.existing(sessionId + "-wait-uac") || manager.existing(sessionId + "-request-elevation")) return;
    EngineContext& context = manager.context();
    OverlayDialogManager* m = &manager;
    std::weak_ptr<bool> alive = manager.aliveToken();
    const std::string joined = common::translate(context, text) + (type.find("uac") != std::string::npos ? "\n" : "\n\n") +
                               common::translate(context, "request_elevation_tip");
    OverlayDialogManager::Builder<bool> builder = [&context, sessionId, type, title, joined, m, alive](Rebuild, Close close,
                                                                                                       QWidget*) -> QWidget* {
        auto wait = [close] { close(std::nullopt); };
        auto request = [close, sessionId, m, alive] {
            close(true);
            if (!alive.expired()) showRequestElevationDialog(sessionId, *m);
        };
        CustomAlertDialog::Options o;
        o.content = common::msgboxContent(context, type, title, joined);
        o.actions.push_back(common::dialogButton(context, "Wait", wait, common::DialogButtonOptions::outlined()));
        o.actions.push_back(common::dialogButton(context, "Request Elevation", request));
        o.onSubmit = request;
        o.onCancel = wait;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("onBlockDialog");
        return dialog;
    };
    showDetached(manager, std::move(builder), sessionId + "-" + type);
}

std::vector<std::pair<std::string, std::string>> parseWindowsSessions(const std::string& sessionsText,
                                                                      const std::function<void(const std::string&)>& log) {
    std::vector<std::pair<std::string, std::string>> out;
    auto parsed = nlohmann::json::parse(sessionsText, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        if (log) log("Failed to decode the Windows sessions: not a JSON array");
        return out;
    }
    for (const auto& e : parsed) {
        if (!e.is_object()) continue;
        auto text = [&](const char* key) {
            auto it = e.find(key);
            return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        out.emplace_back(text("sid"), text("name"));
    }
    return out;
}

void showWindowsSessionsDialog(const std::string& title, const std::string& text, OverlayDialogManager& manager,
                               const std::string& sessionId, const std::string& sessionsText) {
    EngineContext& context = manager.context();
    auto sessions = parseWindowsSessions(sessionsText, [&context](const std::string& l) { context.log(l); });
    auto selected = std::make_shared<std::string>(sessions.empty() ? std::string() : sessions.front().first);
    manager.dismissAll();
    OverlayDialogManager* m = &manager;
    std::weak_ptr<bool> alive = manager.aliveToken();
    OverlayDialogManager::Builder<bool> builder = [&context, title, text, sessions, selected, sessionId, m, alive](
                                                      Rebuild, Close close, QWidget*) -> QWidget* {
        QVBoxLayout* layout = nullptr;
        QWidget* content = column(layout);
        layout->addWidget(common::msgboxContent(context, "", title, text));
        layout->addSpacing(12);
        CustomAlertDialog::Options o;
        if (!sessions.empty()) {
            auto* combo = new QComboBox;
            combo->setObjectName("windowsSessionsCombo");
            for (const auto& [sid, name] : sessions) combo->addItem(QString::fromStdString(name), QString::fromStdString(sid));
            QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo, selected](int) {
                *selected = combo->currentData().toString().toStdString();
            });
            layout->addWidget(combo);
        } else {
            // No session to choose: the box must still have a way out.
            auto cancel = [close, m, alive] {
                close(std::nullopt);
                if (!alive.expired()) closeTheConnection(*m);
            };
            o.actions.push_back(common::dialogButton(context, "Cancel", cancel, common::DialogButtonOptions::outlined()));
        }
        std::function<void()> connect;
        if (!sessions.empty()) {
            connect = [&context, sessionId, selected, close] {
                ui_engine::spawn(sessionDialogCore(context).sessionSendSelectedSessionId(sessionId, *selected));
                close(true);
            };
        }
        o.content = content;
        o.actions.push_back(common::dialogButton(context, "Connect", connect));
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("windowsSessionsDialog");
        return dialog;
    };
    showDetached(manager, std::move(builder));
}

void showRequestElevationDialog(const std::string& sessionId, OverlayDialogManager& manager) {
    struct State {
        std::string mode;
        std::string userError;
        std::string passwordError;
        std::string user;
        std::string password;
    };
    auto state = std::make_shared<State>();
    manager.dismissAll();
    EngineContext& context = manager.context();
    OverlayDialogManager* m = &manager;
    std::weak_ptr<bool> alive = manager.aliveToken();
    OverlayDialogManager::Builder<bool> builder = [&context, state, sessionId, m, alive](Rebuild rebuild, Close close,
                                                                                         QWidget*) -> QWidget* {
        QVBoxLayout* layout = nullptr;
        QWidget* content = column(layout);
        auto radio = [&](const std::string& value, const std::string& label) {
            auto* r = new QRadioButton(tr(context, label));
            r->setObjectName(value.empty() ? "elevationAskRadio" : "elevationLogonRadio");
            // The two radios of the one content are exclusive: a press on the
            // chosen one keeps it chosen.
            r->setChecked(state->mode == value);
            QObject::connect(r, &QRadioButton::clicked, r, [state, value, rebuild](bool) {
                if (state->mode == value) return;
                state->mode = value;
                rebuild();
            });
            layout->addWidget(r);
        };
        radio("", "Ask the remote user for authentication");
        auto* note = smallText(tr(context, "Choose this if the remote account is administrator"), 13);
        note->setContentsMargins(24, 0, 0, 0);
        layout->addWidget(note);
        radio("logon", "Transmit the username and password of administrator");
        if (state->mode == "logon") {
            // A grey, bordered box in either theme: the text keeps the theme's colour.
            auto* tip = new QFrame;
            tip->setObjectName("elevationTip");
            tip->setStyleSheet("QFrame#elevationTip { background: rgba(128,128,128,30); border: 1px solid rgba(128,128,128,120);"
                               " border-radius: 6px; }");
            auto* tipRow = new QHBoxLayout(tip);
            tipRow->setContentsMargins(8, 8, 8, 8);
            tipRow->setSpacing(8);
            auto* info = new dialog_icons::GlyphLabel(dialog_icons::Glyph::info, std::nullopt, 18);
            info->setObjectName("elevationTipIcon");
            tipRow->addWidget(info, 0, Qt::AlignTop);
            auto* tipText = smallText(tr(context, "still_click_uac_tip"), 13);
            tipText->setObjectName("elevationTipText");
            tipRow->addWidget(tipText, 1);
            layout->addWidget(tip);
            DialogTextField::Options uo;
            uo.title = tr(context, "Username");
            uo.hintText = tr(context, "elevation_username_tip");
            uo.prefixIcon = fieldIcon(FieldIcon::person);
            if (!state->userError.empty()) uo.errorText = QString::fromStdString(state->userError);
            auto* user = new DialogTextField(uo);
            user->setObjectName("elevationUsernameField");
            user->controller()->setObjectName("elevationUsernameEdit");
            user->controller()->setText(QString::fromStdString(state->user));
            QObject::connect(user->controller(), &QLineEdit::textChanged, user, [state](const QString& t) { state->user = t.toStdString(); });
            layout->addWidget(user);
            PasswordWidget::Options po;
            po.autoFocus = false;
            if (!state->passwordError.empty()) po.errorText = QString::fromStdString(state->passwordError);
            auto* pass = new PasswordWidget(context, po);
            pass->setObjectName("elevationPasswordField");
            pass->controller()->setObjectName("elevationPasswordEdit");
            pass->controller()->setText(QString::fromStdString(state->password));
            QObject::connect(pass->controller(), &QLineEdit::textChanged, pass, [state](const QString& t) { state->password = t.toStdString(); });
            layout->addWidget(pass);
        }
        auto cancel = [close] { close(std::nullopt); };
        auto submit = [&context, state, sessionId, close, rebuild, m, alive] {
            if (state->mode == "logon") {
                if (state->user.empty()) {
                    state->userError = common::translate(context, "Empty Username");
                    rebuild();
                    return;
                }
                if (state->password.empty()) {
                    state->passwordError = common::translate(context, "Empty Password");
                    rebuild();
                    return;
                }
                // The account goes as typed: an administrator's name may hold blanks.
                ui_engine::spawn(sessionDialogCore(context).sessionElevateWithLogon(sessionId, state->user, state->password));
            } else {
                ui_engine::spawn(sessionDialogCore(context).sessionElevateDirect(sessionId));
            }
            close(true);
            if (!alive.expired()) showWaitUacDialog(sessionId, *m, "wait-uac");
        };
        CustomAlertDialog::Options o;
        o.title = tr(context, "Request Elevation");
        o.content = content;
        o.actions.push_back(common::dialogButton(context, "Cancel", cancel, dialog_icons::cancelButtonOptions()));
        o.actions.push_back(common::dialogButton(context, "OK", submit, dialog_icons::okButtonOptions()));
        o.onSubmit = submit;
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("requestElevationDialog");
        return dialog;
    };
    showDetached(manager, std::move(builder), sessionId + "-request-elevation");
}

void showElevationError(const std::string& sessionId, const std::string& type, const std::string& title,
                        const std::string& text, OverlayDialogManager& manager) {
    EngineContext& context = manager.context();
    OverlayDialogManager* m = &manager;
    std::weak_ptr<bool> alive = manager.aliveToken();
    OverlayDialogManager::Builder<bool> builder = [&context, sessionId, type, title, text, m, alive](Rebuild, Close close,
                                                                                                     QWidget*) -> QWidget* {
        auto cancel = [close] { close(std::nullopt); };
        auto retry = [close, sessionId, m, alive] {
            close(true);
            if (!alive.expired()) showRequestElevationDialog(sessionId, *m);
        };
        CustomAlertDialog::Options o;
        o.content = common::msgboxContent(context, type, title, text);
        o.actions.push_back(common::dialogButton(context, "Cancel", cancel, common::DialogButtonOptions::outlined()));
        if (text != "No permission") o.actions.push_back(common::dialogButton(context, "Retry", retry));
        o.onSubmit = retry;
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("elevationErrorDialog");
        return dialog;
    };
    showDetached(manager, std::move(builder), sessionId + "-" + type);
}

}  // namespace app::dialog
