#include "common/widgets/login.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QPainter>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "common/builders.h"
#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/log_redaction.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/widgets/auth_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/login_providers.h"
#include "models/account_core.h"
#include "models/user_model.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using json = nlohmann::json;

QString translatedText(EngineContext& context, const std::string& key) { return QString::fromStdString(common::translate(context, key)); }

QProgressBar* makeProgress(const char* name) {
    auto* bar = new QProgressBar;
    bar->setObjectName(name);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setVisible(false);
    return bar;
}

// The result every caller of an open login dialog waits for.
struct SharedLoginResult {
    bool done = false;
    std::optional<bool> value;
    std::vector<ui_engine::WaitId> waiters;
    struct Awaiter {
        std::shared_ptr<SharedLoginResult> shared;
        ui_engine::WaitSlot wait{};
        bool await_ready() const noexcept { return shared->done; }
        bool await_suspend(std::coroutine_handle<> h) {
            if (!wait.suspend(h)) return false;
            shared->waiters.push_back(wait.id);
            return true;
        }
        std::optional<bool> await_resume() const {
            wait.check();
            return shared->value;
        }
    };
};
struct OpenLoginDialog {
    std::shared_ptr<SharedLoginResult> current;
};

std::string failureText(EngineContext& context, const LoginFailure& failure) {
    if (failure.request) return common::translate(context, failure.request->error);
    return "Unknown Error: " + failure.message;
}

}  // namespace

namespace {

struct LoginState {
    explicit LoginState(EngineContext& context)
        : currentOperation(std::make_shared<ui_engine::Observable<std::string>>()), controller(std::make_shared<OidcAuthController>(context, currentOperation)) {}
    CurrentOperation currentOperation;
    std::shared_ptr<OidcAuthController> controller;
    bool inProgress = false;
    QPointer<QLineEdit> user;
    QPointer<DialogTextField> userField;
    QPointer<PasswordWidget> password;
    QPointer<QProgressBar> progress;
    QPointer<QPushButton> login;
    QPointer<QWidget> section;
    OverlayDialogManager::CloseFn<bool> close;
    bool closed = false;
    // The login options.
    std::optional<LoginOptions> options;
    std::optional<OptionsFailure> optionsError;
    bool optionsLoading = false;
    std::function<void()> rebuildSection;
    ui_engine::ListenerId listener = 0;

    void refresh() {
        if (login) login->setEnabled(currentOperation->get().empty() && !inProgress);
        if (progress) progress->setVisible(inProgress);
    }
    void setPasswordError(const std::string& text) {
        if (password) password->field()->setErrorText(QString::fromStdString(text));
    }
};

QCoro::Task<> readOptions(UserModel& user, std::shared_ptr<LoginState> state, EngineContext& context) {
    state->optionsLoading = true;
    if (state->rebuildSection) state->rebuildSection();
    auto r = co_await user.queryOidcLoginOptions();
    if (r) {
        state->options = std::move(*r);
        state->optionsError.reset();
    } else {
        context.log("queryOidcLoginOptions failed: " + r.error().toString());
        state->optionsError = r.error();
    }
    state->optionsLoading = false;
    if (state->rebuildSection && !state->closed) state->rebuildSection();
}

void buildSection(EngineContext& context, UserModel& user, OverlayDialogManager& dialogs, std::shared_ptr<LoginState> state) {
    QWidget* section = state->section;
    if (!section) return;
    auto* layout = section->layout();
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    auto* column = static_cast<QVBoxLayout*>(layout);
    if (state->optionsError) {
        column->addSpacing(8);
        auto* bar = makeProgress("optionsProgress");
        bar->setVisible(state->optionsLoading);
        column->addWidget(bar);
        if (!state->optionsLoading && !state->optionsError->request) {
            auto* tip = common::plainLabel(translatedText(context, "network_error_tip"));
            tip->setObjectName("optionsNetworkTip");
            tip->setAlignment(Qt::AlignCenter);
            tip->setWordWrap(true);
            column->addWidget(tip);
        }
        std::weak_ptr<LoginState> weak = state;
        auto* retry = common::dialogButton(context, "Retry", [&context, &user, weak] {
            if (auto s = weak.lock()) ui_engine::spawn(readOptions(user, s, context));
        });
        retry->setObjectName("optionsRetry");
        retry->setEnabled(!state->optionsLoading);
        column->addWidget(retry, 0, Qt::AlignHCenter);
        if (!state->optionsLoading) {
            auto* error = common::plainLabel(QString::fromStdString(state->optionsError->toString()));
            error->setObjectName("optionsError");
            error->setAlignment(Qt::AlignCenter);
            error->setWordWrap(true);
            error->setTextInteractionFlags(Qt::TextSelectableByMouse);
            error->setStyleSheet("QLabel { color: #d32f2f; font-size: 11px; }");
            column->addWidget(error);
        }
        return;
    }
    if (!state->options || state->options->providers.empty()) return;
    column->addSpacing(8);
    auto* orLabel = common::plainLabel(translatedText(context, "or"));
    orLabel->setObjectName("orLabel");
    orLabel->setAlignment(Qt::AlignCenter);
    QFont f = orLabel->font();
    f.setPixelSize(16);
    orLabel->setFont(f);
    column->addWidget(orLabel);
    column->addSpacing(8);
    // The dialog's own content scrolls when the list is long.
    std::weak_ptr<LoginState> weak = state;
    auto* list = providerList(context, state->controller, state->options->providers, [&context, &user, &dialogs, weak](json body) {
        auto s = weak.lock();
        if (!s) return;
        auto response = user.getLoginResponseFromAuthBody(body);
        if (!response) context.log("Failed to parse oidc login body: \"" + common::redactReplyForLog(body.dump()) + "\"");
        if (s->close) s->close(true);
        if (response) {
            LoginResponseHooks hooks;  // the dialog has gone: nothing to show in it
            ui_engine::spawn(handleLoginResponse(user, dialogs, *response, false, hooks));
        }
    });
    column->addWidget(list, 0, Qt::AlignHCenter);
}

QCoro::Task<> onLogin(UserModel& user, OverlayDialogManager& dialogs, std::shared_ptr<LoginState> state) {
    EngineContext& context = dialogs.context();
    if (!state->currentOperation->get().empty() || state->inProgress) co_return;
    std::string name = state->user ? state->user->text().toStdString() : std::string();
    std::string password = state->password ? state->password->controller()->text().toStdString() : std::string();
    if (name.empty()) {
        if (state->userField) state->userField->setErrorText(translatedText(context, "Username missed"));
        co_return;
    }
    if (password.empty()) {
        state->setPasswordError(common::translate(context, "Password missed"));
        co_return;
    }
    state->currentOperation->set(kPasswordOperation);
    state->inProgress = true;
    state->refresh();
    auto& core = accountCore(context);
    LoginRequest request;
    request.username = name;
    request.password = password;
    auto id = co_await core.mainGetMyId();
    auto uuid = co_await core.mainGetUuid();
    request.id = id ? *id : std::string();
    request.uuid = uuid ? *uuid : std::string();
    request.type = "account";
    auto info = core.mainGetLoginDeviceInfo();
    request.deviceInfo = LoginRequest::deviceInfoFrom(context, info ? *info : std::string());
    auto response = co_await user.login(request);
    if (response) {
        std::weak_ptr<LoginState> weak = state;
        LoginResponseHooks hooks;
        hooks.setError = [weak](std::string text) {
            if (auto s = weak.lock()) s->setPasswordError(text);
        };
        hooks.stopProgress = [weak] {
            if (auto s = weak.lock()) {
                s->inProgress = false;
                s->refresh();
            }
        };
        hooks.close = [weak](bool value) {
            if (auto s = weak.lock(); s && s->close) s->close(value);
        };
        co_await handleLoginResponse(user, dialogs, *response, true, hooks);
    } else {
        state->setPasswordError(failureText(context, response.error()));
    }
    if (!state->closed) {
        state->currentOperation->set("");
        state->inProgress = false;
        state->refresh();
    }
}

QCoro::Task<std::optional<bool>> runLoginDialog(UserModel& user, OverlayDialogManager& dialogs) {
    EngineContext& context = dialogs.context();
    auto state = std::make_shared<LoginState>(context);
    OverlayDialogManager::Builder<bool> builder = [&context, &user, &dialogs, state](auto, OverlayDialogManager::CloseFn<bool> close,
                                                                                    QWidget*) -> QWidget* {
        // Weak: the state keeps this function, and a strong hold on itself
        // would keep both alive for good.
        state->close = [weak = std::weak_ptr<LoginState>(state), close](std::optional<bool> value) {
            auto s = weak.lock();
            if (!s || s->closed) return;
            s->closed = true;
            close(value);
        };
        auto* title = new QWidget;
        auto* titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 0, 0);
        auto* heading = common::plainLabel(translatedText(context, "Login"));
        heading->setObjectName("dialogTitle");
        QFont hf = heading->font();
        hf.setBold(true);
        hf.setPointSizeF(hf.pointSizeF() * 1.2);
        heading->setFont(hf);
        titleRow->addWidget(heading);
        titleRow->addStretch();
        auto* closeButton = new QToolButton;
        closeButton->setObjectName("loginCloseButton");
        closeButton->setText(QString::fromUtf8("\u2715"));
        closeButton->setAutoRaise(true);
        closeButton->setStyleSheet("QToolButton { border: none; padding: 2px 6px; border-radius: 4px; }"
                                   " QToolButton:hover { background: #e53935; color: white; }");
        auto cancel = [state] {
            state->inProgress = false;
            if (state->close) state->close(false);
        };
        QObject::connect(closeButton, &QToolButton::clicked, closeButton, cancel);
        titleRow->addWidget(closeButton);

        auto* form = new QWidget;
        form->setObjectName("loginForm");
        form->setMinimumWidth(400);
        auto* column = new QVBoxLayout(form);
        column->setContentsMargins(0, 4, 0, 4);
        DialogTextField::Options userOptions;
        userOptions.title = translatedText(context, "Username");
        userOptions.prefixIcon = fieldIcon(FieldIcon::person);
        auto* userField = new DialogTextField(userOptions);
        userField->setObjectName("usernameField");
        userField->controller()->setObjectName("usernameEdit");
        if (auto info = user.getLocalUserInfo()) {
            if (auto n = info->find("name"); n != info->end() && n->is_string()) userField->controller()->setText(QString::fromStdString(n->get<std::string>()));
        }
        state->user = userField->controller();
        state->userField = userField;
        QPointer<DialogTextField> userGuard = userField;
        QObject::connect(userField->controller(), &QLineEdit::textChanged, userField, [userGuard] {
            if (userGuard && userGuard->errorText()) userGuard->setErrorText(std::nullopt);
        });
        column->addWidget(userField);
        PasswordWidget::Options passwordOptions;
        passwordOptions.autoFocus = false;
        auto* password = new PasswordWidget(context, passwordOptions);
        password->setObjectName("passwordField");
        password->controller()->setObjectName("passwordEdit");
        state->password = password;
        QPointer<PasswordWidget> passwordGuard = password;
        QObject::connect(password->controller(), &QLineEdit::textChanged, password, [passwordGuard] {
            if (passwordGuard && passwordGuard->field()->errorText()) passwordGuard->field()->setErrorText(std::nullopt);
        });
        column->addWidget(password);
        auto* bar = makeProgress("loginProgress");
        state->progress = bar;
        column->addWidget(bar);
        column->addSpacing(8);
        auto submit = [&user, &dialogs, state] { ui_engine::spawn(onLogin(user, dialogs, state)); };
        // The frame leaves Enter to the fields once Tab has moved the focus:
        // Enter in either field still runs the login.
        QObject::connect(userField->controller(), &QLineEdit::returnPressed, userField, submit);
        QObject::connect(password->controller(), &QLineEdit::returnPressed, password, submit);
        auto* login = common::dialogButton(context, "Login", submit);
        login->setObjectName("loginButton");
        login->setFixedSize(200, 38);
        state->login = login;
        column->addWidget(login, 0, Qt::AlignHCenter);
        auto* section = new QWidget;
        section->setObjectName("oidcSection");
        auto* sectionColumn = new QVBoxLayout(section);
        sectionColumn->setContentsMargins(0, 0, 0, 0);
        sectionColumn->setSpacing(0);
        state->section = section;
        column->addWidget(section);
        state->rebuildSection = [&context, &user, &dialogs, weak = std::weak_ptr<LoginState>(state)] {
            if (auto s = weak.lock()) buildSection(context, user, dialogs, s);
        };
        state->rebuildSection();
        if (!state->listener) state->listener = state->currentOperation->listen([weak = std::weak_ptr<LoginState>(state)] {
            if (auto s = weak.lock()) s->refresh();
        });
        state->refresh();

        CustomAlertDialog::Options o;
        o.titleWidget = title;
        o.content = form;
        o.maxContentWidth = 440;
        o.onSubmit = submit;
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("loginDialog");
        QPointer<QLineEdit> first = userField->controller();
        auto focus = [first] {
            if (first) first->setFocus();
        };
        context.scheduler().post(focus);
        context.scheduler().call_after(std::chrono::milliseconds(100), focus);
        return dialog;
    };
    ui_engine::spawn(readOptions(user, state, context));
    auto shown = dialogs.show<bool>(std::move(builder));
    auto result = co_await std::move(shown);
    state->closed = true;
    state->rebuildSection = nullptr;
    auto controller = state->controller;
    co_await controller->close();
    if (result) co_await user.updateOtherModels();
    co_return result;
}

}  // namespace

QCoro::Task<std::optional<bool>> loginDialog(UserModel& user, OverlayDialogManager& dialogs) {
    EngineContext& context = dialogs.context();
    auto open = context.registry().find<OpenLoginDialog>();
    if (!open) {
        open = std::make_shared<OpenLoginDialog>();
        context.registry().put<OpenLoginDialog>(open, {}, true);
    }
    if (open->current) {
        SharedLoginResult::Awaiter wait{open->current, {}};
        auto shared = co_await wait;
        co_return shared;
    }
    auto shared = std::make_shared<SharedLoginResult>();
    open->current = shared;
    auto result = co_await runLoginDialog(user, dialogs);
    open->current.reset();
    shared->done = true;
    shared->value = result;
    for (auto id : shared->waiters) context.scheduler().post([id] { ui_engine::Waits::resume(id); });
    shared->waiters.clear();
    co_return result;
}

QCoro::Task<> handleLoginResponse(UserModel& user, OverlayDialogManager& dialogs, LoginResponse response, bool storeToken,
                                  LoginResponseHooks hooks) {
    EngineContext& context = dialogs.context();
    auto& core = accountCore(context);
    std::string type = response.type.value_or("");
    if (type == "access_token") {
        if (!response.access_token) co_return;
        if (storeToken) {
            std::string tokenKey = "access_token", infoKey = "user_info";
            std::string token = *response.access_token;
            std::string info = response.user ? response.user->toJson().dump() : std::string("{}");
            co_await core.mainSetLocalOption(tokenKey, token);
            co_await core.mainSetLocalOption(infoKey, info);
        }
        if (hooks.close) hooks.close(true);
    } else if (type == "email_check") {
        bool isEmail = !response.tfa_type || *response.tfa_type == "email_check";
        if (!isEmail && *response.tfa_type != "tfa_check") {
            if (hooks.setError) hooks.setError("Failed, bad tfa type from server");
            co_return;
        }
        if (hooks.stopProgress) hooks.stopProgress();
        auto verified = co_await verificationCodeDialog(user, dialogs, response.user, response.secret, isEmail);
        if (verified && *verified && hooks.close) hooks.close(false);
    } else {
        if (hooks.setError) hooks.setError("Failed, bad response from server");
    }
}

QCoro::Task<std::optional<bool>> verificationCodeDialog(UserModel& user, OverlayDialogManager& dialogs,
                                                        std::optional<UserPayload> payload, std::optional<std::string> secret,
                                                        bool isEmailCode) {
    EngineContext& context = dialogs.context();
    struct State {
        QPointer<QWidget> codeWidget;
        std::function<std::string()> code;
        std::function<bool()> complete;
        std::function<void(std::optional<std::string>)> setError;
        QPointer<QProgressBar> progress;
        QPointer<QPushButton> verify;
        bool verifying = false;
        OverlayDialogManager::CloseFn<bool> close;
        std::function<void()> onVerify;
    };
    auto state = std::make_shared<State>();
    std::weak_ptr<State> weak = state;
    state->onVerify = [&context, &user, weak, payload, secret, isEmailCode] {
        auto s = weak.lock();
        if (!s) return;
        ui_engine::spawn([](EngineContext& ctx, UserModel& u, std::shared_ptr<State> st, std::optional<UserPayload> p,
                            std::optional<std::string> sec, bool email) -> QCoro::Task<> {
            st->verifying = true;
            if (st->progress) st->progress->setVisible(true);
            auto& core = accountCore(ctx);
            LoginRequest request;
            if (p) request.username = p->name;
            auto id = co_await core.mainGetMyId();
            auto uuid = co_await core.mainGetUuid();
            request.id = id ? *id : std::string();
            request.uuid = uuid ? *uuid : std::string();
            request.type = "email_code";
            std::string code = st->code();
            request.verificationCode = code;
            if (!email) request.tfaCode = code;
            request.secret = sec;
            auto info = core.mainGetLoginDeviceInfo();
            request.deviceInfo = LoginRequest::deviceInfoFrom(ctx, info ? *info : std::string());
            auto response = co_await u.login(request);
            if (response) {
                if (response->type == "access_token") {
                    if (response->access_token) {
                        std::string key = "access_token", token = *response->access_token;
                        co_await core.mainSetLocalOption(key, token);
                        if (st->close) st->close(true);
                        co_return;
                    }
                } else {
                    st->setError("Failed, bad response from server");
                }
            } else {
                st->setError(failureText(ctx, response.error()));
            }
            st->verifying = false;
            if (st->progress) st->progress->setVisible(false);
        }(context, user, s, payload, secret, isEmailCode));
    };
    OverlayDialogManager::Builder<bool> builder = [&context, state, payload, isEmailCode](auto, OverlayDialogManager::CloseFn<bool> close,
                                                                                          QWidget*) -> QWidget* {
        state->close = close;
        auto* form = new QWidget;
        form->setObjectName("verificationForm");
        auto* column = new QVBoxLayout(form);
        column->setContentsMargins(0, 4, 0, 4);
        if (isEmailCode && payload) {
            DialogTextField::Options emailOptions;
            emailOptions.title = "Email";  // shown as it is
            emailOptions.prefixIcon = fieldIcon(FieldIcon::envelope);
            auto* email = new DialogTextField(emailOptions);
            email->setObjectName("emailField");
            email->controller()->setText(QString::fromStdString(payload->email));
            email->controller()->setReadOnly(true);
            email->controller()->setFocusPolicy(Qt::ClickFocus);  // the code is what the user types
            column->addWidget(email);
            column->addSpacing(8);
        }
        auto verifyIfReady = [state] {
            if (state->complete && state->complete() && state->onVerify) state->onVerify();
        };
        auto updateVerify = [state] {
            if (state->verify && state->complete) state->verify->setEnabled(state->complete());
        };
        if (isEmailCode) {
            DialogEmailCodeField::Options o;
            o.onChanged = updateVerify;
            o.readyCallback = verifyIfReady;
            auto* field = new DialogEmailCodeField(context, o);
            field->setObjectName("emailCodeField");
            QPointer<DialogEmailCodeField> guard = field;
            state->code = [guard] { return guard ? guard->text() : std::string(); };
            state->complete = [guard] { return guard && guard->text().size() == 6; };
            state->setError = [guard](std::optional<std::string> e) {
                if (guard) guard->codeField()->field()->setErrorText(e ? std::optional<QString>(QString::fromStdString(*e)) : std::nullopt);
            };
            column->addWidget(field);
        } else {
            Dialog2FaField::Options o;
            o.onChanged = updateVerify;
            o.readyCallback = verifyIfReady;
            auto* field = new Dialog2FaField(context, o);
            field->setObjectName("tfaCodeField");
            QPointer<Dialog2FaField> guard = field;
            state->code = [guard] { return guard ? guard->text() : std::string(); };
            state->complete = [guard] { return guard && guard->isReady(); };
            state->setError = [guard](std::optional<std::string> e) {
                if (guard) guard->codeField()->field()->setErrorText(e ? std::optional<QString>(QString::fromStdString(*e)) : std::nullopt);
            };
            column->addWidget(field);
        }
        auto* bar = makeProgress("verifyProgress");
        state->progress = bar;
        column->addWidget(bar);
        auto* cancel = common::dialogButton(context, "Cancel", [close] { close(std::nullopt); }, common::DialogButtonOptions::outlined());
        cancel->setObjectName("verifyCancel");
        auto* verify = common::dialogButton(context, "Verify", [state] {
            if (state->onVerify) state->onVerify();
        });
        verify->setObjectName("verifyButton");
        verify->setEnabled(false);
        state->verify = verify;
        CustomAlertDialog::Options o;
        o.title = translatedText(context, "Verification code");
        o.content = form;
        o.actions = {cancel, verify};
        o.maxContentWidth = 300;
        o.onSubmit = verifyIfReady;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("verificationDialog");
        QPointer<CustomAlertDialog> guard = dialog;
        if (auto* codeBox = form->findChild<QWidget*>(isEmailCode ? "emailCodeField" : "tfaCodeField")) {
            // Enter in the code field verifies a complete code, after Tab too.
            if (auto* edit = codeBox->findChild<QLineEdit*>()) QObject::connect(edit, &QLineEdit::returnPressed, edit, verifyIfReady);
        }
        context.scheduler().post([guard, isEmailCode] {
            if (!guard) return;
            auto* field = guard->findChild<QWidget*>(isEmailCode ? "emailCodeField" : "tfaCodeField");
            if (auto* edit = field ? field->findChild<QLineEdit*>() : nullptr) edit->setFocus();
        });
        return dialog;
    };
    auto shown = dialogs.show<bool>(std::move(builder));
    auto result = co_await std::move(shown);
    co_return result;
}

void logOutConfirmDialog(UserModel& user, OverlayDialogManager& dialogs) {
    EngineContext& context = dialogs.context();
    OverlayDialogManager::Builder<bool> builder = [&context, &user](auto, OverlayDialogManager::CloseFn<bool> close, QWidget*) -> QWidget* {
        auto* text = common::plainLabel(translatedText(context, "logout_tip"));
        text->setObjectName("logoutTip");
        text->setWordWrap(true);
        auto ok = [close, &user] {
            close(true);
            ui_engine::spawn(user.logOut());
        };
        auto* cancel = common::dialogButton(context, "Cancel", [close] { close(std::nullopt); }, common::DialogButtonOptions::outlined());
        auto* okButton = common::dialogButton(context, "OK", ok);
        okButton->setObjectName("logoutOk");
        CustomAlertDialog::Options o;
        o.content = text;
        o.actions = {cancel, okButton};
        o.maxContentWidth = 500;
        o.onSubmit = ok;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("logoutConfirmDialog");
        return dialog;
    };
    ui_engine::spawn(dialogs.show<bool>(std::move(builder)));
}

}  // namespace app
