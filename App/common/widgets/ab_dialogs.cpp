#include "common/widgets/ab_dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/dialog_icons.h"
#include "common/colored_toast.h"
#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/widgets/address_book_tag.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "models/ab_dialog_model.h"
#include "ui_engine/task_result.h"

namespace app::dialog {
namespace {

using Close = OverlayDialogManager::CloseFn<bool>;
constexpr int kNoteMaxLength = 300;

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

// An icon and a text 10 pixels apart, centred.
QWidget* titleRow(QWidget* glyph, const QString& text, bool centred = true) {
    auto* row = new QWidget;
    row->setObjectName("dialogTitleRow");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    if (centred) h->addStretch();
    h->addWidget(glyph);
    auto* label = common::plainLabel(text);
    label->setObjectName("dialogTitle");
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    label->setFont(f);
    if (!centred) {
        // A caller's long title is cut with an ellipsis rather than widening the dialog.
        label->setMaximumWidth(440);
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, 440));
        label->setToolTip(common::plainToolTip(text));
    }
    h->addWidget(label);
    h->addStretch();
    return row;
}

QWidget* glyph(dialog_icons::Glyph g, const QColor& colour) { return new dialog_icons::GlyphLabel(g, colour, 24); }

QWidget* column(std::initializer_list<QWidget*> widgets) {
    auto* box = new QWidget;
    box->setMinimumWidth(360);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    for (auto* w : widgets)
        if (w) v->addWidget(w);
    return box;
}

QPushButton* cancelButton(EngineContext& context, Close close, std::function<void()> also = {}) {
    return common::dialogButton(context, "Cancel", [close, also] {
        if (also) also();
        close(std::nullopt);
    }, dialog_icons::cancelButtonOptions());
}

QPushButton* okButton(EngineContext& context, std::function<void()> submit) {
    return common::dialogButton(context, "OK", std::move(submit), dialog_icons::okButtonOptions());
}

// A toast of a failure: the common toast, in red.
void redToast(EngineContext& context, const std::string& text) {
    common::showRedToast(context, text);
    if (!context.rootWidget) return;
    auto toasts = context.rootWidget->findChildren<QLabel*>("toast", Qt::FindDirectChildrenOnly);
    if (!toasts.isEmpty()) toasts.last()->setProperty("error", true);
}

// The add operation: true when the book took the peers.
QCoro::Task<bool> addTo(EngineContext& context, AbDialogModel& model, const std::vector<Peer>& peers, std::string name) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& p : peers) list.push_back(peerForAddressBook(p));
    auto error = co_await model.addPeersTo(std::move(list), std::move(name));
    if (!error) {
        common::showToast(context, common::translate(context, "Successful"));
        co_return true;
    }
    redToast(context, *error);
    co_return false;
}

}  // namespace

nlohmann::ordered_json peerForAddressBook(const Peer& peer) {
    auto json = peer.toJson();
    json.erase("password");
    json.erase("hash");
    return json;
}

QCoro::Task<> addPeersToAbDialog(OverlayDialogManager& m, AbDialogModel& model, std::vector<Peer> peers) {
    EngineContext& context = m.context();
    if (model.bookCount() == 1 && model.currentIsPersonal()) {
        co_await addTo(context, model, peers, model.currentName());
        co_return;
    }
    std::vector<std::string> names = model.addressBooksCanWrite();
    const std::string current = model.currentName();
    if (model.currentPeerTab() == common::PeerTabIndex::ab) std::erase(names, current);
    if (names.empty()) {
        context.log("no address book to add peers to, should not happen");
        co_return;
    }
    struct State {
        bool inProgress = false;
        std::string selected;
        QPointer<QComboBox> chooser;
        QPointer<QProgressBar> progress;
    };
    auto s = std::make_shared<State>();
    s->selected = std::find(names.begin(), names.end(), current) != names.end() ? current : names.front();
    AbDialogModel* mp = &model;
    OverlayDialogManager::Builder<bool> builder = [&context, s, names, mp, peers](auto, Close close, QWidget*) -> QWidget* {
        auto* chooser = new QComboBox;
        chooser->setObjectName("abChooser");
        chooser->setEditable(true);
        chooser->setInsertPolicy(QComboBox::NoInsert);
        for (const auto& n : names) chooser->addItem(QString::fromStdString(mp->translatedName(n)), QString::fromStdString(n));
        chooser->setCurrentIndex(static_cast<int>(std::find(names.begin(), names.end(), s->selected) - names.begin()));
        chooser->completer()->setFilterMode(Qt::MatchContains);
        chooser->completer()->setCompletionMode(QCompleter::PopupCompletion);
        QObject::connect(chooser, &QComboBox::activated, chooser, [s, names](int index) {
            if (index >= 0 && index < static_cast<int>(names.size())) s->selected = names[static_cast<std::size_t>(index)];
        });
        s->chooser = chooser;
        auto* progress = linearProgress("abProgress");
        s->progress = progress;
        auto submit = [&context, s, mp, peers, close] {
            if (s->inProgress || !s->chooser) return;
            std::string text = s->chooser->currentText().toStdString();
            if (text != mp->translatedName(s->selected)) {
                redToast(context, "illegal address book name: " + text);
                return;
            }
            auto run = [](EngineContext& c, std::shared_ptr<State> st, AbDialogModel* book, std::vector<Peer> list,
                          Close done) -> QCoro::Task<> {
                st->inProgress = true;
                if (st->progress) st->progress->setVisible(true);
                bool added = co_await addTo(c, *book, list, st->selected);
                if (added) done(true);
                st->inProgress = false;
                if (st->progress) st->progress->setVisible(false);
            };
            ui_engine::spawn(run(context, s, mp, peers, close));
        };
        CustomAlertDialog::Options o;
        auto* book = common::plainLabel();
        book->setPixmap(QIcon(":/assets/address_book.svg").pixmap(24, 24));  // drawn in blue
        o.titleWidget = titleRow(book, textOf(context, "Add to address book"));
        o.content = column({chooser, progress});
        o.actions = {cancelButton(context, close), okButton(context, submit)};
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("addToAbDialog");
        return dialog;
    };
    ui_engine::spawn(m.show<bool>(std::move(builder)));
}

void editAbTagDialog(OverlayDialogManager& m, AbDialogModel& model, std::vector<std::string> tags,
                     std::function<QCoro::Task<>(std::vector<std::string>)> onSubmit) {
    EngineContext& context = m.context();
    struct State {
        bool inProgress = false;
        ui_engine::Observable<std::vector<std::string>> selected;
        QPointer<QProgressBar> progress;
    };
    auto s = std::make_shared<State>();
    s->selected.set(std::move(tags));
    std::vector<std::string> all = model.currentTags();
    AbDialogModel* mp = &model;
    OverlayDialogManager::Builder<bool> builder = [&context, s, all, mp, onSubmit](auto, Close close, QWidget*) -> QWidget* {
        auto* chips = new QWidget;
        chips->setObjectName("abTagChips");
        // A wrapping row: chips flow into as many rows of five as needed.
        auto* grid = new QVBoxLayout(chips);
        grid->setContentsMargins(0, 0, 0, 0);
        QHBoxLayout* line = nullptr;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (i % 5 == 0) {
                line = new QHBoxLayout;
                line->setSpacing(6);
                grid->addLayout(line);
            }
            std::string name = all[i];
            common::AddressBookTag::Options chip;
            chip.name = name;
            chip.selectedTags = &s->selected;
            // The state outlives its chips: each tap action holds it.
            chip.onTap = [s, name] {
                s->selected.update([&](std::vector<std::string>& list) {
                    auto at = std::find(list.begin(), list.end(), name);
                    if (at != list.end())
                        list.erase(at);
                    else
                        list.push_back(name);
                });
            };
            chip.colorOf = [mp](const std::string& tag) { return mp->currentTagColor(tag); };
            line->addWidget(new common::AddressBookTag(context, std::move(chip)));
        }
        if (line) line->addStretch();
        auto* progress = linearProgress("abTagProgress");
        s->progress = progress;
        auto submit = [s, onSubmit, close] {
            if (s->inProgress) return;
            auto run = [](std::shared_ptr<State> st, std::function<QCoro::Task<>(std::vector<std::string>)> action,
                          Close done) -> QCoro::Task<> {
                st->inProgress = true;
                if (st->progress) st->progress->setVisible(true);
                if (action) co_await action(st->selected.get());
                done(true);
            };
            ui_engine::spawn(run(s, onSubmit, close));
        };
        CustomAlertDialog::Options o;
        o.title = textOf(context, "Edit Tag");
        o.content = column({chips, progress});
        o.actions = {common::dialogButton(context, "Cancel", [close] { close(std::nullopt); },
                                          common::DialogButtonOptions::outlined()),
                     common::dialogButton(context, "OK", submit)};
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("editAbTagDialog");
        return dialog;
    };
    ui_engine::spawn(m.show<bool>(std::move(builder)));
}

void editAbPeerNoteDialog(OverlayDialogManager& m, AbDialogModel& model, const std::string& peerId) {
    EngineContext& context = m.context();
    struct State {
        bool inProgress = false;
        QPointer<QPlainTextEdit> note;
        QPointer<QProgressBar> progress;
    };
    auto s = std::make_shared<State>();
    const std::string initial = model.getPeerNote(peerId);
    AbDialogModel* mp = &model;
    OverlayDialogManager::Builder<bool> builder = [&context, s, initial, mp, peerId](auto, Close close,
                                                                                   QWidget*) -> QWidget* {
        auto* label = common::plainLabel(textOf(context, "Note"));
        auto* note = new QPlainTextEdit(QString::fromStdString(initial));
        note->setObjectName("abNoteField");
        limitPlainTextLength(note, kNoteMaxLength);
        setPlainTextLines(note, 1, 3);
        s->note = note;
        auto* progress = linearProgress("abNoteProgress");
        s->progress = progress;
        auto submit = [s, mp, peerId, close] {
            if (s->inProgress || !s->note) return;
            auto run = [](std::shared_ptr<State> st, AbDialogModel* book, std::string id, std::string text,
                          Close done) -> QCoro::Task<> {
                st->inProgress = true;
                if (st->progress) st->progress->setVisible(true);
                co_await book->changeNote(id, text);
                done(true);
            };
            ui_engine::spawn(run(s, mp, peerId, s->note->toPlainText().toStdString(), close));
        };
        CustomAlertDialog::Options o;
        o.title = textOf(context, "Edit note");
        o.content = column({label, note, progress});
        o.actions = {common::dialogButton(context, "Cancel", [close] { close(std::nullopt); },
                                          common::DialogButtonOptions::outlined()),
                     common::dialogButton(context, "OK", submit)};
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("editAbNoteDialog");
        QPointer<QPlainTextEdit> focus = note;
        context.scheduler().post([focus] {
            if (focus) focus->setFocus();
        });
        return dialog;
    };
    ui_engine::spawn(m.show<bool>(std::move(builder)));
}

void setSharedAbPasswordDialog(OverlayDialogManager& m, AbDialogModel& model, const std::string& bookName,
                               const Peer& peer) {
    EngineContext& context = m.context();
    struct State {
        bool inProgress = false;
        bool visible = false;
        QPointer<QLineEdit> field;
        QPointer<QPushButton> ok;
        QPointer<QProgressBar> progress;
    };
    auto s = std::make_shared<State>();
    const bool hasPassword = !peer.password.empty();
    const bool personal = model.currentIsPersonal();
    const std::string peerId = peer.id;
    AbDialogModel* mp = &model;
    OverlayDialogManager::Builder<bool> builder = [&context, s, hasPassword, personal, peerId, bookName, mp](
                                                      auto, Close close, QWidget*) -> QWidget* {
        auto* field = new QLineEdit;
        field->setObjectName("sharedPasswordField");
        field->setEchoMode(QLineEdit::Password);
        field->setMinimumHeight(34);
        field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
        s->field = field;
        auto* eye = passwordEyeButton(s->visible);
        eye->setObjectName("sharedPasswordEye");
        QObject::connect(eye, &QToolButton::clicked, eye, [s, eye] {
            s->visible = !s->visible;
            eye->setIcon(passwordEyeIcon(s->visible));
            if (s->field) s->field->setEchoMode(s->visible ? QLineEdit::Normal : QLineEdit::Password);
        });
        auto* fieldRow = new QWidget;
        auto* fh = new QHBoxLayout(fieldRow);
        fh->setContentsMargins(0, 0, 0, 0);
        fh->addWidget(field, 1);
        fh->addWidget(eye);
        QWidget* warning = nullptr;
        if (!personal) {
            warning = new QWidget;
            auto* wh = new QHBoxLayout(warning);
            wh->setContentsMargins(0, 10, 0, 10);
            auto* icon = new dialog_icons::GlyphLabel(dialog_icons::Glyph::info, dialog_icons::warningAmber(), 16);
            icon->setObjectName("shareWarningIcon");
            wh->addWidget(icon, 0, Qt::AlignTop);
            auto* text = common::plainLabel(textOf(context, "share_warning_tip"));
            text->setObjectName("shareWarning");
            text->setWordWrap(true);
            QFont f = text->font();
            f.setPixelSize(12);
            text->setFont(f);
            wh->addWidget(text, 1);
        }
        auto* progress = linearProgress("sharedPasswordProgress");
        s->progress = progress;
        auto set = [&context, s, mp, bookName, peerId, close](std::string password) {
            if (s->inProgress) return;
            auto run = [](EngineContext& c, std::shared_ptr<State> st, AbDialogModel* books, std::string book,
                          std::string id, std::string pw, Close done) -> QCoro::Task<> {
                st->inProgress = true;
                if (st->progress) st->progress->setVisible(true);
                bool changed = co_await books->changeSharedPassword(book, id, pw);
                st->inProgress = false;
                if (changed) common::showToast(c, common::translate(c, "Successful"));
                done(changed);
            };
            ui_engine::spawn(run(context, s, mp, bookName, peerId, std::move(password), close));
        };
        auto submit = [s, set] {
            if (s->field && !s->field->text().isEmpty()) set(s->field->text().toStdString());
        };
        std::vector<QWidget*> actions{cancelButton(context, close)};
        if (hasPassword) {
            common::DialogButtonOptions red;
            red.icon = dialog_icons::icon(dialog_icons::Glyph::remove, Qt::white);
            red.buttonStyle = "background-color:#E53935;";
            actions.push_back(common::dialogButton(context, "Remove", [set] { set(""); }, red));
        }
        auto* ok = okButton(context, submit);
        ok->setEnabled(false);
        s->ok = ok;
        QObject::connect(field, &QLineEdit::textChanged, ok, [s](const QString& text) {
            if (s->ok) s->ok->setEnabled(!text.isEmpty());
        });
        actions.push_back(ok);
        CustomAlertDialog::Options o;
        o.titleWidget = titleRow(glyph(dialog_icons::Glyph::key, dialog_icons::titleBlue()),
                                 textOf(context, hasPassword ? "Change Password" : "Set shared password"));
        o.content = column({fieldRow, warning, progress});
        o.actions = std::move(actions);
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("sharedPasswordDialog");
        QPointer<QLineEdit> focus = field;
        context.scheduler().post([focus] {
            if (focus) focus->setFocus();
        });
        return dialog;
    };
    ui_engine::spawn(m.show<bool>(std::move(builder)));
}

QCoro::Task<> deleteConfirmDialog(OverlayDialogManager& m, AsyncAction onSubmit, const std::string& title) {
    EngineContext& context = m.context();
    auto busy = std::make_shared<bool>(false);
    OverlayDialogManager::Builder<bool> builder = [&context, onSubmit, title, busy](auto, Close close,
                                                                                  QWidget*) -> QWidget* {
        auto submit = [onSubmit, close, busy] {
            if (*busy) return;
            *busy = true;
            auto run = [](AsyncAction action, Close done) -> QCoro::Task<> {
                if (action) co_await action();
                done(true);
            };
            ui_engine::spawn(run(onSubmit, close));
        };
        CustomAlertDialog::Options o;
        o.titleWidget = titleRow(glyph(dialog_icons::Glyph::remove, dialog_icons::deleteColour()), QString::fromStdString(title), false);
        o.content = new QWidget;
        o.actions = {cancelButton(context, close), okButton(context, submit)};
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("deleteConfirmDialog");
        return dialog;
    };
    ui_engine::spawn(m.show<bool>(std::move(builder)));
    co_return;
}

QCoro::Task<> renameDialog(OverlayDialogManager& m, const std::string& oldName,
                           std::function<QCoro::Task<>(std::string)> onSubmit, NameValidator validator,
                           std::function<void()> onCancel) {
    EngineContext& context = m.context();
    OverlayDialogManager::Builder<bool> builder = [&context, oldName, onSubmit, validator, onCancel](
                                                      auto, Close close, QWidget*) -> QWidget* {
        DialogTextField::Options fo;
        fo.title = textOf(context, "Name");
        auto* field = new DialogTextField(fo);
        field->controller()->setObjectName("renameField");
        field->controller()->setText(QString::fromStdString(oldName));
        QPointer<DialogTextField> guard(field);
        auto submit = [guard, onSubmit, validator, close] {
            if (!guard) return;
            std::string name = guard->controller()->text().trimmed().toStdString();
            if (validator) {
                auto problem = validator(name);
                guard->setErrorText(problem ? std::optional<QString>(QString::fromStdString(*problem)) : std::nullopt);
                if (problem) return;
            }
            if (onSubmit) ui_engine::spawn(onSubmit(name));  // not awaited
            close(true);
        };
        CustomAlertDialog::Options o;
        o.titleWidget = titleRow(glyph(dialog_icons::Glyph::edit, dialog_icons::titleBlue()), textOf(context, "Rename"));
        o.content = column({field});
        o.actions = {cancelButton(context, close, onCancel), okButton(context, submit)};
        o.onSubmit = submit;
        o.onCancel = [close, onCancel] {
            if (onCancel) onCancel();
            close(std::nullopt);
        };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("renameDialog");
        // Focused at once, whatever field of the page had the focus.
        QPointer<QLineEdit> focus = field->controller();
        context.scheduler().post([focus] {
            if (focus) focus->setFocus();
        });
        return dialog;
    };
    ui_engine::spawn(m.show<bool>(std::move(builder)));
    co_return;
}

}  // namespace app::dialog
