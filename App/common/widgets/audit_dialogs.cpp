#include "common/widgets/audit_dialogs.h"

#include "common/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "common/common.h"
#include "utils/connect.h"
#include "common/dialog_core.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/option_helpers.h"
#include "common/session_dialog_core.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/session_dialogs.h"
#include "common/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"
#include "ui_engine/task_timeout.h"
#include "utils/http_service.h"

namespace app::dialog {

namespace {

// The session's own manager, made at its first use.
OverlayDialogManager* managerOf(FFI& session) {
    if (!session.dialogManager) session.sessionDialogs();
    return session.dialogManager.get();
}

// Enter adds a line break and Esc runs the escape action; both are taken on
// key-down and key-up, so the dialog frame never sees them.
class NoteKeyFilter final : public QObject {
public:
    NoteKeyFilter(QPlainTextEdit* field, std::function<void()> onEscape) : QObject(field), field_(field), on_escape_(std::move(onEscape)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease && event->type() != QEvent::ShortcutOverride) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool esc = key->key() == Qt::Key_Escape;
        if (!enter && !esc) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            if (enter && field_->toPlainText().size() < kMaxNoteLength) {
                QTextCursor cursor = field_->textCursor();
                const int base = cursor.anchor();
                cursor.setPosition(base);
                cursor.insertText("\n");
                field_->setTextCursor(cursor);
            } else if (esc && on_escape_) {
                auto escape = on_escape_;
                escape();
            }
        }
        return true;
    }

private:
    QPlainTextEdit* field_;
    std::function<void()> on_escape_;
};

}  // namespace

bool allowAskForNoteAtEndOfConnection(FFI* session, bool closing) {
    if (!session) return false;
    OverlayDialogManager* manager = managerOf(*session);
    if (!manager) return false;
    EngineContext& context = manager->context();
    auto allowed = context.options().mainGetLocalBoolOptionSync("allow-ask-for-note");
    if (!allowed || !*allowed) return false;
    auto& core = sessionDialogCore(context);
    const std::string& sid = session->sessionId();
    auto server = core.sessionGetAuditServerSync(sid, "conn");
    auto guid = core.sessionGetAuditGuid(sid);
    auto last = core.sessionGetLastAuditNote(sid);
    if (!server || server->empty() || !guid || guid->empty() || !last || !last->empty()) return false;
    if (!closing) return true;
    auto closes = core.willSessionCloseCloseSession(sid);
    return closes && *closes;
}

QPlainTextEdit* buildNoteTextField(EngineContext& context, std::function<void()> onEscape, QWidget* parent) {
    auto* field = new QPlainTextEdit(parent);
    field->setObjectName("noteField");
    field->setPlaceholderText(QString::fromStdString(common::translate(context, "input note here")));
    field->setMinimumHeight(field->fontMetrics().lineSpacing() * 5 + 12);
    // The outlined border in the theme's field border colour, redone when the
    // window's theme changes.
    auto outline = [field] {
        field->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 4px; padding: 4px; }")
                                 .arg(MyTheme::data(MyTheme::modeOf(field)).color.border2.name(QColor::HexArgb)));
    };
    outline();
    MyTheme::followTheme(field, outline);
    limitPlainTextLength(field, kMaxNoteLength);
    field->installEventFilter(new NoteKeyFilter(field, std::move(onEscape)));
    return field;
}

QCoro::Task<bool> updateAuditNoteByGuid(EngineContext& context, HttpService& http, std::string guid, std::string note) {
    context.log("Updating audit note for GUID: " + guid + ", note: " + note);
    auto api = co_await dialogCore(context).mainGetApiServer();
    if (!api) {
        context.log("Error updating audit note: " + api.error());
        co_return false;
    }
    if (api->empty()) {
        context.log("API server is empty, cannot update audit note");
        co_return false;
    }
    HttpHeaders headers;
    for (auto& [k, v] : context.options().getHttpHeaders()) headers.emplace_back(k, v);
    headers.emplace_back("Content-Type", "application/json");
    const std::string body = nlohmann::json{{"guid", guid}, {"note", note}}.dump();
    auto response = co_await http.put(*api + "/api/audit", std::move(headers), body, kAuditNoteRequestLimit);
    if (!response) {
        context.log("Error updating audit note: " + response.error());
    } else if (response->statusCode == 200) {
        context.log("Successfully updated audit note for GUID: " + guid);
        co_return true;
    } else {
        context.log("Failed to update audit note. Status: " + std::to_string(response->statusCode) +
                    ", Body: " + response->body);
    }
    co_return false;
}

QCoro::Task<> saveConnEndNote(EngineContext& context, HttpService& http, std::string guid, std::string note, bool optionFixed,
                              bool allowAskForNote) {
    if (!note.empty()) {
        auto done = co_await ui_engine::with_timeout(context.scheduler(), updateAuditNoteByGuid(context, http, guid, note),
                                                     std::chrono::duration_cast<std::chrono::milliseconds>(kAuditNoteWait));
        if (!done) context.log("updateAuditNoteByGuid timeout after 6s");
    }
    if (!optionFixed) co_await context.options().mainSetLocalBoolOption("allow-ask-for-note", allowAskForNote);
}

QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(std::shared_ptr<FFI> session, std::optional<std::string> type,
                                                      std::optional<std::string> title, std::optional<std::string> text) {
    const bool closing = !type.has_value();
    if (!session || !allowAskForNoteAtEndOfConnection(session.get(), closing)) co_return false;
    OverlayDialogManager* manager = managerOf(*session);
    EngineContext& context = manager->context();
    manager->dismissAll();
    struct State {
        std::string note;
        bool allowAsk = false;
        bool fixed = false;
        bool inProgress = false;
    };
    auto state = std::make_shared<State>();
    state->allowAsk = context.options().mainGetLocalBoolOptionSync("allow-ask-for-note").value_or(false);
    state->fixed = context.options().isOptionFixed("allow-ask-for-note").value_or(false);
    const std::string sid = session->sessionId();
    const std::string guid = sessionDialogCore(context).sessionGetAuditGuid(sid).value_or("");
    // A window's process-wide session object has no HTTP service of its own.
    HttpService* http = session->hasServices() ? &session->services().http : nullptr;
    std::weak_ptr<FFI> weak = session;
    const std::string t = type.value_or(""), ti = title.value_or(""), te = text.value_or("");

    // The save step: the note (at most 6 s of waiting, the request goes on
    // behind), then the option when it is not fixed.
    auto save = [&context, state, guid, http](std::function<void()> rebuild) {
        return [](EngineContext& c, std::shared_ptr<State> s, std::string id, HttpService* service,
                  std::function<void()> redraw) -> QCoro::Task<bool> {
            if (s->inProgress) co_return false;
            s->inProgress = true;
            if (redraw) redraw();
            if (service) {
                co_await saveConnEndNote(c, *service, id, s->note, s->fixed, s->allowAsk);
            } else {
                if (!s->note.empty()) c.log("Error updating audit note: the session has no HTTP service");
                if (!s->fixed) co_await c.options().mainSetLocalBoolOption("allow-ask-for-note", s->allowAsk);
            }
            co_return true;
        }(context, state, guid, http, std::move(rebuild));
    };

    OverlayDialogManager::Builder<bool> builder = [&context, state, closing, t, ti, te, save, weak, sid](
                                                      OverlayDialogManager::RebuildFn rebuild, OverlayDialogManager::CloseFn<bool> close,
                                                      QWidget*) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName("connEndAuditContent");
        content->setFixedWidth(350);
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        if (closing) {
            layout->addWidget(common::msgboxContent(context, "info", "Close", "Are you sure to close the connection?"));
        } else {
            layout->addWidget(common::msgboxContent(context, t, ti, te));
        }
        layout->addSpacing(16);
        auto cancel = [close] { close(true); };
        auto* note = buildNoteTextField(context, cancel);
        note->setFixedHeight(120);
        note->setPlainText(QString::fromStdString(state->note));
        QObject::connect(note, &QPlainTextEdit::textChanged, note, [state, note] { state->note = note->toPlainText().toStdString(); });
        layout->addWidget(note);
        if (!state->fixed) {
            layout->addSpacing(8);
            auto* row = new QCheckBox(QString::fromStdString(common::translate(context, "note-at-conn-end-tip")));
            row->setObjectName("askNoteCheck");
            QFont f = row->font();
            f.setPixelSize(13);
            row->setFont(f);
            row->setChecked(state->allowAsk);
            QObject::connect(row, &QCheckBox::toggled, row, [state](bool on) { state->allowAsk = on; });
            layout->addWidget(row);
        }
        if (state->inProgress) {
            auto* bar = new QProgressBar;
            bar->setObjectName("noteProgress");
            bar->setRange(0, 0);
            bar->setMaximumHeight(4);
            bar->setTextVisible(false);
            layout->addWidget(bar);
        }
        auto step = [save, rebuild, close](bool answer, std::function<void()> after) {
            ui_engine::spawn([](decltype(save) s, OverlayDialogManager::RebuildFn r, OverlayDialogManager::CloseFn<bool> c, bool a,
                                std::function<void()> then) -> QCoro::Task<> {
                const auto saved = co_await s(r);
                if (!saved) co_return;
                c(a);
                if (then) then();
            }(save, rebuild, close, answer, std::move(after)));
        };
        auto ok = [step] { step(false, nullptr); };
        auto reconnectWith = [step, weak, sid](bool relay) {
            return [step, weak, sid, relay] {
                step(true, [weak, sid, relay] {
                    if (auto live = weak.lock()) live->ffiModel->reconnect(live->sessionDialogs(), sid, relay);
                });
            };
        };
        CustomAlertDialog::Options o;
        o.content = content;
        auto* okButton = common::dialogButton(context, "OK", ok);
        okButton->setEnabled(!state->inProgress);
        o.actions.push_back(okButton);
        if (t == "relay-hint" || t == "relay-hint2") o.actions.push_back(common::dialogButton(context, "Retry", reconnectWith(false)));
        if (t == "relay-hint2") o.actions.push_back(common::dialogButton(context, "Connect via relay", reconnectWith(true)));
        if (closing) {
            auto* c = common::dialogButton(context, "Cancel", cancel, common::DialogButtonOptions::outlined());
            c->setEnabled(!state->inProgress);
            o.actions.push_back(c);
        }
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("connEndAuditDialog");
        QPointer<QPlainTextEdit> focus = note;
        context.scheduler().post([focus] {
            if (focus) focus->setFocus();
        });
        return dialog;
    };
    std::optional<bool> answer;
    try {
        // The dialog holds no reference to the session: it may close meanwhile.
        auto shown = manager->show<bool>(std::move(builder));
        session.reset();
        answer = co_await std::move(shown);
    } catch (const OverlayDialogError&) {
        co_return false;
    }
    co_return answer == std::optional<bool>(true);
}

void showAuditDialog(std::shared_ptr<FFI> session) {
    if (!session) return;
    OverlayDialogManager* manager = managerOf(*session);
    if (!manager) return;
    EngineContext& context = manager->context();
    const std::string sid = session->sessionId();
    auto text = std::make_shared<std::string>(sessionDialogCore(context).sessionGetLastAuditNote(sid).value_or(""));
    OverlayDialogManager::Builder<bool> builder = [&context, text, sid](OverlayDialogManager::RebuildFn,
                                                                        OverlayDialogManager::CloseFn<bool> close, QWidget*) -> QWidget* {
        auto cancel = [close] { close(std::nullopt); };
        auto* note = buildNoteTextField(context, cancel);
        note->setFixedSize(250, 120);
        note->setPlainText(QString::fromStdString(*text));
        QObject::connect(note, &QPlainTextEdit::textChanged, note, [text, note] { *text = note->toPlainText().toStdString(); });
        auto ok = [&context, text, sid, close] {
            // The note goes as typed: its line breaks and blanks are the user's.
            ui_engine::spawn(sessionDialogCore(context).sessionSendNote(sid, *text));
            close(true);
        };
        CustomAlertDialog::Options o;
        o.title = QString::fromStdString(common::translate(context, "Note"));
        o.content = note;
        o.actions.push_back(common::dialogButton(context, "Cancel", cancel, common::DialogButtonOptions::outlined()));
        o.actions.push_back(common::dialogButton(context, "OK", ok));
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("auditDialog");
        QPointer<QPlainTextEdit> focus = note;
        context.scheduler().post([focus] {
            if (focus) focus->setFocus();
        });
        return dialog;
    };
    ui_engine::spawn([](OverlayDialogManager* m, OverlayDialogManager::Builder<bool> b) -> QCoro::Task<> {
        try {
            co_await m->show<bool>(std::move(b));
        } catch (const OverlayDialogError&) {
        }
    }(manager, std::move(builder)));
}

QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(EngineContext& context, std::string tabKey,
                                                             std::shared_ptr<DesktopTabController> tabs) {
    if (!tabs) co_return false;
    // The session of the tab's own page: a terminal tab ("<peer>_<n>") holds
    // its peer's shared session, registered under another tag.
    const TabInfo* tab = nullptr;
    for (const auto& t : tabs->state().tabs) {
        if (t.key == tabKey) {
            tab = &t;
            break;
        }
    }
    if (!tab) {
        context.log("Failed to show audit dialog: no tab " + tabKey);
        co_return false;
    }
    std::shared_ptr<FFI> session = tab->page ? tab->page->ffi() : nullptr;
    if (!session) {
        context.log("Failed to show audit dialog: the page of the tab " + tabKey + " has no session");
        co_return false;
    }
    co_return co_await showConnEndAuditDialogCloseCanceled(session);
}

QCoro::Task<> clientClose(std::string sessionId, std::shared_ptr<FFI> session) {
    if (!session) co_return;
    OverlayDialogManager* manager = managerOf(*session);
    if (!manager) co_return;
    auto* registry = &manager->context().registry();
    if (allowAskForNoteAtEndOfConnection(session.get(), true)) {
        std::weak_ptr<bool> alive = manager->aliveToken();
        auto pending = showConnEndAuditDialogCloseCanceled(std::move(session));
        const bool cancelled = co_await std::move(pending);
        if (!cancelled && !alive.expired()) common::closeConnection(*registry);
        co_return;
    }
    common::msgBox(sessionId, "info", "Close", "Are you sure to close the connection?", "", *manager);
}

}  // namespace app::dialog
