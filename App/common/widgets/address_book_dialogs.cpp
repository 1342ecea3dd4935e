// The address-book tab's dialogs: adding tags and IDs to the current book,
// and renaming and recolouring a tag from its chip's menu.

#include "common/widgets/address_book.h"

#include <algorithm>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "common/colored_toast.h"
#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/format_id.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/ab_dialogs.h"
#include "common/widgets/address_book_parts.h"
#include "common/widgets/address_book_tag.h"
#include "common/widgets/color_picker.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "desktop/widgets/file_list.h"
#include "models/ab_books.h"
#include "models/model.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using address_book_parts::processFFI;
using address_book_parts::trText;
using address_book_parts::WrapBox;

constexpr int kEyeSize = 18;
constexpr int kShareIconSize = 18;
const QColor kEyeColor(0x80, 0x80, 0x80);
const QColor kAmber(0xFF, 0xC1, 0x07);

}  // namespace

QCoro::Task<std::optional<std::string>> submitAddId(EngineContext& context, std::string idText, std::string alias,
                                                    std::string password, std::vector<std::string> tags, std::string note) {
    auto ffi = processFFI(context);
    if (!ffi) co_return std::nullopt;
    auto id = common::trimID(idText);
    if (id.empty()) co_return std::nullopt;
    auto& ab = *ffi->abModel;
    if (ab.idContainByCurrent(id)) co_return common::translate(context, "ID already exists");
    auto trimmedAlias = QString::fromStdString(alias).trimmed().toStdString();
    // A personal (or legacy) book keeps no shared password.
    if (ab.current().isPersonal()) password.clear();
    auto result = co_await ab.addIdToCurrent(id, trimmedAlias, password, std::move(tags), std::move(note));
    co_return result;
}

namespace {
// A free coroutine: the dialog's submit may outlive the dialog and its closures.
QCoro::Task<> applyTagRename(EngineContext* ctx, std::string from, std::string to) {
    auto f = processFFI(*ctx);
    if (!f || to == from) co_return;
    co_await f->abModel->renameTag(std::move(from), std::move(to));
}
}  // namespace

QCoro::Task<> renameAbTag(EngineContext& context, std::string tag) {
    auto ffi = processFFI(context);
    if (!ffi) co_return;
    EngineContext* ctx = &context;
    dialog::NameValidator validator = [ctx, tag](const std::string& typed) -> std::optional<std::string> {
        auto f = processFFI(*ctx);
        if (!f) return std::nullopt;
        auto problem = tagRenameProblem(typed, tag, f->abModel->current().tags.get());
        if (!problem) return std::nullopt;
        return common::translate(*ctx, *problem);
    };
    std::function<QCoro::Task<>(std::string)> submit = [ctx, tag](std::string name) { return applyTagRename(ctx, tag, std::move(name)); };
    auto shown = dialog::renameDialog(*ffi->dialogManager, tag, std::move(submit), std::move(validator));
    co_await std::move(shown);
}

QCoro::Task<> recolorAbTag(EngineContext& context, std::string tag) {
    auto ffi = processFFI(context);
    if (!ffi) co_return;
    const std::uint32_t before = ffi->abModel->getCurrentAbTagColor(tag);
    const QColor initial = QColor::fromRgba(before);
    auto picking = common::pickColorDialog(*ffi->dialogManager, initial);
    auto chosen = co_await std::move(picking);
    if (!chosen) co_return;
    const std::uint32_t after = chosen->rgba();
    if (after == before) co_return;
    if (auto f = processFFI(context)) co_await f->abModel->setTagColor(tag, after);
}
void AddressBook::showAddTagDialog() {
    auto ffi = processFFI(context_);
    if (!ffi) return;
    EngineContext* ctx = &context_;
    OverlayDialogManager::Builder<bool> builder = [ctx](auto, OverlayDialogManager::CloseFn<bool> close, QWidget*) -> QWidget* {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->addWidget(common::plainLabel(trText(*ctx, "whitelist_sep")));
        auto* field = new QPlainTextEdit;
        field->setObjectName("abAddTagField");
        column->addWidget(field);
        auto* progress = new QProgressBar;
        progress->setRange(0, 0);
        progress->setFixedHeight(3);
        progress->hide();
        column->addWidget(progress);
        QPointer<QPlainTextEdit> guard(field);
        auto submit = [ctx, guard, progress, close] {
            if (!guard) return;
            progress->show();
            auto text = guard->toPlainText().trimmed().toStdString();
            if (text.empty()) {
                close(true);
                return;
            }
            auto tags = splitTagInput(text, common::translate(*ctx, "Untagged"));
            if (!tags) {
                common::showRedToast(*ctx, tags.error());
                progress->hide();
                return;
            }
            if (auto f = processFFI(*ctx)) ui_engine::spawn(f->abModel->addTags(*tags));
            close(true);
        };
        CustomAlertDialog::Options o;
        o.title = trText(*ctx, "Add Tag");
        o.content = content;
        auto* cancel = common::dialogButton(*ctx, "Cancel", [close] { close(std::nullopt); },
                                            common::DialogButtonOptions::outlined());
        auto* ok = common::dialogButton(*ctx, "OK", submit);
        ok->setObjectName("abAddTagOk");
        o.actions = {cancel, ok};
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        // Once the dialog is shown: a widget asked before it is on screen
        // does not keep the focus, and what the user types would be lost.
        ctx->scheduler().post([guard] {
            if (guard) guard->setFocus();
        });
        return dialog;
    };
    ui_engine::spawn(ffi->dialogManager->show<bool>(std::move(builder)));
}

namespace {
// A free coroutine with its values copied in: the dialog may close (and its
// closures go) while the book answers.
QCoro::Task<> runAddId(EngineContext* ctx, std::string id, std::string alias, std::string password,
                       std::vector<std::string> tags, std::string note,
                       std::function<void(std::optional<std::string>)> done) {
    auto pending = submitAddId(*ctx, std::move(id), std::move(alias), std::move(password), std::move(tags), std::move(note));
    auto problem = co_await std::move(pending);
    done(std::move(problem));
}
}  // namespace

void AddressBook::showAddIdDialog() {
    auto ffi = processFFI(context_);
    if (!ffi || ffi->abModel->isCurrentAbFull()) return;
    EngineContext* ctx = &context_;
    bool personal = ffi->abModel->current().isPersonal();
    auto bookTags = ffi->abModel->current().tags.get();
    // Held by the dialog's closures: it outlives the chips that listen to it.
    auto chosen = std::make_shared<ui_engine::Observable<std::vector<std::string>>>();
    OverlayDialogManager::Builder<bool> builder = [ctx, personal, bookTags, chosen](
                                                      auto, OverlayDialogManager::CloseFn<bool> close, QWidget*) -> QWidget* {
        auto* content = new QWidget;
        auto* grid = new QVBoxLayout(content);
        auto addRow = [&](const QString& label, QWidget* field, bool required = false) {
            auto* row = new QHBoxLayout;
            auto* l = common::plainLabel(label);
            if (required) {
                l->setTextFormat(Qt::RichText);
                l->setText("<span style='color:red'>*</span>" + label.toHtmlEscaped());
            }
            l->setMinimumWidth(100);
            row->addWidget(l);
            field->setMinimumWidth(200);
            row->addWidget(field, 1);
            grid->addLayout(row);
        };
        auto* id = new QLineEdit;
        id->setObjectName("abAddIdField");
        QObject::connect(id, &QLineEdit::textEdited, [id](const QString& text) {
            // Grouped as typed, the cursor kept at the same distance from the end.
            int fromEnd = static_cast<int>(text.size()) - id->cursorPosition();
            auto formatted = QString::fromStdString(common::formatID(text.toStdString()));
            id->setText(formatted);
            id->setCursorPosition(std::max(0, static_cast<int>(formatted.size()) - fromEnd));
        });
        addRow(trText(*ctx, "ID"), id, /*required=*/true);
        auto* error = common::plainLabel();
        error->setObjectName("abAddIdError");
        MyTheme::useErrorText(error);
        error->setWordWrap(true);
        error->setMaximumHeight(error->fontMetrics().lineSpacing() * 5);  // up to five lines
        error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        error->hide();
        grid->addWidget(error);
        auto* alias = new QLineEdit;
        alias->setObjectName("abAddIdAlias");
        addRow(trText(*ctx, "Alias"), alias);
        QLineEdit* password = nullptr;
        if (!personal) {
            password = new QLineEdit;
            password->setObjectName("abAddIdPassword");
            password->setEchoMode(QLineEdit::Password);
            // The eye shows and hides the characters.
            auto* eye = password->addAction(QIcon(filePicture("assets/cm/eye_off.svg", kEyeColor, kEyeSize)),
                                            QLineEdit::TrailingPosition);
            eye->setObjectName("abAddIdPasswordEye");
            eye->setToolTip(common::plainToolTip(trText(*ctx, "Show")));
            QObject::connect(eye, &QAction::triggered, password, [password, eye] {
                const bool shown = password->echoMode() == QLineEdit::Password;
                password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
                eye->setIcon(QIcon(filePicture(shown ? "assets/eye.svg" : "assets/cm/eye_off.svg", kEyeColor, kEyeSize)));
            });
            addRow(trText(*ctx, "Password"), password);
        }
        auto* note = new QPlainTextEdit;
        note->setObjectName("abAddIdNote");
        limitPlainTextLength(note, 300);
        setPlainTextLines(note, 1, 3);
        addRow(trText(*ctx, "Note"), note);
        if (!bookTags.empty()) {
            auto* box = new WrapBox;
            for (const auto& tag : bookTags) {
                // The book's chips without their menu; a tap picks the tag for the new peer.
                common::AddressBookTag::Options o;
                o.name = tag;
                o.selectedTags = chosen.get();
                o.onTap = [chosen, tag] {
                    chosen->update([&](std::vector<std::string>& list) {
                        auto at = std::find(list.begin(), list.end(), tag);
                        if (at != list.end()) list.erase(at);
                        else list.push_back(tag);
                    });
                };
                o.colorOf = [ctx](const std::string& name) {
                    auto f = processFFI(*ctx);
                    return f ? f->abModel->getCurrentAbTagColor(name) : 0xFF0071FFu;
                };
                auto* chip = new common::AddressBookTag(*ctx, std::move(o), box);
                chip->adjustSize();
                box->add(chip);
            }
            addRow(trText(*ctx, "Tags"), box);
        }
        if (!personal) {
            auto* warning = new QHBoxLayout;
            warning->setSpacing(8);
            auto* icon = common::plainLabel();
            icon->setObjectName("abAddIdShareIcon");
            icon->setFixedSize(kShareIconSize, kShareIconSize);
            icon->setPixmap(filePicture("assets/info.svg", kAmber, kShareIconSize));
            warning->addWidget(icon, 0, Qt::AlignTop);
            auto* tip = common::plainLabel(trText(*ctx, "share_warning_tip"));
            tip->setObjectName("abAddIdShareTip");
            tip->setWordWrap(true);
            warning->addWidget(tip, 1);
            grid->addLayout(warning);
        }
        auto* progress = new QProgressBar;
        progress->setRange(0, 0);
        progress->setFixedHeight(3);
        progress->hide();
        grid->addWidget(progress);
        QPointer<QWidget> guard(content);
        auto busy = std::make_shared<bool>(false);
        auto submit = [ctx, guard, id, alias, password, note, error, progress, chosen, close, busy] {
            if (!guard || *busy) return;
            *busy = true;
            progress->show();
            error->hide();
            // The fields are read here, before the wait; the password goes to the book
            // only and is never written to a log.
            QPointer<QLabel> errorLabel(error);
            QPointer<QProgressBar> bar(progress);
            auto done = [guard, errorLabel, bar, close, busy](std::optional<std::string> problem) {
                if (!guard) return;
                *busy = false;
                if (!problem) return close(true);
                if (bar) bar->hide();
                if (!errorLabel) return;
                errorLabel->setText(QString::fromStdString(*problem));
                errorLabel->show();
            };
            ui_engine::spawn(runAddId(ctx, id->text().toStdString(), alias->text().toStdString(),
                                      password ? password->text().toStdString() : std::string(), chosen->get(),
                                      note->toPlainText().toStdString(), std::move(done)));
        };
        CustomAlertDialog::Options o;
        o.title = trText(*ctx, "Add ID");
        o.content = content;
        auto* cancel = common::dialogButton(*ctx, "Cancel", [close] { close(std::nullopt); },
                                            common::DialogButtonOptions::outlined());
        auto* ok = common::dialogButton(*ctx, "OK", submit);
        ok->setObjectName("abAddIdOk");
        o.actions = {cancel, ok};
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        // The frame leaves Enter to the fields once Tab has moved the focus.
        for (QLineEdit* line : {id, alias, password})
            if (line) QObject::connect(line, &QLineEdit::returnPressed, line, submit);
        auto* dialog = new CustomAlertDialog(std::move(o));
        // Once the dialog is shown: a widget asked before it is on screen
        // does not keep the focus, and what the user types would be lost.
        QPointer<QLineEdit> idGuard(id);
        ctx->scheduler().post([idGuard] {
            if (idGuard) idGuard->setFocus();
        });
        return dialog;
    };
    ui_engine::spawn(ffi->dialogManager->show<bool>(std::move(builder)));
}
}  // namespace app
