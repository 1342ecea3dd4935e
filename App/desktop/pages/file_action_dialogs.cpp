/*
 * Asks the user before a file is removed or overwritten, and takes a new name for a rename,
 * through dialogs put up by the overlay manager of the session. Removal and overwrite share one
 * coroutine, which suspends until the dialog closes and turns its number into true, false or
 * nothing. Rename returns to its caller at once and lives on in a spawned task, building its
 * dialog again when the submitted name is refused. In both cases the values the user changes sit
 * in shared state outside the widgets, since the widgets end with the dialog or are made anew by a
 * rebuild.
 */
#include "desktop/pages/file_action_dialogs.h"

#include <algorithm>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QTimer>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/theme_style.h"
#include "common/widgets/custom_alert_dialog.h"
#include "desktop/widgets/file_list.h"
#include "desktop/widgets/shared_controls.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

namespace {

// A question's body: at least its minimum height also where the dialog asks
// it for the height its wrapped lines need at a width.
class QuestionBody final : public QWidget {
public:
    // With text that needs 60 at the given width and a minimum of 100, this answers 100; text that
    // needs 140 gets 140.
    int heightForWidth(int width) const override { return std::max(QWidget::heightForWidth(width), minimumHeight()); }
};

// The file actions' questions, in the session's own overlay.
class PageFileDialogs final : public FileActionDialogs {
public:
    PageFileDialogs(EngineContext& context, std::function<OverlayDialogManager*()> manager)
        : context_(context), manager_(std::move(manager)) {}

    QCoro::Task<std::optional<bool>> showRemoveDialog(std::string title, std::string content, bool showCheckbox,
                                                      bool& remember) override {
        // The heading is empty, so the body starts with the content, and the irreversible warning
        // goes in as the note. The last argument leaves out Skip, so nothing comes back only when
        // there was no manager, no answer or an overlay error.
        co_return co_await ask("fileRemoveDialog", title, "", content, "This is irreversible!", showCheckbox, remember, false);
    }
    void showRenameDialog(std::string title, std::string name,
                          std::function<QCoro::Task<std::string>(std::string)> submit) override {
        // The manager is looked up at the moment of asking, because the session behind it may be
        // gone by then. Without one the rename ends here and submit is never called.
        OverlayDialogManager* manager = manager_ ? manager_() : nullptr;
        if (!manager) return;
        auto& context = context_;
        // The first string is the text typed so far, the second the error to show. Both the
        // builder and the submit handler hold this pair, so a rebuilt dialog opens with the user's
        // text and the new error instead of the old name.
        auto state = std::make_shared<std::pair<QString, QString>>(qs(name), QString());
        OverlayDialogManager::Builder<bool> b = [&context, title, state, submit](OverlayDialogManager::RebuildFn rebuild,
                                                                               OverlayDialogManager::CloseFn<bool> close,
                                                                               QWidget*) -> QWidget* {
            auto* content = new QWidget;
            auto* v = new QVBoxLayout(content);
            auto* field = new QLineEdit(state->first, content);
            field->setObjectName("renameField");
            v->addWidget(field);
            auto* err = common::plainLabel(state->second, content);
            err->setObjectName("renameError");
            MyTheme::useErrorText(err);
            err->setVisible(!state->second.isEmpty());
            v->addWidget(err);
            // Typing clears a shown error at once.
            QObject::connect(field, &QLineEdit::textChanged, field, [state, err](const QString& s) {
                // The typed text is saved on every change, as the field itself does not survive a
                // rebuild.
                state->first = s;
                if (!state->second.isEmpty()) {
                    state->second.clear();
                    err->clear();
                    err->hide();
                }
            });
            auto ok = [state, submit, close, rebuild] {
                // The lambda captures nothing and gets its values as parameters. Parameters are
                // copied into the coroutine's frame, while captures would belong to the closure
                // object, which is gone once this statement ends and before submit has answered.
                ui_engine::spawn([](auto st, auto sub, auto cl, auto rb) -> QCoro::Task<> {
                    std::string error = co_await sub(st->first.toStdString());
                    // An empty string from submit means the rename was accepted and closes the
                    // dialog. Other text is stored as the error and the dialog is built again: a
                    // refused "a/b" stays in the field with the reason under it.
                    if (error.empty()) {
                        cl(true);
                    } else {
                        st->second = qs(error);
                        rb();
                    }
                }(state, submit, close, rebuild));
            };
            std::vector<QWidget*> actions;
            actions.push_back(fileCancelButton(context, [close] { close(std::nullopt); }));
            actions.push_back(fileOkButton(context, "OK", ok));
            CustomAlertDialog::Options o;
            o.title = qs(title);
            o.content = content;
            o.actions = std::move(actions);
            // Submitting the dialog runs the same handler as its OK button, so the name goes
            // through submit on both ways.
            o.onSubmit = ok;
            o.onCancel = [close] { close(std::nullopt); };
            auto* d = new CustomAlertDialog(std::move(o));
            d->setObjectName("fileRenameDialog");
            // The focus is set from the event loop, once the dialog has been returned and can be
            // put on screen. The field is also the timer's context, so the call is dropped if the
            // field is destroyed first.
            QTimer::singleShot(0, field, [field] { field->setFocus(); });
            return d;
        };
        // The caller does not wait for this task and the result of the dialog is not used, as
        // submit has done the work by the time it closes. An overlay error ends the task quietly
        // for the same reason: nobody is there to receive it.
        ui_engine::spawn([](OverlayDialogManager* m, OverlayDialogManager::Builder<bool> builder) -> QCoro::Task<> {
            try {
                co_await m->show<bool>(std::move(builder));
            } catch (const OverlayDialogError&) {
            }
        }(manager, std::move(b)));
    }
    QCoro::Task<std::optional<bool>> showOverwriteDialog(std::string title, std::string content, bool showCheckbox,
                                                         bool isIdentical, bool& remember) override {
        // The note is present only for identical files; an empty one makes the body leave out both
        // the label and the gap above it.
        co_return co_await ask("fileOverwriteDialog", title, "This file exists, skip or overwrite this file?", content,
                               isIdentical ? "identical_file_tip" : "", showCheckbox, remember, true);
    }

private:
    // A question with Cancel (false), optionally Skip (nothing) and OK (true),
    // 400 wide and at least 100 high, under a title row with the red warning
    // sign. The overwrite question (withSkip) has its bold heading, the path 5
    // below it and the identical-file note 12 below that; the removal has the
    // text, then its bold red note 20 below.
    QCoro::Task<std::optional<bool>> ask(const char* name, std::string title, std::string heading, std::string content,
                                         std::string note, bool showCheckbox, bool& remember, bool withSkip) {
        OverlayDialogManager* manager = manager_ ? manager_() : nullptr;
        if (!manager) co_return std::nullopt;
        auto& context = context_;
        // The checkbox writes to this shared copy and not to the caller's variable, so that the
        // widgets hold no reference into the caller. The caller's variable is still used after the
        // wait, so it must live until the task is done.
        auto box = std::make_shared<bool>(remember);
        OverlayDialogManager::Builder<int> b = [&context, name, title, heading, content, note, showCheckbox, box,
                                                withSkip](OverlayDialogManager::RebuildFn, OverlayDialogManager::CloseFn<int> close,
                                                          QWidget*) -> QWidget* {
            // Title and content are shown as given, while heading, note and checkbox text pass
            // through this translation. The content can be a path, which must not be looked up as
            // a key.
            auto t = [&context](const std::string& k) { return qs(common::translate(context, k)); };
            auto* body = new QuestionBody;
            // The same constant is the dialog's maximum content width below, which pins the body
            // to 400 and leaves only its height to grow with wrapped text.
            body->setMinimumSize(kQuestionWidth, 100);
            auto* v = new QVBoxLayout(body);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(0);
            if (!heading.empty()) {
                auto* h = common::plainLabel(t(heading), body);
                h->setObjectName("fileDialogHeading");
                h->setWordWrap(true);
                QFont f = h->font();
                f.setBold(true);
                h->setFont(f);
                v->addWidget(h);
                v->addSpacing(5);
            }
            auto* c = common::plainLabel(qs(content), body);
            c->setWordWrap(true);
            c->setObjectName("fileDialogContent");
            v->addWidget(c);
            if (!note.empty()) {
                auto* n = common::plainLabel(t(note), body);
                n->setObjectName("fileDialogNote");
                n->setWordWrap(true);
                QFont f = n->font();
                if (withSkip) {
                    f.setWeight(QFont::Medium);
                } else {
                    f.setBold(true);
                    QPalette pal = n->palette();
                    pal.setColor(QPalette::WindowText, kWarningRed);  // the red of the title's sign
                    n->setPalette(pal);
                }
                n->setFont(f);
                v->addSpacing(withSkip ? 12 : 20);
                v->addWidget(n);
            }
            if (showCheckbox) {
                auto* check = new QCheckBox(t("Do this for all conflicts"), body);
                check->setObjectName("rememberChoice");
                check->setChecked(*box);
                QObject::connect(check, &QCheckBox::toggled, check, [box](bool on) { *box = on; });
                v->addSpacing(8);
                v->addWidget(check);
            }
            // The stretch takes the spare height, so short texts stay at the top of the 100 high
            // body.
            v->addStretch(1);
            std::vector<QWidget*> actions;
            // The dialog closes with a number because it has three outcomes: 0 for Cancel, 1 for
            // OK and 2 for Skip. The submit and cancel handlers below must use the same numbers as
            // the buttons.
            actions.push_back(fileCancelButton(context, [close] { close(0); }));
            if (withSkip) actions.push_back(fileSkipButton(context, [close] { close(2); }));
            actions.push_back(fileOkButton(context, "OK", [close] { close(1); }));
            CustomAlertDialog::Options o;
            o.titleWidget = fileWarningTitle(qs(title));
            o.content = body;
            o.actions = std::move(actions);
            o.maxContentWidth = kQuestionWidth;
            o.onSubmit = [close] { close(1); };
            o.onCancel = [close] { close(0); };
            auto* d = new CustomAlertDialog(std::move(o));
            d->setObjectName(name);
            return d;
        };
        std::optional<int> answer;
        try {
            answer = co_await manager->show<int>(std::move(b));
        } catch (const OverlayDialogError&) {
            co_return std::nullopt;
        }
        // The choice is handed back after Cancel and Skip too, not just after OK. The overlay
        // error above returns earlier and leaves the caller's value as it was.
        remember = *box;
        // So 1 becomes true, 0 becomes false, and 2 becomes nothing. A dialog that ended without
        // an answer also gives nothing, which the caller cannot tell from Skip.
        if (!answer || *answer == 2) co_return std::nullopt;
        co_return *answer == 1;
    }

    static constexpr int kQuestionWidth = 400;
    EngineContext& context_;
    std::function<OverlayDialogManager*()> manager_;
};

}  // namespace

std::unique_ptr<FileActionDialogs> makeFileActionDialogs(EngineContext& context,
                                                         std::function<OverlayDialogManager*()> manager) {
    return std::make_unique<PageFileDialogs>(context, std::move(manager));
}

}  // namespace app
