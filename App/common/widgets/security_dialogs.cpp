#include "common/widgets/security_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/option_helpers.h"
#include "common/plain_text.h"
#include "common/security_core.h"
#include "common/security_rules.h"
#include "common/widgets/circular_progress.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/qr_code_view.h"
#include "ui_engine/task_result.h"
#include "ui_engine/task_timeout.h"

namespace app::dialog {
namespace {

using Close = OverlayDialogManager::CloseFn<bool>;

QString textOf(EngineContext& context, const std::string& key) { return QString::fromStdString(common::translate(context, key)); }

QProgressBar* linearProgress(const char* name) {
    auto* bar = new QProgressBar;
    bar->setObjectName(name);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setVisible(false);
    return bar;
}

QLabel* tipLabel(EngineContext& context, const std::string& key, int pointSize = 0) {
    auto* label = common::plainLabel(textOf(context, key));
    label->setObjectName("dialogTip");
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (pointSize > 0) {
        QFont f = label->font();
        f.setPixelSize(pointSize);
        label->setFont(f);
    }
    return label;
}

QWidget* column(std::initializer_list<QWidget*> widgets, int width = 500) {
    auto* box = new QWidget;
    box->setMinimumWidth(std::min(width, 460));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    for (auto* w : widgets)
        if (w) v->addWidget(w);
    return box;
}

// Shows the dialog and marks the state closed when it goes, however it goes,
// so that a wait on the core stops touching it.
template <typename State>
void showTracked(OverlayDialogManager& m, std::shared_ptr<State> state, OverlayDialogManager::Builder<bool> builder,
                 std::optional<std::string> tag = std::nullopt) {
    auto task = [](OverlayDialogManager& manager, std::shared_ptr<State> s, OverlayDialogManager::Builder<bool> b,
                   std::optional<std::string> t) -> QCoro::Task<> {
        co_await manager.show<bool>(std::move(b), std::move(t));
        s->closed = true;
    };
    ui_engine::spawn(task(m, state, std::move(builder), std::move(tag)));
}

// ---------------------------------------------------------------- change ID

struct ChangeIdState {
    bool closed = false;
    bool inProgress = false;
    std::string message;
    QPointer<QLineEdit> field;
    QPointer<QLabel> counter;
    QPointer<QLabel> error;
    QPointer<QProgressBar> progress;
    QPointer<QPushButton> ok;
    ValidationRules rules;
};

void showChangeIdState(ChangeIdState& s) {
    if (s.error) {
        s.error->setText(QString::fromStdString(s.message));
        s.error->setVisible(!s.message.empty());
    }
    if (s.progress) s.progress->setVisible(s.inProgress);
    if (s.ok) s.ok->setEnabled(!s.inProgress);
}

QCoro::Task<> submitChangeId(EngineContext& context, std::shared_ptr<ChangeIdState> s, Close close) {
    if (s->inProgress || !s->field) co_return;
    context.log("onSubmit");
    std::string newId = s->field->text().trimmed().toStdString();
    std::vector<std::string> failing;
    for (auto& rule : s->rules)
        if (!rule->validate(newId)) failing.push_back(rule->name());
    if (!failing.empty()) {
        std::string names;
        for (std::size_t i = 0; i < failing.size(); ++i) names += (i ? ", " : "") + failing[i];
        s->message = common::translate(context, "Prompt") + ":  " + names;
        showChangeIdState(*s);
        co_return;
    }
    s->message.clear();
    s->inProgress = true;
    showChangeIdState(*s);
    SecurityCore& core = securityCore(context);
    ui_engine::spawn(core.mainChangeId(newId));  // not awaited: the status tells the outcome
    auto& scheduler = context.scheduler();
    const auto deadline = scheduler.now() + kSecurityCallLimit;
    std::shared_ptr<const bool> engineAlive = context.aliveToken();
    std::string status;
    for (;;) {
        auto answer = co_await core.mainGetAsyncStatus();
        if (!*engineAlive || s->closed) co_return;
        status = answer ? *answer : answer.error();
        if (status != " ") break;
        if (scheduler.now() >= deadline) {
            s->inProgress = false;
            s->message = common::translate(context, "Prompt") + ": " + common::translate(context, "Timeout");
            showChangeIdState(*s);
            co_return;
        }
        co_await ui_engine::sleep_for(scheduler, kAsyncStatusPoll);
        if (!*engineAlive || s->closed) co_return;
    }
    if (!status.empty()) {
        s->inProgress = false;
        s->message = common::translate(context, "Prompt") + ": " + common::translate(context, status);
        showChangeIdState(*s);
        co_return;
    }
    close(true);
}

// ---------------------------------------------------------------- whitelists

struct WhitelistState {
    bool closed = false;
    bool inProgress = false;
    QPointer<QPlainTextEdit> editor;
    QPointer<QLabel> error;
    QPointer<QProgressBar> progress;
};

struct WhitelistForm {
    std::string key;
    std::string title;
    std::vector<std::string> tips;
    security::WhitelistKind kind = security::WhitelistKind::ip;
    std::string errorKey;
    QString objectName;
};

QCoro::Task<> showWhitelist(OverlayDialogManager& m, WhitelistForm form, std::function<void()> onChanged) {
    EngineContext& context = m.context();
    std::weak_ptr<bool> alive = m.aliveToken();
    const std::string defaultValue = context.options().defaultOptionWhitelist();
    auto stored = co_await securityCore(context).mainGetOption(form.key);
    if (alive.expired()) co_return;
    std::string initial = security::whitelistEditorText(stored ? *stored : std::string(), defaultValue);
    auto fixedAnswer = context.options().isOptionFixed(form.key);
    const bool fixed = fixedAnswer && *fixedAnswer;
    auto s = std::make_shared<WhitelistState>();

    auto store = [&context, s, key = form.key, onChanged](std::string value, Close close) {
        return [](EngineContext& c, std::shared_ptr<WhitelistState> state, std::string option, std::function<void()> changed,
                  std::string text, Close closeDialog) -> QCoro::Task<> {
            auto r = co_await securityCore(c).mainSetOption(option, text);
            if (!r) common::showToast(c, r.error());
            if (changed) changed();
            if (!state->closed) closeDialog(true);
        }(context, s, key, onChanged, std::move(value), std::move(close));
    };

    OverlayDialogManager::Builder<bool> builder = [&context, s, form, fixed, initial, defaultValue, store](
                                                      auto, Close close, QWidget*) -> QWidget* {
        auto* content = new QWidget;
        auto* v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(8);
        for (const auto& tip : form.tips) v->addWidget(tipLabel(context, tip));
        auto* editor = new QPlainTextEdit(QString::fromStdString(initial));
        editor->setObjectName("whitelistEditor");
        editor->setEnabled(!fixed);
        editor->setMinimumSize(440, 140);
        v->addWidget(editor);
        auto* error = makeFieldErrorLabel();
        error->setObjectName("whitelistError");
        error->setVisible(false);
        v->addWidget(error);
        auto* progress = linearProgress("whitelistProgress");
        v->addWidget(progress);
        s->editor = editor;
        s->error = error;
        s->progress = progress;

        std::vector<QWidget*> actions;
        actions.push_back(common::dialogButton(context, "Cancel", [close] { close(std::nullopt); },
                                               common::DialogButtonOptions::outlined()));
        if (!fixed) {
            actions.push_back(common::dialogButton(context, "Clear", [store, defaultValue, close] {
                ui_engine::spawn(store(defaultValue, close));
            }, common::DialogButtonOptions::outlined()));
            actions.push_back(common::dialogButton(context, "OK", [&context, s, form, defaultValue, store, close] {
                if (s->inProgress || !s->editor) return;
                s->error->setVisible(false);
                s->inProgress = true;
                s->progress->setVisible(true);
                auto value = security::whitelistValue(form.kind, s->editor->toPlainText().toStdString(), defaultValue);
                if (!value) {
                    s->error->setText(textOf(context, form.errorKey) + " " + QString::fromStdString(value.error()));
                    s->error->setVisible(true);
                    s->inProgress = false;
                    s->progress->setVisible(false);
                    return;
                }
                ui_engine::spawn(store(*value, close));
            }));
        }
        CustomAlertDialog::Options o;
        o.title = textOf(context, form.title);
        o.content = content;
        o.actions = std::move(actions);
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName(form.objectName);
        QPointer<QPlainTextEdit> focus = editor;
        context.scheduler().post([focus] {
            if (focus) focus->setFocus();
        });
        return dialog;
    };
    showTracked(m, s, std::move(builder));
}

// ---------------------------------------------------------------- unlock PIN

struct PinState {
    bool closed = false;
    QPointer<DialogTextField> pin;
    QPointer<DialogTextField> confirmation;
    QPointer<PasswordWidget> check;
    QPointer<QPushButton> ok;
    ui_engine::TimerId ticker = 0;
};

// One per engine: wrong tries survive closing and reopening the dialog.
struct UnlockPinGuard {
    security::PinBackoff backoff;
};

UnlockPinGuard& pinGuard(EngineContext& context) {
    if (auto found = context.registry().find<UnlockPinGuard>()) return *found;
    auto made = std::make_shared<UnlockPinGuard>();
    context.registry().put<UnlockPinGuard>(made, {}, true);
    return *made;
}

int secondsLeft(std::chrono::steady_clock::duration d) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return static_cast<int>((ms + 999) / 1000);
}

// OK shows the wait while tries are held back, and its plain label after.
void refreshPinOk(EngineContext& context, PinState& s) {
    if (!s.ok) return;
    auto left = pinGuard(context).backoff.waitLeft(context.scheduler().now());
    if (left > std::chrono::steady_clock::duration::zero())
        s.ok->setText(textOf(context, "OK") + " (" + QString::number(secondsLeft(left)) + "s)");
    else
        s.ok->setText(textOf(context, "OK"));
}

// ---------------------------------------------------------------- 2FA and bot

struct TwoFaState {
    bool closed = false;
    bool verifying = false;
    std::optional<std::string> error;
    QPointer<Dialog2FaField> field;
    QPointer<QPushButton> ok;
    QPointer<QLabel> errorLabel;
};

struct BotState {
    bool closed = false;
    bool inProgress = false;
    QPointer<QLineEdit> token;
    QPointer<QLabel> message;
    QPointer<QPushButton> ok;
    QPointer<CircularProgress> progress;
};

}  // namespace

void changeIdDialog(OverlayDialogManager& m) {
    EngineContext& context = m.context();
    auto s = std::make_shared<ChangeIdState>();
    s->rules = newIdRules(context);
    OverlayDialogManager::Builder<bool> builder = [&context, s](auto, Close close, QWidget*) -> QWidget* {
        DialogTextField::Options fo;
        fo.title = textOf(context, "Your new ID");
        fo.maxLength = 16;
        auto* field = new DialogTextField(fo);
        field->controller()->setObjectName("newIdField");
        s->field = field->controller();
        auto* counter = common::plainLabel("0/16");
        counter->setObjectName("idCounter");
        counter->setAlignment(Qt::AlignRight);
        s->counter = counter;
        auto* error = makeFieldErrorLabel();
        error->setObjectName("changeIdError");
        error->setVisible(false);
        s->error = error;
        auto* chips = new ValidationRuleChips(s->rules);
        chips->evaluate("");
        auto* progress = linearProgress("changeIdProgress");
        s->progress = progress;
        QObject::connect(field->controller(), &QLineEdit::textChanged, counter, [s, chips](const QString& text) {
            std::string trimmed = text.trimmed().toStdString();
            chips->evaluate(trimmed);
            if (s->counter) s->counter->setText(QString::number(utf16Length(trimmed)) + "/16");
            s->message.clear();
            showChangeIdState(*s);
        });
        auto submit = [&context, s, close] { ui_engine::spawn(submitChangeId(context, s, close)); };
        auto* cancel = common::dialogButton(context, "Cancel", [close] { close(std::nullopt); },
                                            common::DialogButtonOptions::outlined());
        auto* ok = common::dialogButton(context, "OK", submit);
        s->ok = ok;
        CustomAlertDialog::Options o;
        o.title = textOf(context, "Change ID");
        o.content = column({tipLabel(context, "id_change_tip"), field, counter, error, chips, progress});
        o.actions = {cancel, ok};
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("changeIdDialog");
        return dialog;
    };
    showTracked(m, s, std::move(builder));
}

QCoro::Task<> changeWhiteList(OverlayDialogManager& m, std::function<void()> onChanged) {
    WhitelistForm form;
    form.key = "whitelist";
    form.title = "IP Whitelisting";
    form.tips = {"whitelist_sep", "whitelist_cidr_tip"};
    form.kind = security::WhitelistKind::ip;
    form.errorKey = "Invalid IP";
    form.objectName = "ipWhitelistDialog";
    co_await showWhitelist(m, std::move(form), std::move(onChanged));
}

QCoro::Task<> changeIdWhiteList(OverlayDialogManager& m, std::function<void()> onChanged) {
    WhitelistForm form;
    form.key = "id-whitelist";
    form.title = "ID whitelisting";
    form.tips = {"whitelist_sep", "id_whitelist_wildcard_tip", "id_whitelist_caveat_tip"};
    form.kind = security::WhitelistKind::id;
    form.errorKey = "Invalid ID";
    form.objectName = "idWhitelistDialog";
    co_await showWhitelist(m, std::move(form), std::move(onChanged));
}

void changeUnlockPinDialog(OverlayDialogManager& m, const std::string& currentPin, std::function<void()> onChanged) {
    EngineContext& context = m.context();
    auto s = std::make_shared<PinState>();
    auto maxLen = securityCore(context).mainMaxEncryptLen();
    const int limit = maxLen ? static_cast<int>(std::min<std::uint64_t>(*maxLen, 32767)) : 128;
    OverlayDialogManager::Builder<bool> builder = [&context, s, currentPin, limit, onChanged](auto, Close close,
                                                                                            QWidget*) -> QWidget* {
        DialogTextField::Options po;
        po.title = "PIN";  // as it is, in every language
        po.obscureText = true;
        po.maxLength = limit;
        auto* pin = new DialogTextField(po);
        pin->controller()->setObjectName("pinField");
        pin->controller()->setText(QString::fromStdString(currentPin));
        po.title = textOf(context, "Confirmation");
        auto* confirmation = new DialogTextField(po);
        confirmation->controller()->setObjectName("confirmationField");
        confirmation->controller()->setText(QString::fromStdString(currentPin));
        s->pin = pin;
        s->confirmation = confirmation;
        auto submit = [&context, s, close, onChanged] {
            if (!s->pin || !s->confirmation) return;
            s->pin->setErrorText(std::nullopt);
            s->confirmation->setErrorText(std::nullopt);
            QString a = s->pin->controller()->text().trimmed();
            QString b = s->confirmation->controller()->text().trimmed();
            if (a != b) {
                s->confirmation->setErrorText(textOf(context, "The confirmation is not identical."));
                return;
            }
            auto answer = securityCore(context).mainSetUnlockPin(s->pin->controller()->text().toStdString());
            std::string error = answer ? *answer : answer.error();
            if (!error.empty()) {
                s->pin->setErrorText(textOf(context, error));
                return;
            }
            if (onChanged) onChanged();
            close(true);
        };
        auto* cancel = common::dialogButton(context, "Cancel", [close] { close(std::nullopt); },
                                            common::DialogButtonOptions::outlined());
        auto* ok = common::dialogButton(context, "OK", submit);
        CustomAlertDialog::Options o;
        o.title = textOf(context, "Set PIN");
        o.content = column({pin, confirmation});
        o.actions = {cancel, ok};
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("setPinDialog");
        return dialog;
    };
    showTracked(m, s, std::move(builder));
}

void checkUnlockPinDialog(OverlayDialogManager& m, const std::string& storedPin, std::function<void()> onSuccess) {
    EngineContext& context = m.context();
    auto s = std::make_shared<PinState>();
    std::shared_ptr<const bool> engineAlive = context.aliveToken();
    OverlayDialogManager::Builder<bool> builder = [&context, s, storedPin, onSuccess, engineAlive](
                                                      auto, Close close, QWidget*) -> QWidget* {
        PasswordWidget::Options po;
        po.hintText = std::string();
        po.title = "PIN";
        auto* field = new PasswordWidget(context, po);
        field->controller()->setObjectName("checkPinField");
        s->check = field;
        auto submit = [&context, s, storedPin, onSuccess, close] {
            if (!s->check) return;
            auto& guard = pinGuard(context);
            auto now = context.scheduler().now();
            if (guard.backoff.waitLeft(now) > std::chrono::steady_clock::duration::zero()) return;
            std::string typed = s->check->controller()->text().trimmed().toStdString();
            if (security::constantTimeEquals(typed, storedPin)) {
                guard.backoff.succeeded();
                if (onSuccess) onSuccess();
                close(true);
                return;
            }
            guard.backoff.failed(now);
            s->check->field()->setErrorText(textOf(context, "Wrong PIN"));
            refreshPinOk(context, *s);
        };
        auto* cancel = common::dialogButton(context, "Cancel", [close] { close(std::nullopt); },
                                            common::DialogButtonOptions::outlined());
        auto* ok = common::dialogButton(context, "OK", submit);
        s->ok = ok;
        refreshPinOk(context, *s);
        // The seconds left on OK count down while the dialog is open.
        auto& scheduler = context.scheduler();
        if (!s->ticker) {
            s->ticker = scheduler.call_every(std::chrono::milliseconds(250), [&context, s, engineAlive, &scheduler] {
                if (!*engineAlive || s->closed || !s->ok) {
                    scheduler.cancel(s->ticker);
                    return;
                }
                refreshPinOk(context, *s);
            });
        }
        CustomAlertDialog::Options o;
        o.content = column({field}, 360);
        o.actions = {cancel, ok};
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("checkPinDialog");
        return dialog;
    };
    showTracked(m, s, std::move(builder));
}

QCoro::Task<> change2fa(OverlayDialogManager& m, std::function<void()> onChanged) {
    EngineContext& context = m.context();
    std::weak_ptr<bool> alive = m.aliveToken();
    SecurityCore& core = securityCore(context);
    auto on = core.mainHasValid2faSync();
    if (on && *on) {
        auto r = co_await core.mainSetOption("2fa", "");
        if (!r) common::showToast(context, r.error());
        if (onChanged) onChanged();
        co_return;
    }
    auto generated = co_await core.mainGenerate2fa();
    if (alive.expired()) co_return;
    const std::string provisioning = generated ? *generated : std::string();
    const std::string secret = security::secretOf(provisioning);
    auto s = std::make_shared<TwoFaState>();

    auto verify = [&context, s, onChanged](Close close) {
        return [](EngineContext& c, std::shared_ptr<TwoFaState> state, std::function<void()> changed,
                  Close closeDialog) -> QCoro::Task<> {
            if (state->verifying || !state->field) co_return;
            state->verifying = true;
            std::string code = QString::fromStdString(state->field->text()).trimmed().toStdString();
            auto answer =
                co_await ui_engine::with_timeout(c.scheduler(), securityCore(c).mainVerify2fa(code), kSecurityCallLimit);
            state->verifying = false;
            if (state->closed) co_return;
            if (answer && *answer && **answer) {
                if (changed) changed();
                closeDialog(true);
                co_return;
            }
            state->error = common::translate(c, answer ? "wrong-2fa-code" : "Timeout");
            if (state->errorLabel) {
                state->errorLabel->setText(QString::fromStdString(*state->error));
                state->errorLabel->setVisible(true);
            }
        }(context, s, onChanged, std::move(close));
    };

    OverlayDialogManager::Builder<bool> builder = [&context, s, provisioning, secret, verify](auto, Close close,
                                                                                           QWidget*) -> QWidget* {
        auto* qr = new QrCodeView(provisioning, 160);
        auto* secretLabel = tipLabel(context, "", 12);
        secretLabel->setText(QString::fromStdString(secret));
        secretLabel->setObjectName("twoFaSecret");
        auto refreshOk = [s] {
            if (s->ok && s->field) s->ok->setEnabled(s->field->isReady());
        };
        Dialog2FaField::Options fo;
        fo.onChanged = [s, refreshOk] {
            s->error.reset();
            if (s->errorLabel) s->errorLabel->setVisible(false);
            refreshOk();
        };
        fo.title = textOf(context, "Verification code");
        fo.readyCallback = [verify, close] { ui_engine::spawn(verify(close)); };
        auto* field = new Dialog2FaField(context, fo);
        field->codeField()->controller()->setObjectName("twoFaCodeField");
        s->field = field;
        auto* error = makeFieldErrorLabel();
        error->setObjectName("twoFaError");
        // A rebuilt dialog keeps the failure of the last check.
        error->setText(s->error ? QString::fromStdString(*s->error) : QString());
        error->setVisible(s->error.has_value());
        s->errorLabel = error;
        auto* qrRow = new QWidget;
        auto* h = new QHBoxLayout(qrRow);
        h->setContentsMargins(0, 0, 0, 0);
        h->addStretch();
        h->addWidget(qr);
        h->addStretch();
        auto* cancel = common::dialogButton(context, "Cancel", [close] { close(std::nullopt); },
                                            common::DialogButtonOptions::outlined());
        auto* ok = common::dialogButton(context, "OK", [verify, close] { ui_engine::spawn(verify(close)); });
        s->ok = ok;
        refreshOk();
        CustomAlertDialog::Options o;
        o.title = textOf(context, "enable-2fa-title");
        o.content = column({tipLabel(context, "enable-2fa-desc", 12), qrRow, secretLabel, field, error});
        o.actions = {cancel, ok};
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("twoFaDialog");
        return dialog;
    };
    showTracked(m, s, std::move(builder));
}

QCoro::Task<> changeBot(OverlayDialogManager& m, std::function<void()> onChanged) {
    EngineContext& context = m.context();
    SecurityCore& core = securityCore(context);
    auto on = core.mainHasValidBotSync();
    if (on && *on) {
        auto r = co_await core.mainSetOption("bot", "");
        if (!r) common::showToast(context, r.error());
        if (onChanged) onChanged();
        co_return;
    }
    auto s = std::make_shared<BotState>();
    auto showProgress = [s] {
        if (s->ok) s->ok->setVisible(!s->inProgress);
        if (s->progress) s->progress->setVisible(s->inProgress);
    };
    auto verify = [&context, s, onChanged, showProgress](Close close) {
        return [](EngineContext& c, std::shared_ptr<BotState> state, std::function<void()> changed,
                  decltype(showProgress) progress, Close closeDialog) -> QCoro::Task<> {
            if (state->inProgress || !state->token) co_return;
            std::string token = state->token->text().trimmed().toStdString();
            if (token.empty()) co_return;
            state->inProgress = true;
            if (state->message) state->message->setVisible(false);
            progress();
            auto answer =
                co_await ui_engine::with_timeout(c.scheduler(), securityCore(c).mainVerifyBot(token), kSecurityCallLimit);
            if (state->closed) co_return;
            std::string error = !answer ? std::string("Timeout") : (*answer ? **answer : answer->error());
            if (error.empty()) {
                if (changed) changed();
                closeDialog(true);
                co_return;
            }
            state->inProgress = false;
            if (state->message) {
                state->message->setText(textOf(c, error));
                state->message->setVisible(true);
            }
            progress();
        }(context, s, onChanged, showProgress, std::move(close));
    };
    OverlayDialogManager::Builder<bool> builder = [&context, s, verify, showProgress](auto, Close close,
                                                                                    QWidget*) -> QWidget* {
        auto* token = new QLineEdit;
        token->setObjectName("botTokenField");
        token->setPlaceholderText(textOf(context, "Token"));
        token->setMinimumHeight(34);
        s->token = token;
        auto* message = makeFieldErrorLabel();
        message->setObjectName("botMessage");
        message->setVisible(false);
        s->message = message;
        auto* cancel = common::dialogButton(context, "Cancel", [close] { close(std::nullopt); },
                                            common::DialogButtonOptions::outlined());
        auto* ok = common::dialogButton(context, "OK", [verify, close] { ui_engine::spawn(verify(close)); });
        s->ok = ok;
        auto* progress = new CircularProgress(context.scheduler());
        progress->setObjectName("botProgress");
        progress->setFixedSize(24, 24);
        s->progress = progress;
        showProgress();
        CustomAlertDialog::Options o;
        o.title = textOf(context, "Telegram bot");
        o.content = column({tipLabel(context, "enable-bot-desc", 12), token, message});
        o.actions = {cancel, ok, progress};
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("botDialog");
        QPointer<QLineEdit> focus = token;
        context.scheduler().post([focus] {
            if (focus) focus->setFocus();
        });
        return dialog;
    };
    showTracked(m, s, std::move(builder));
}

void CommonConfirmDialog(OverlayDialogManager& m, const std::string& content, std::function<void()> onSubmit) {
    EngineContext& context = m.context();
    OverlayDialogManager::Builder<bool> builder = [&context, content, onSubmit](auto, Close close,
                                                                              QWidget*) -> QWidget* {
        auto submit = [close, onSubmit] {
            close(true);
            if (onSubmit) onSubmit();
        };
        auto* cancel = common::dialogButton(context, "Cancel", [close] { close(std::nullopt); },
                                            common::DialogButtonOptions::outlined());
        auto* ok = common::dialogButton(context, "OK", submit);
        CustomAlertDialog::Options o;
        o.content = common::createDialogContent(context, content);
        o.actions = {cancel, ok};
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("commonConfirmDialog");
        return dialog;
    };
    ui_engine::spawn(m.show<bool>(std::move(builder)));
}

}  // namespace app::dialog
