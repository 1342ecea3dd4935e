/*
 * Shows one address book as a tab: a side column with the book drop-down, tag chips and access
 * icons, next to the list of peers. The constructor subscribes to the model's values once, and a
 * change there or in the shown book asks rebuildLater_ for a fresh build. rebuild() then throws
 * away the old body with the book's listeners and chooses between a login button, a network error
 * and the book. The menu and chip handlers carry the EngineContext and look the model up through
 * processFFI when they run, since it may be gone by then. The free functions settle names, order
 * and menu entries without touching a widget.
 */
#include "common/widgets/address_book.h"

#include <algorithm>
#include <regex>

#include <QAction>
#include <QFrame>
#include <QListWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "common/builder_widgets.h"
#include "common/colored_toast.h"
#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/format_id.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/widgets/ab_dialogs.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/address_book_parts.h"
#include "common/widgets/address_book_tag.h"
#include "common/widgets/color_picker.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/login.h"
#include "common/widgets/peer_tab_page.h"
#include "common/widgets/peer_tab_page_controls.h"
#include "common/widgets/peers_view.h"
#include "common/theme_style.h"
#include "desktop/widgets/file_list.h"
#include "desktop/widgets/popup_menu.h"
#include "models/ab_books.h"
#include "common/widgets/network_error.h"
#include "models/model.h"
#include "models/peer_tab_core.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using address_book_parts::processFFI;
using address_book_parts::trText;
using address_book_parts::WrapBox;

// Goes byte by byte. The unsigned char parameter matters: std::tolower is undefined for negative
// values, which the bytes of a UTF-8 name would be where char is signed. In the "C" locale letters
// outside ASCII keep their case.
std::string lowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool canWrite(BaseAb& book) { return !book.isDummy() && book.canWrite(); }

constexpr int kRightsIconSize = 16;

// Subscribes fn to the value and adds the matching undo to the list. The subscription sits in a
// shared_ptr because std::function needs a copyable closure, and every copy then resets the same
// subscription. The owner of the list has to run the entries before what fn captures goes away.
template <typename T>
void watch(std::vector<std::function<void()>>& into, ui_engine::Observable<T>& value, std::function<void()> fn) {
    // The model may be freed before the widget in a teardown.
    auto listener = std::make_shared<ui_engine::Subscription>(value.subscribe(std::move(fn)));
    into.push_back([listener] { listener->reset(); });
}

// The book drop-down: the current book's name centred with an arrow; its
// pop-up has a search field over the list of books.
class BookDropdown final : public QPushButton {
public:
    using Translate = std::function<QString(const std::string&)>;
    // Items and current are the stored names; shown turns a name into its display text whenever
    // one is drawn or listed, so comparing and choosing work on the stored form.
    BookDropdown(std::vector<std::string> items, std::string current, Translate shown, QString searchHint,
                 std::function<void(std::string)> onChosen)
        : items_(std::move(items)), current_(std::move(current)), shown_(std::move(shown)), hint_(std::move(searchHint)),
          onChosen_(std::move(onChosen)) {
        setObjectName("abBookDropdown");
        setCursor(Qt::PointingHandCursor);
        setToolTip(common::plainToolTip(shown_(current_)));
        connect(this, &QPushButton::clicked, this, [this] { openPopup(); });
    }
    // Null while no pop-up exists.
    QFrame* popup() const { return popup_; }

protected:
    // The button gets no text of its own, so the base class paints just the frame and the name is
    // drawn on top, which allows it to be shortened with an ellipsis.
    void paintEvent(QPaintEvent* e) override {
        QPushButton::paintEvent(e);
        QPainter p(this);
        const int arrow = 14;
        // The arrow's 14 pixels plus a gap of 6 come off both sides, not just the right, to keep
        // the name centred: a button 200 wide leaves 160 for the text.
        QRect textRect = rect().adjusted(arrow + 6, 0, -(arrow + 6), 0);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(textRect, Qt::AlignCenter, fontMetrics().elidedText(shown_(current_), Qt::ElideRight, textRect.width()));
        // The base runs from width - 16 to width - 6 with the tip midway at width - 11, so it
        // stays 4 pixels clear of the text, which ends at width - 20.
        QPolygonF tri{QPointF(width() - arrow - 2, height() / 2.0 - 2), QPointF(width() - 6, height() / 2.0 - 2),
                      QPointF(width() - arrow / 2.0 - 4, height() / 2.0 + 3)};
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::ButtonText));
        p.drawPolygon(tri);
    }

private:
    void openPopup() {
        // An earlier pop-up may still wait for its deferred deletion; deleting a null pointer does
        // nothing.
        delete popup_;
        popup_ = new QFrame(this, Qt::Popup);
        popup_->setObjectName("abBookDropdownPopup");
        popup_->setFrameShape(QFrame::StyledPanel);
        // Closing, whether by a choice or a click outside, frees the frame with its rows, and
        // popup_ turns null by itself.
        popup_->setAttribute(Qt::WA_DeleteOnClose);
        auto* column = new QVBoxLayout(popup_);
        column->setContentsMargins(4, 4, 4, 4);
        auto* search = new QLineEdit;
        search->setObjectName("abBookSearch");
        search->setPlaceholderText(hint_);
        search->setClearButtonEnabled(true);
        column->addWidget(search);
        auto* list = new QListWidget;
        // Each entry shows its whole name as a tip after a 500 ms rest.
        setToolTipDelay(list->viewport(), std::chrono::milliseconds(500));
        list->setObjectName("abBookList");
        list->setFrameShape(QFrame::NoFrame);
        list->setMouseTracking(true);
        column->addWidget(list);
        // Refills the whole list, once for the empty text and again for each edit of the search
        // field.
        auto fill = [this, list](const QString& typed) {
            list->clear();
            for (const auto& item : abDropdownFilter(items_, typed.toStdString())) {
                auto* row = new QListWidgetItem(list);
                // An empty item is the divider. Without item flags it can't be selected, and
                // choose() turns it away by the same flags.
                if (item.empty()) {
                    row->setFlags(Qt::NoItemFlags);
                    row->setSizeHint(QSize(10, 7));
                    auto* line = new QFrame;
                    line->setFrameShape(QFrame::HLine);
                    list->setItemWidget(row, line);
                    continue;
                }
                const QString text = shown_(item);
                row->setText(text);
                row->setToolTip(common::plainToolTip(text));
                // The row's text may be a translation, so the stored name travels along as data;
                // choose() reads this and not the text.
                row->setData(Qt::UserRole, QString::fromStdString(item));
                // Marks the shown book's row, if the filter kept it. The Return handler below
                // prefers a marked row.
                if (item == current_) list->setCurrentItem(row);
            }
        };
        fill(QString());
        connect(search, &QLineEdit::textChanged, list, fill);
        // Shared by mouse, keyboard activation and Return in the search field. The name is copied
        // out before the pop-up closes, because closing puts the row up for deletion.
        auto choose = [this](QListWidgetItem* row) {
            if (!row || !(row->flags() & Qt::ItemIsEnabled)) return;
            auto name = row->data(Qt::UserRole).toString().toStdString();
            popup_->close();
            if (!name.empty() && onChosen_) onChosen_(name);
        };
        connect(list, &QListWidget::itemClicked, this, choose);
        connect(list, &QListWidget::itemActivated, this, choose);
        // Return takes the marked row if there is one, otherwise the first enabled row, which
        // skips the divider. With no enabled row left by the filter it does nothing and the pop-up
        // stays open.
        connect(search, &QLineEdit::returnPressed, this, [list, choose] {
            for (int i = 0; i < list->count(); ++i) {
                if (list->item(i)->flags() & Qt::ItemIsEnabled) return choose(list->currentItem() ? list->currentItem() : list->item(i));
            }
        });
        // Eight rows at most, the list scrolls beyond that; the divider counts as a row. With a
        // font height of 16, three items give 40 + 3 * 24 = 112 pixels.
        const int rows = std::min<int>(8, static_cast<int>(items_.size()));
        popup_->resize(std::max(width(), 200), 40 + rows * (fontMetrics().height() + 8));
        // A pop-up is a window of its own and is placed in screen coordinates, here just under the
        // button's lower left corner.
        popup_->move(mapToGlobal(QPoint(0, height())));
        popup_->show();
        search->setFocus();
    }

    // Stored names in the order of abDropdownItems(), where an empty string stands for the
    // divider.
    std::vector<std::string> items_;
    std::string current_;
    Translate shown_;
    QString hint_;
    std::function<void(std::string)> onChosen_;
    // A QPointer because the frame deletes itself on closing; a plain pointer would dangle at the
    // next openPopup().
    QPointer<QFrame> popup_;
};

}  // namespace

// Splits typed text into tag names at runs of white space, commas and semicolons: "a, b;;c" gives
// a, b and c. Repeated names stay in the result, and blank input gives an empty list, not an
// error.
std::expected<std::vector<std::string>, std::string> splitTagInput(const std::string& text,
                                                                   const std::string& untaggedTranslated) {
    // Static, so the pattern is compiled on the first call and reused.
    static const std::regex separators("[\\s,;\\n]+");
    std::vector<std::string> out;
    // Submatch -1 makes the iterator return the text between the separators instead of the
    // separators.
    for (std::sregex_token_iterator it(text.begin(), text.end(), separators, -1), end; it != end; ++it) {
        std::string piece = *it;
        // A leading separator yields an empty first piece: ",a" splits into "" and "a".
        if (piece.empty()) continue;
        // "Untagged" is the entry abTagPanelNames() adds itself, so a real tag of that name
        // couldn't be told from it. One such piece fails the whole input, including names already
        // collected. The comparison is exact: "untagged" passes.
        if (piece == "Untagged" || piece == untaggedTranslated)
            return std::unexpected("Tag name cannot be \"" + piece + "\"");
        out.push_back(piece);
    }
    return out;
}

// Puts the personal book first, then a divider, then the others sorted without regard to ASCII
// case. With the personal book P, the names beta, P, Alpha become P, "", Alpha, beta.
std::vector<std::string> abDropdownItems(std::vector<std::string> names) {
    bool personal = std::erase(names, kPersonalAbName) > 0;
    // Stable, so names that differ only in case keep the order they came in.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return lowerAscii(a) < lowerAscii(b); });
    if (personal) {
        // The divider goes in first and the personal name is then put before it. A personal book
        // on its own gets no divider.
        if (!names.empty()) names.insert(names.begin(), std::string());
        names.insert(names.begin(), kPersonalAbName);
    }
    return names;
}

// Keeps the items that contain the typed text anywhere, ignoring ASCII case. Typing "AL" keeps
// Alpha and drops beta.
std::vector<std::string> abDropdownFilter(const std::vector<std::string>& items, const std::string& typed) {
    const std::string needle = lowerAscii(typed);
    std::vector<std::string> out;
    for (const auto& item : items) {
        // An empty needle is found in every name, so nothing typed keeps the full list. The
        // divider needs its own test: it stays only while nothing is typed, as it would separate
        // nothing in a list of matches.
        if (item.empty() ? needle.empty() : lowerAscii(item).find(needle) != std::string::npos) out.push_back(item);
    }
    return out;
}

// "Untagged" is added after sorting, so it leads the list either way. The sort compares bytes,
// which puts "Zoo" before "apple"; with sortTags off the tags keep the book's order.
std::vector<std::string> abTagPanelNames(std::vector<std::string> tags, bool sortTags) {
    if (sortTags) std::sort(tags.begin(), tags.end());
    tags.insert(tags.begin(), "Untagged");
    return tags;
}

// Gives the message for a name that can't be used, or nullopt if it can. The current name is
// itself among the tags, so an unchanged name is let through before the duplicate search. Case
// counts: "Work" and "work" are two tags.
std::optional<std::string> tagRenameProblem(const std::string& typed, const std::string& current,
                                            const std::vector<std::string>& tags) {
    if (typed.empty()) return "Can not be empty";
    if (typed != current && std::find(tags.begin(), tags.end(), typed) != tags.end()) return "Already exists";
    return std::nullopt;
}

// The order of the result is the order on screen. A read-only book outside legacy mode gets just
// unselectAllTags and filterByIntersection; a writable one there also gets addId and addTag in
// front, syncWithRecent in between, and the divider with webConsole at the end.
std::vector<AbMenuEntry> abTagHeaderMenu(bool writable, bool legacyMode) {
    std::vector<AbMenuEntry> out;
    if (writable) out.insert(out.end(), {AbMenuEntry::addId, AbMenuEntry::addTag});
    out.push_back(AbMenuEntry::unselectAllTags);
    if (legacyMode) out.push_back(AbMenuEntry::sortTags);
    if (writable) out.push_back(AbMenuEntry::syncWithRecent);
    out.push_back(AbMenuEntry::filterByIntersection);
    if (!legacyMode && writable) out.insert(out.end(), {AbMenuEntry::divider, AbMenuEntry::webConsole});
    return out;
}

// Without a model nothing is watched, and the tab stays an empty body until rebuild() is called
// again.
AddressBook::AddressBook(EngineContext& context, QMargins menuPadding, QWidget* parent)
    : QWidget(parent), context_(context), menuPadding_(menuPadding) {
    setObjectName("addressBookTab");
    // Installs itself on this widget; rebuild() later reaches it through layout().
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    auto ffi = processFFI(context);
    if (ffi) {
        // The drop-down that chose a book is still in its handler when the name changes.
        auto again = [this] { rebuildLater_.request(); };
        watch(unsubscribe_, ffi->userModel->userName, again);
        watch(unsubscribe_, ffi->userModel->networkError, again);
        watch(unsubscribe_, ffi->abModel->currentName, again);
        watch(unsubscribe_, ffi->abModel->legacyMode, again);
        watch(unsubscribe_, ffi->abModel->addressbooks, again);
        // Hiding or showing the panel goes through a full build too, since side_ exists only when
        // the panel is shown.
        watch(unsubscribe_, peerViewValues(context).hideAbTagsPanel, again);
        // Only the side panel shows the tags.
        watch(unsubscribe_, ffi->abModel->sortTags, [this] { if (side_) rebuildLater_.request(); });
    }
    // The first build runs directly: no child widget exists yet whose handler could be on the
    // stack.
    rebuild();
}

AddressBook::~AddressBook() {
    // The book's listeners go while shownBook_ still holds the book; as a member it is released
    // after this body has run.
    for (auto& undo : bookUnsubscribe_) undo();
    delete body_;  // the chips let go of the shown book's lists before it goes
    for (auto& undo : unsubscribe_) undo();
}

// Replaces everything inside the tab. It deletes body_ at once, so it must not run from a handler
// of a widget inside it; such handlers go through rebuildLater_. The stages return early, and the
// later ones rely on the checks before them.
void AddressBook::rebuild() {
    for (auto& undo : bookUnsubscribe_) undo();
    bookUnsubscribe_.clear();
    delete body_;
    // Both pointed into the deleted body. They have to be null here because the early returns
    // leave them unset and the tag listeners test side_.
    side_ = nullptr;
    tagPanel_ = nullptr;
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    auto ffi = processFFI(context_);
    if (!ffi) return;
    auto& user = *ffi->userModel;
    if (user.userName.get().empty()) {
        auto* login = new QPushButton(trText(context_, "Login"));
        login->setObjectName("abLoginButton");
        EngineContext* ctx = &context_;
        // Captures the context rather than the model, which is looked up again at the click.
        connect(login, &QPushButton::clicked, this, [ctx] {
            if (auto f = processFFI(*ctx)) ui_engine::spawn(loginDialog(*f->userModel, *f->dialogManager));
        });
        column->addStretch(1);
        column->addWidget(login, 0, Qt::AlignCenter);
        column->addStretch(1);
        return;
    }
    if (!user.networkError.get().empty()) {
        column->addWidget(netWorkErrorWidget(context_, user), 1);
        return;
    }
    auto& ab = *ffi->abModel;
    auto& book = ab.current();
    // Held while the tab shows it: its chips and listeners outlive a list change by a turn.
    shownBook_ = ab.book(ab.currentName.get());
    auto again = [this] { rebuildLater_.request(); };
    watch(bookUnsubscribe_, book.abLoading, again);
    watch(bookUnsubscribe_, book.pullError, again);
    watch(bookUnsubscribe_, book.pushError, again);
    // side_ is tested when the tags change, not now: at this point the panel has not been built
    // yet.
    watch(bookUnsubscribe_, book.tags, [this] { if (side_) rebuildLater_.request(); });
    // The bar appears just for a load with nothing to show yet; a reload of a filled book leaves
    // the list undisturbed. The range 0 to 0 makes it a busy indicator without a percentage.
    if (book.abLoading.get() && book.peers->empty() && book.tags.get().empty()) {
        auto* bar = new QProgressBar;
        bar->setRange(0, 0);
        bar->setFixedHeight(3);
        bar->setTextVisible(false);
        column->addWidget(bar);
    }
    EngineContext* ctx = &context_;
    // The banners hold what they watch: the shown book, or the model for its stand-in book.
    const std::shared_ptr<void> holder = shownBook_ ? std::shared_ptr<void>(shownBook_) : std::shared_ptr<void>(ffi);
    // The aliasing constructor: the pointer leads to the one member but shares ownership of the
    // whole holder, so the book lives as long as a banner refers to its value.
    auto loading = std::shared_ptr<ui_engine::Observable<bool>>(holder, &book.abLoading);
    // The list's own pull error comes first, then the shown book's.
    auto pullError = ab.listPullError.get().empty() ? std::shared_ptr<ui_engine::Observable<std::string>>(holder, &book.pullError)
                                                    : std::shared_ptr<ui_engine::Observable<std::string>>(ffi, &ab.listPullError);
    column->addWidget(common::buildErrorBanner(
        context_,
        [ctx] {
            if (auto f = processFFI(*ctx)) f->abModel->clearPullErrors();
        },
        pullError, loading));
    column->addWidget(common::buildErrorBanner(
        context_,
        [ctx] {
            // Closing the banner clears the error, and the pushError listener above then asks for
            // a new build.
            if (auto f = processFFI(*ctx)) f->abModel->current().pushError.set("");
        },
        std::shared_ptr<ui_engine::Observable<std::string>>(holder, &book.pushError), loading));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    column->addLayout(row, 1);
    if (!peerViewValues(context_).hideAbTagsPanel.get()) {
        side_ = buildSidePanel();
        row->addWidget(side_);
    }
    row->addWidget(new AddressBookPeersView(context_), 1);
}

// Uses the model without a null check, so call it only after processFFI has returned one, as
// rebuild() does. The panel has no parent yet; the caller's layout adopts it.
QWidget* AddressBook::buildSidePanel() {
    auto ffi = processFFI(context_);
    auto& ab = *ffi->abModel;
    auto& book = ab.current();
    auto* panel = new QWidget;
    panel->setObjectName("abSidePanel");
    panel->setFixedWidth(200);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto names = ab.addressBookNames();
    // Legacy mode has no drop-down, and neither has a current name missing from the list, as the
    // control would then show a book that can't be chosen in it.
    bool listed = std::find(names.begin(), names.end(), ab.currentName.get()) != names.end();
    if (!ab.legacyMode.get() && listed) {
        EngineContext* ctx = &context_;
        auto* combo = new BookDropdown(
            abDropdownItems(names), ab.currentName.get(),
            [ctx](const std::string& name) {
                auto f = processFFI(*ctx);
                return QString::fromStdString(f ? f->abModel->translatedName(name) : name);
            },
            trText(context_, "Search"),
            [ctx](std::string name) {
                auto f = processFFI(*ctx);
                // Choosing the shown book again neither switches nor stores anything.
                if (!f || name == f->abModel->currentName.get()) return;
                ui_engine::spawn(f->abModel->setCurrentName(name));
                // Remembers the choice under the stored name, not its translation. The switch and
                // the store are two separate tasks, and neither waits for the other.
                ui_engine::spawn(peerTabCore(*ctx).setLocalUiOption("current-ab-name", name));
            });
        // A fixed option locks the drop-down; if the query gives no answer, it stays usable.
        combo->setEnabled(!peerTabCore(context_).mainIsOptionFixed("current-ab-name").value_or(false));
        column->addWidget(combo);
    }

    auto* header = new QHBoxLayout;
    header->addWidget(common::plainLabel(trText(context_, "Tags")));
    header->addStretch(1);
    // Carries the place of the press to the click handler, so the menu opens at the pointer.
    // Shared, because both closures outlive this function.
    auto at = std::make_shared<QPoint>();
    auto* more = new HoverAction(PeerIcon::list, QString(), [this, at] { openTagMenu(*at); }, panel);
    more->setObjectName("abTagMenuButton");
    more->onTapDown = [at](QPoint global) { *at = global; };
    header->addWidget(more);
    column->addLayout(header);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* box = new WrapBox;
    box->setObjectName("abTagPanel");
    EngineContext* ctx = &context_;
    const bool writable = canWrite(book);
    QPointer<AddressBook> self(this);
    for (const auto& name : abTagPanelNames(book.tags.get(), ab.sortTags.get())) {
        common::AddressBookTag::Options o;
        o.name = name;
        // A plain pointer into the book. It holds because shownBook_ keeps the book until the
        // chips are deleted.
        o.selectedTags = &book.selectedTags;
        // A tap toggles the name in the selection, "Untagged" like the others. The change goes
        // through update() on the book that is current at the tap.
        o.onTap = [ctx, name] {
            auto f = processFFI(*ctx);
            if (!f) return;
            f->abModel->current().selectedTags.update([&](std::vector<std::string>& list) {
                auto it = std::find(list.begin(), list.end(), name);
                if (it != list.end()) list.erase(it);
                else list.push_back(name);
            });
        };
        o.showActionMenu = writable;
        o.colorOf = [ctx](const std::string& tag) {
            auto f = processFFI(*ctx);
            return f ? f->abModel->getCurrentAbTagColor(tag) : 0xFF0071FFu;
        };
        // The QPointer turns the call into nothing if the tab is gone by the time the chip
        // reports.
        o.onActionMenu = [self](const std::string& tag, QPoint global) {
            if (self) self->openChipMenu(tag, global);
        };
        auto* chip = new common::AddressBookTag(context_, std::move(o), box);
        chip->adjustSize();
        box->add(chip);
    }
    scroll->setWidget(box);
    column->addWidget(scroll, 1);
    tagPanel_ = box;

    auto* rights = new QHBoxLayout;
    rights->setContentsMargins(0, 0, 4, 4);
    rights->setSpacing(6);
    rights->addStretch(1);
    if (!ab.legacyMode.get()) {
        // Our own drawings at a fixed size: text glyphs come from whatever
        // font has them and may stand taller than the row. Tinted with the
        // text colour of the theme in effect, again on each theme change.
        auto rightsIcon = [](const char* asset, const QString& tip, const char* objectName) {
            auto* icon = common::plainLabel();
            icon->setObjectName(objectName);
            icon->setFixedSize(kRightsIconSize, kRightsIconSize);
            tintWithTheme(icon, [icon, asset] {
                QColor tint = icon->palette().windowText().color();
                tint.setAlphaF(0.7);
                icon->setPixmap(filePicture(asset, tint, kRightsIconSize));
            });
            icon->setToolTip(common::plainToolTip(tip));
            setToolTipDelay(icon, std::chrono::milliseconds(0));  // the rights tips appear at once
            return icon;
        };
        if (book.isPersonal()) {
            rights->addWidget(rightsIcon("assets/cloud_off.svg", trText(context_, "Personal"), "abRights"));
        } else if (auto* shared = dynamic_cast<Ab*>(&book)) {
            auto rule = shared->sharedProfile().rule;
            // Rule 2, for instance, gives the tip "Read/Write" and, one line down, the pencil.
            // Keep the two chains in step when a rule is added.
            const char* key = rule == 1 ? "Read-only" : rule == 2 ? "Read/Write" : rule == 3 ? "Full Control" : "";
            const char* asset = rule == 1 ? "assets/eye.svg" : rule == 2 ? "assets/pencil.svg" : "assets/shield.svg";
            rights->addWidget(rightsIcon(asset, trText(context_, key), "abRights"));
            if (!shared->sharedProfile().owner.empty()) {
                rights->addWidget(rightsIcon("assets/person.svg",
                                             trText(context_, "Owner") + ": " + QString::fromStdString(shared->sharedProfile().owner),
                                             "abRightsOwner"));
            }
        }
    }
    column->addLayout(rights);
    return panel;
}

// Turns the entries of abTagHeaderMenu() into menu rows and opens them at the given screen
// position. Rights and mode are read anew at each opening.
void AddressBook::openTagMenu(QPoint global) {
    auto ffi = processFFI(context_);
    if (!ffi) return;
    auto& ab = *ffi->abModel;
    bool writable = canWrite(ab.current());
    EngineContext* ctx = &context_;
    MenuEntries entries;
    auto button = [&](const char* key, std::function<void()> action) {
        entries.push_back(std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(common::translate(context_, key)),
                                                            std::move(action), menuPadding_, true));
    };
    // Adds a switch kept in a local option. The flag is the model's live copy of the same setting,
    // and may be null if there is none to update.
    auto localSwitch = [&](const char* key, const std::string& option, ui_engine::Observable<bool>* flag) {
        auto read = [ctx, option] {
            // The coroutine takes what it needs as parameters, because those are copied into its
            // frame. Captures would stay in the temporary lambda, which is gone by the time a
            // suspended coroutine resumes.
            return [](EngineContext* c, std::string name) -> QCoro::Task<bool> {
                auto v = peerTabCore(*c).mainGetLocalOption(name);
                // On means exactly "Y"; a missing value or a failed read shows as off.
                co_return v && *v == "Y";
            }(ctx, option);
        };
        auto write = [ctx, option, flag](bool on) {
            return [](EngineContext* c, std::string name, ui_engine::Observable<bool>* shown, bool value) -> QCoro::Task<> {
                auto& core = peerTabCore(*c);
                bool custom = core.isCustomClient().value_or(false);
                // Off is stored as an empty value, but as "N" in a custom client. If that can't be
                // found out, it counts as not custom.
                co_await core.mainSetLocalOption(name, value ? "Y" : (custom ? "N" : ""));
                // Set after the store has finished. For sortTags this also wakes the listener that
                // rebuilds the side panel.
                if (shown) shown->set(value);
            }(ctx, option, flag, on);
        };
        entries.push_back(std::make_shared<MenuEntrySwitch>(read, write, common::translate(context_, key), true,
                                                            ObservableBool{}, menuPadding_));
    };
    QPointer<AddressBook> self(this);
    for (auto entry : abTagHeaderMenu(writable, ab.legacyMode.get())) {
        switch (entry) {
            case AbMenuEntry::addId: button("Add ID", [self] { if (self) self->showAddIdDialog(); }); break;
            case AbMenuEntry::addTag: button("Add Tag", [self] { if (self) self->showAddTagDialog(); }); break;
            case AbMenuEntry::unselectAllTags:
                button("Unselect all tags", [ctx] { if (auto f = processFFI(*ctx)) f->abModel->unsetSelectedTags(); });
                break;
            case AbMenuEntry::sortTags: localSwitch("Sort tags", "sync-ab-tags", &ab.sortTags); break;
            // Doesn't use localSwitch because this setting is written through the model's
            // setShouldAsync() and read with shouldSyncAb().
            case AbMenuEntry::syncWithRecent: {
                auto read = [ctx] { return [](bool on) -> QCoro::Task<bool> { co_return on; }(shouldSyncAb(*ctx)); };
                auto write = [ctx](bool on) {
                    return [](EngineContext* c, bool value) -> QCoro::Task<> {
                        if (auto f = processFFI(*c)) co_await f->abModel->setShouldAsync(value);
                    }(ctx, on);
                };
                entries.push_back(std::make_shared<MenuEntrySwitch>(read, write, common::translate(context_, "Sync with recent sessions"),
                                                                    true, ObservableBool{}, menuPadding_));
                break;
            }
            case AbMenuEntry::filterByIntersection:
                localSwitch("Filter by intersection", "filter-ab-by-intersection", &ab.filterByIntersection);
                break;
            case AbMenuEntry::divider: entries.push_back(std::make_shared<MenuEntryDivider>()); break;
            case AbMenuEntry::webConsole: button("ab_web_console_tip", [ctx] { ui_engine::spawn(openWebConsole(*ctx)); }); break;
        }
    }
    auto menuContext = MenuContext::of(context_, window());
    auto items = buildMenuItems(entries, menuContext, MenuConfig{});
    ShowMenuOptions options;
    options.elevation = 8;
    showMenu(menuContext, std::move(items), RelativeRect::fromGlobalPoint(window(), global), options);
}

// The order of the rows in a chip's menu; openChipMenu() supplies their labels and actions.
std::vector<AbChipMenuEntry> abChipMenu() {
    return {AbChipMenuEntry::rename, AbChipMenuEntry::changeColor, AbChipMenuEntry::remove};
}

// The tag arrives by reference, possibly from a chip that a rebuild deletes while the menu is
// open, so the actions below capture a copy.
void AddressBook::openChipMenu(const std::string& tag, QPoint global) {
    EngineContext* ctx = &context_;
    MenuEntries entries;
    for (auto entry : abChipMenu()) {
        // Whatever is neither rename nor changeColor is labelled "Delete", so a new entry needs a
        // branch here as well as a case in the switch.
        const char* key = entry == AbChipMenuEntry::rename ? "Rename" : entry == AbChipMenuEntry::changeColor ? "Change Color" : "Delete";
        // Holds the context and the tag but not the tab, so a chosen action still runs if the tab
        // has been closed in the meantime.
        std::function<void()> action = [ctx, tag, entry] {
            switch (entry) {
                case AbChipMenuEntry::rename: ui_engine::spawn(renameAbTag(*ctx, tag)); break;
                case AbChipMenuEntry::changeColor: ui_engine::spawn(recolorAbTag(*ctx, tag)); break;
                case AbChipMenuEntry::remove:
                    if (auto f = processFFI(*ctx)) ui_engine::spawn(f->abModel->deleteTag(tag));
                    break;
            }
        };
        entries.push_back(std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(common::translate(context_, key)),
                                                            std::move(action), menuPadding_, true));
    }
    auto menuContext = MenuContext::of(context_, window());
    auto items = buildMenuItems(entries, menuContext, MenuConfig{});
    showMenu(menuContext, std::move(items), RelativeRect::fromGlobalPoint(window(), global), ShowMenuOptions{});
}

}  // namespace app
