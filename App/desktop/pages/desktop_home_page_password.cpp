#include "desktop/pages/desktop_home_page_password.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "desktop/pages/desktop_setting_page_core.h"
#include "desktop/widgets/file_list.h"
#include "models/model.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

constexpr int kTitleIconSize = 22;

QString trText(EngineContext& context, const std::string& key) {
    return QString::fromStdString(common::translate(context, key));
}

// What one open dialog holds; the texts live in its fields only.
struct PasswordDialogState {
    QPointer<DialogTextField> password;
    QPointer<DialogTextField> confirmation;
    QPointer<QPushButton> ok;
    bool submitting = false;
};

bool canSubmit(const PasswordDialogState& s) {
    if (!s.password || !s.confirmation) return false;
    return !s.password->controller()->text().trimmed().isEmpty() ||
           !s.confirmation->controller()->text().trimmed().isEmpty();
}

}  // namespace

QCoro::Task<> setPasswordDialog(EngineContext& context, std::function<void()> notEmptyCallback) {
    auto alive = context.aliveToken();
    auto& core = settingsCore(context);
    const bool local = (co_await core.mainGetCommon("local-permanent-password-set")).value_or("") == "true";
    if (!*alive) co_return;
    const bool set = (co_await core.mainGetCommon("permanent-password-set")).value_or("") == "true";
    if (!*alive) co_return;
    auto ffi = context.registry().find<FFI>();
    if (!ffi || !ffi->dialogManager) co_return;
    std::string tip = local ? "password-hidden-tip" : set ? "preset-password-in-use-tip" : "";
    auto maxLen = core.mainMaxEncryptLen();
    const int limit = maxLen ? static_cast<int>(std::min<std::uint64_t>(*maxLen, 32767)) : 128;
    auto s = std::make_shared<PasswordDialogState>();

    OverlayDialogManager::Builder<bool> builder = [&context, s, local, tip, limit, notEmptyCallback](
                                                      auto, OverlayDialogManager::CloseFn<bool> close,
                                                      QWidget*) -> QWidget* {
        auto rules = newPasswordRules(context);
        DialogTextField::Options po;
        po.title = trText(context, "Password");
        po.obscureText = true;
        po.maxLength = limit;
        auto* password = new DialogTextField(po);
        password->controller()->setObjectName("passwordField");
        po.title = trText(context, "Confirmation");
        auto* confirmation = new DialogTextField(po);
        confirmation->controller()->setObjectName("confirmationField");
        s->password = password;
        s->confirmation = confirmation;
        auto* strength = new PasswordStrengthIndicator(context);
        auto* chips = new ValidationRuleChips(rules);
        chips->setObjectName("passwordRuleChips");
        auto refreshSubmit = [s] {
            if (s->ok) s->ok->setEnabled(canSubmit(*s));
        };
        QObject::connect(password->controller(), &QLineEdit::textChanged, password,
                         [s, strength, chips, refreshSubmit](const QString& text) {
                             const std::string trimmed = text.trimmed().toStdString();
                             strength->setPassword(trimmed);
                             chips->evaluate(trimmed);
                             if (s->password) s->password->setErrorText(std::nullopt);
                             refreshSubmit();
                         });
        QObject::connect(confirmation->controller(), &QLineEdit::textChanged, confirmation, [s, refreshSubmit] {
            if (s->confirmation) s->confirmation->setErrorText(std::nullopt);
            refreshSubmit();
        });
        chips->evaluate("");

        auto failed = [&context](const QString& what) { return trText(context, "Prompt") + ": " + what; };
        auto store = [&context, s, close, failed](std::string value, std::function<void()> after) {
            if (s->submitting) return;
            s->submitting = true;
            ui_engine::spawn([](EngineContext& ctx, std::shared_ptr<PasswordDialogState> st, std::string v,
                                OverlayDialogManager::CloseFn<bool> c, std::function<void()> then,
                                std::function<QString(const QString&)> fail) -> QCoro::Task<> {
                auto engineAlive = ctx.aliveToken();
                auto done = co_await settingsCore(ctx).mainSetPermanentPasswordWithResult(v);
                if (!*engineAlive) co_return;
                st->submitting = false;
                if (!done.value_or(false)) {
                    if (st->password) st->password->setErrorText(fail(trText(ctx, "Failed")));
                    co_return;
                }
                if (then) then();
                c(true);
            }(context, s, std::move(value), close, std::move(after), failed));
        };
        auto submit = [&context, s, rules, failed, store, notEmptyCallback] {
            if (!s->password || !s->confirmation || !canSubmit(*s)) return;
            s->password->setErrorText(std::nullopt);
            s->confirmation->setErrorText(std::nullopt);
            const std::string pass = s->password->controller()->text().trimmed().toStdString();
            if (!pass.empty()) {
                QStringList broken;
                for (const auto& rule : rules)
                    if (!rule->validate(pass)) broken << QString::fromStdString(rule->name());
                if (!broken.isEmpty()) {
                    s->password->setErrorText(failed(broken.join(", ")));
                    return;
                }
            }
            if (s->confirmation->controller()->text().trimmed().toStdString() != pass) {
                s->confirmation->setErrorText(failed(trText(context, "The confirmation is not identical.")));
                return;
            }
            store(pass, pass.empty() ? std::function<void()>{} : notEmptyCallback);
        };

        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(password);
        column->addWidget(strength);
        column->addWidget(confirmation);
        if (!tip.empty()) {
            auto* tipLabel = common::plainLabel(QString::fromUtf8("\u24d8 ") + trText(context, tip));
            tipLabel->setObjectName("passwordTip");
            tipLabel->setWordWrap(true);
            column->addWidget(tipLabel);
        }
        column->addWidget(chips);
        content->setMinimumWidth(400);

        std::vector<QWidget*> actions;
        actions.push_back(common::dialogButton(context, "Cancel", [close] { close(std::nullopt); },
                                               common::DialogButtonOptions::outlined()));
        if (local) {
            common::DialogButtonOptions red;
            red.buttonStyle = "background-color: #d32f2f; color: white;";
            actions.push_back(common::dialogButton(context, "Remove", [s, store] {
                if (s->password) s->password->setErrorText(std::nullopt);
                if (s->confirmation) s->confirmation->setErrorText(std::nullopt);
                store(std::string(), {});
            }, red));
        }
        auto* ok = common::dialogButton(context, "OK", submit);
        s->ok = ok;
        ok->setEnabled(false);
        actions.push_back(ok);

        // A drawn key: no font has to carry a key glyph.
        auto* heading = new QWidget;
        auto* line = new QHBoxLayout(heading);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* title = common::plainLabel(trText(context, "Set Password"));
        title->setObjectName("setPasswordTitle");
        QFont f = title->font();
        f.setPixelSize(19);
        title->setFont(f);
        auto* key = common::plainLabel();
        key->setObjectName("setPasswordKeyIcon");
        key->setFixedSize(kTitleIconSize, kTitleIconSize);
        key->setPixmap(filePicture("assets/key.svg", title->palette().color(QPalette::WindowText), kTitleIconSize));
        line->addWidget(key);
        line->addWidget(title, 1);
        CustomAlertDialog::Options o;
        o.titleWidget = heading;
        o.content = content;
        o.actions = std::move(actions);
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("setPasswordDialog");
        password->controller()->setFocus();
        return dialog;
    };
    ui_engine::spawn([](OverlayDialogManager& m, OverlayDialogManager::Builder<bool> b) -> QCoro::Task<> {
        co_await m.show<bool>(std::move(b));
    }(*ffi->dialogManager, std::move(builder)));
}

}  // namespace app
