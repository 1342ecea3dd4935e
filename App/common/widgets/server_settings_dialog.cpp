#include "common/widgets/server_settings_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "common/api_server_warning.h"
#include "common/common.h"
#include "common/dialog_core.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/setting_widgets.h"
#include "ui_engine/task_result.h"

namespace app::dialog {
namespace {

constexpr int kLabelWidth = 120;
constexpr int kGap = 8;

// Keeps a field's validator with the field, for a form that validates on request.
class FieldValidator final : public QObject {
public:
    FieldValidator(std::function<std::optional<std::string>(const std::string&)> fn, QObject* parent)
        : QObject(parent), fn_(std::move(fn)) {
        setObjectName("fieldValidator");
    }
    std::optional<std::string> validate(const std::string& text) const { return fn_ ? fn_(text) : std::nullopt; }

private:
    std::function<std::optional<std::string>(const std::string&)> fn_;
};

struct DialogState {
    bool inProgress = false;
    ServerFieldControllers controllers;
    ServerErrorTexts errors = makeServerErrorTexts();
    QPointer<QProgressBar> progress;
    QPointer<QPushButton> ok;
};

QString translated(EngineContext& context, const std::string& key) { return QString::fromStdString(common::translate(context, key)); }

std::string trimmedText(const QPointer<QLineEdit>& field) {
    return field ? field->text().trimmed().toStdString() : std::string();
}

void setInProgress(DialogState& state, bool on) {
    state.inProgress = on;
    if (state.progress) state.progress->setVisible(on);
    if (state.ok) state.ok->setEnabled(!on);
}

// One row: the label 120 wide, a gap of 8, the field and its error under it.
QWidget* buildField(const QString& label, QLineEdit* field, const ErrorText& error) {
    auto* row = new QWidget;
    row->setObjectName("serverSettingsRow");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(kGap);
    auto* name = common::plainLabel(label);
    name->setObjectName("serverSettingsLabel");
    name->setFixedWidth(kLabelWidth);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    name->setFixedHeight(34);
    h->addWidget(name, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(field);
    if (error) {
        auto* shown = makeFieldErrorLabel();
        shown->setObjectName("serverSettingsError");
        QPointer<QLabel> guard(shown);
        // Weak: the text holds its listeners, a listener must not hold the text.
        std::weak_ptr<ui_engine::Observable<std::string>> weak = error;
        auto show = [guard, weak] {
            auto text = weak.lock();
            if (!guard || !text) return;
            guard->setText(QString::fromStdString(text->get()));
            guard->setVisible(!text->get().empty());
        };
        show();
        error->listen(show);
        column->addWidget(shown);
    }
    h->addLayout(column, 1);
    return row;
}

QCoro::Task<> submit(EngineContext& context, std::shared_ptr<DialogState> state, OverlayDialogManager::CloseFn<bool> close,
                     std::function<void()> onChanged) {
    if (state->inProgress) co_return;  // one save at a time
    setInProgress(*state, true);
    ServerConfig config(trimmedText(state->controllers[0]), trimmedText(state->controllers[1]),
                        trimmedText(state->controllers[2]), trimmedText(state->controllers[3]));
    bool stored = co_await common::setServerConfig(context, std::nullopt, state->errors, std::move(config));
    // The dialog may be gone by now: only guarded widgets are touched.
    setInProgress(*state, false);
    if (stored) {
        close(true);
        common::showToast(context, common::translate(context, "Successful"));
        if (onChanged) onChanged();
    } else {
        common::showToast(context, common::translate(context, "Failed"));
    }
}

}  // namespace

QLineEdit* serverSettingsTextFormField(bool autofocus, const QMargins& contentPadding, const std::string& text,
                                       std::function<std::optional<std::string>(const std::string&)> validator) {
    auto* field = new QLineEdit(QString::fromStdString(text));
    field->setObjectName("serverSettingsField");
    field->setTextMargins(contentPadding);
    field->setMinimumHeight(34);
    // The keyboard for visible passwords: no correction, suggestion,
    // smart punctuation or learning of what is typed.
    field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData | Qt::ImhPreferLatin);
    field->setProperty("autofocus", autofocus);
    if (validator) new FieldValidator(std::move(validator), field);
    return field;
}

QCoro::Task<> showServerSettings(OverlayDialogManager& dialogManager, std::function<void()> onChanged) {
    EngineContext& context = dialogManager.context();
    std::weak_ptr<bool> alive = dialogManager.aliveToken();
    std::map<std::string, std::string> options;
    auto raw = co_await dialogCore(context).mainGetOptions();
    if (!raw) {
        context.log("Invalid server config: " + raw.error());
    } else {
        auto parsed = nlohmann::json::parse(*raw, nullptr, /*allow_exceptions=*/false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            context.log("Invalid server config: the options are not a JSON object");
        } else {
            for (auto& [k, v] : parsed.items())
                if (v.is_string()) options[k] = v.get<std::string>();
        }
    }
    if (alive.expired()) co_return;
    co_await showServerSettingsWithValue(ServerConfig::fromOptions(options), dialogManager, std::move(onChanged));
}

QCoro::Task<> showServerSettingsWithValue(ServerConfig config, OverlayDialogManager& dialogManager,
                                          std::function<void()> onChanged) {
    EngineContext& context = dialogManager.context();
    auto state = std::make_shared<DialogState>();
    OverlayDialogManager::Builder<bool> builder = [&context, state, config, onChanged](
                                                      auto, OverlayDialogManager::CloseFn<bool> close,
                                                      QWidget*) -> QWidget* {
        const QMargins padding(6, 0, 6, 0);
        const std::array<std::string, 4> values = {config.idServer, config.relayServer, config.apiServer, config.key};
        for (std::size_t i = 0; i < 4; ++i) {
            std::function<std::optional<std::string>(const std::string&)> validator;
            if (i == 2) {
                validator = [&context](const std::string& v) -> std::optional<std::string> {
                    if (!v.empty() && !v.starts_with("http://") && !v.starts_with("https://"))
                        return common::translate(context, "invalid_http");
                    return std::nullopt;
                };
            }
            state->controllers[i] = serverSettingsTextFormField(i == 0, padding, values[i], validator);
        }
        static const char* names[] = {"idServerField", "relayServerField", "apiServerField", "keyField"};
        for (std::size_t i = 0; i < 4; ++i) state->controllers[i]->setObjectName(names[i]);

        auto* title = new QWidget;
        auto* titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 0, 0);
        auto* heading = common::plainLabel(translated(context, "ID/Relay Server"));
        heading->setObjectName("dialogTitle");
        QFont font = heading->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.2);
        heading->setFont(font);
        titleRow->addWidget(heading);
        titleRow->addStretch();
        titleRow->addWidget(new ServerConfigImportExportWidgets(context, state->controllers, state->errors));

        auto* form = new QWidget;
        form->setObjectName("serverSettingsForm");
        form->setMinimumWidth(500);
        auto* column = new QVBoxLayout(form);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(0);
        column->addWidget(buildField(translated(context, "ID Server"), state->controllers[0], state->errors[0]));
        column->addSpacing(kGap);
        column->addWidget(buildField(translated(context, "Relay Server"), state->controllers[1], state->errors[1]));
        column->addSpacing(kGap);
        column->addWidget(buildField(translated(context, "API Server"), state->controllers[2], state->errors[2]));
        auto* warning = new ApiServerWarning(
            context, state->controllers[2], state->controllers[0], "api_server_connection_tip", "api_server_empty_tip",
            [&context](const std::string& api, const std::string& custom) {
                return api_server_warning::resolveApiServer(context, api, custom);
            });
        warning->setContentsMargins(kLabelWidth + kGap, 0, 0, 0);
        column->addWidget(warning);
        column->addSpacing(kGap);
        column->addWidget(buildField("Key", state->controllers[3], nullptr));  // "Key" is shown as it is
        column->addSpacing(kGap);
        auto* progress = new QProgressBar;
        progress->setObjectName("serverSettingsProgress");
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(4);
        progress->setVisible(state->inProgress);
        state->progress = progress;
        column->addWidget(progress);

        auto* cancel = common::dialogButton(context, "Cancel", [close] { close(std::nullopt); },
                                            common::DialogButtonOptions::outlined());
        auto* ok = common::dialogButton(context, "OK", [&context, state, close, onChanged] {
            ui_engine::spawn(submit(context, state, close, onChanged));
        });
        state->ok = ok;

        CustomAlertDialog::Options o;
        o.titleWidget = title;
        o.content = form;
        o.actions = {cancel, ok};
        o.maxContentWidth = 560;
        // Neither submit nor cancel: Enter and Esc do nothing at the frame.
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("serverSettingsDialog");
        QPointer<QLineEdit> first = state->controllers[0];
        context.scheduler().post([first] {
            if (first) first->setFocus();
        });
        return dialog;
    };
    ui_engine::spawn(dialogManager.show<bool>(std::move(builder)));
    co_return;
}

}  // namespace app::dialog
