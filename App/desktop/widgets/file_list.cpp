#include "desktop/widgets/file_list.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QSvgRenderer>
#include <QHelpEvent>
#include <QToolTip>
#include <QVBoxLayout>

#include "common/dialog_icons.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/widgets/dialog_fields.h"
#include "common/theme.h"
#include "common/theme_style.h"
#include "desktop/widgets/shared_controls.h"
#include "ui_engine/task_result.h"

namespace app {

QPixmap filePicture(const QString& asset, const QColor& color, int size, qreal turns) {
    QSvgRenderer renderer(QString(":/") + asset);
    return dialog_icons::tinted(renderer, color, size, turns);
}

QPixmap warningSign(int size) {
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(static_cast<int>(size * dpr), static_cast<int>(size * dpr));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pm.width() / 24.0, pm.height() / 24.0);
    QPainterPath triangle;
    triangle.moveTo(12, 2.5);
    triangle.lineTo(22.5, 21);
    triangle.lineTo(1.5, 21);
    triangle.closeSubpath();
    p.setPen(QPen(kWarningRed, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kWarningRed);
    p.drawPath(triangle);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(11, 8.5, 2, 7), 1, 1);
    p.drawEllipse(QPointF(12, 18), 1.2, 1.2);
    p.end();
    pm.setDevicePixelRatio(dpr);
    return pm;
}

QWidget* fileWarningTitle(const QString& title) {
    auto* row = new QWidget;
    row->setObjectName("fileDialogTitle");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* sign = common::plainLabel(row);
    sign->setObjectName("warningSign");
    sign->setPixmap(warningSign(22));
    h->addWidget(sign, 0, Qt::AlignVCenter);
    auto* text = common::plainLabel(title, row);
    text->setObjectName("fileDialogTitleText");
    QFont f = text->font();
    f.setPixelSize(16);
    text->setFont(f);
    h->addWidget(text, 1, Qt::AlignVCenter);
    return row;
}

QPushButton* fileCancelButton(EngineContext& context, std::function<void()> onPressed) {
    return common::dialogButton(context, "Cancel", std::move(onPressed), dialog_icons::cancelButtonOptions());
}

QPushButton* fileSkipButton(EngineContext& context, std::function<void()> onPressed) {
    auto options = common::DialogButtonOptions::outlined();
    options.icon = dialog_icons::icon(dialog_icons::Glyph::forward, MyTheme::lightPrimary());
    return common::dialogButton(context, "Skip", std::move(onPressed), options);
}

QPushButton* fileOkButton(EngineContext& context, const std::string& label, std::function<void()> onPressed) {
    return common::dialogButton(context, label, std::move(onPressed), dialog_icons::okButtonOptions());
}

namespace {

const QColor kSelected(0x2C, 0x8C, 0xFF);
const QColor kGrey(0x94, 0x94, 0x94);

std::int64_t nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString nbsp(const std::string& name) {
    QString s = QString::fromStdString(name);
    s.replace(' ', QChar(0x00A0));
    return s;
}

}  // namespace

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries().size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Entry& e = *entries()[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) return QString::fromStdString(e.name);
    if (role == Qt::ToolTipRole) return common::plainToolTip(QString::fromStdString(e.name));
    return {};
}

void FileListModel::setEntries(std::vector<EntryPtr> entries) {
    beginResetModel();
    shown_ = nullptr;
    entries_ = std::move(entries);
    endResetModel();
}

void FileListModel::showList(const std::vector<EntryPtr>* list) {
    beginResetModel();
    shown_ = list;
    entries_.clear();
    endResetModel();
}

// Paints one row from its entry; only rows on screen are asked for.
class FileRowDelegate final : public QStyledItemDelegate {
public:
    explicit FileRowDelegate(FileListView& view) : QStyledItemDelegate(&view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {100, file_list::kRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& shown = view_.shown();
        if (index.row() < 0 || index.row() >= static_cast<int>(shown.size())) return;
        const EntryPtr& e = shown[static_cast<std::size_t>(index.row())];
        const auto& items = view_.deps_.controller.selectedItems.items.items();
        const bool selected = std::find(items.begin(), items.end(), e) != items.end();
        const auto& theme = MyTheme::data(MyTheme::modeOf(&view_));
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option.rect).adjusted(0.5, 1.5, -0.5, -1.5);
        QPainterPath path;
        path.addRoundedRect(box, 5, 5);
        p->fillPath(path, selected ? kSelected : theme.card);
        if (view_.contextEntry_ == e) {
            p->setPen(QPen(kSelected, 1));
            p->drawPath(path);
        }
        const auto& cols = view_.columns_;
        const int top = option.rect.top();
        const int h = option.rect.height();
        int x = option.rect.left() + 4;
        const QColor label = theme.tabLabel.isValid() ? theme.tabLabel : option.palette.color(QPalette::WindowText);
        QPixmap icon;
        if (e->isDrive()) {
            QColor c = option.palette.color(QPalette::WindowText);
            c.setAlphaF(0.7);
            icon = filePicture("assets/hard_drive.svg", c, 16);
        } else {
            icon = filePicture(e->isDirectory() ? "assets/folder.svg" : "assets/file.svg", label, 16);
        }
        p->drawPixmap(x, top + (h - 16) / 2, icon);
        x += 22;
        const int nameRight = option.rect.left() + static_cast<int>(cols.name);
        QFont f = option.font;
        p->setFont(f);
        p->setPen(selected ? QColor(Qt::white) : option.palette.color(QPalette::WindowText));
        const QRect nameRect(x, top, std::max(0, nameRight - x), h);
        p->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                    p->fontMetrics().elidedText(nbsp(e->name), Qt::ElideRight, nameRect.width()));
        QColor secondary = kGrey;
        if (selected) {
            secondary = Qt::white;
            secondary.setAlphaF(0.7);
        }
        p->setPen(secondary);
        const int modLeft = nameRight + 2;
        const int modRight = modLeft + static_cast<int>(cols.modified);
        QFont small = f;
        small.setPointSizeF(9);
        p->setFont(small);
        const QRect modRect(modLeft, top, std::max(0, modRight - modLeft), h);
        p->drawText(modRect, Qt::AlignVCenter | Qt::AlignLeft,
                    p->fontMetrics().elidedText(QString::fromStdString(file_list::modifiedText(*e)), Qt::ElideRight,
                                                modRect.width()));
        QFont smaller = f;
        smaller.setPointSizeF(7.5);
        p->setFont(smaller);
        const QRect sizeRect(modRight + 2, top, std::max(0, option.rect.right() - modRight - 2), h);
        p->drawText(sizeRect, Qt::AlignVCenter | Qt::AlignLeft,
                    p->fontMetrics().elidedText(QString::fromStdString(file_list::sizeText(*e)), Qt::ElideRight,
                                                sizeRect.width()));
        p->restore();
    }

    // Each cell shows its own text as its tip: the name, the modified time, the size.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const auto& shown = view_.shown();
        if (event->type() != QEvent::ToolTip || index.row() < 0 || index.row() >= static_cast<int>(shown.size()))
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const Entry& e = *shown[static_cast<std::size_t>(index.row())];
        const QRect row = option.rect;
        const int nameRight = row.left() + static_cast<int>(view_.columns_.name);
        const int modRight = nameRight + 2 + static_cast<int>(view_.columns_.modified);
        QString text;
        QRect cell;
        if (event->pos().x() < nameRight) {
            text = QString::fromStdString(e.name);
            cell = QRect(QPoint(row.left(), row.top()), QPoint(nameRight - 1, row.bottom()));
        } else if (event->pos().x() < modRight + 2) {
            text = QString::fromStdString(file_list::modifiedText(e));
            cell = QRect(QPoint(nameRight, row.top()), QPoint(modRight + 1, row.bottom()));
        } else {
            text = QString::fromStdString(file_list::sizeText(e));
            cell = QRect(QPoint(modRight + 2, row.top()), row.bottomRight());
        }
        if (text.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(event->globalPos(), common::plainToolTip(text), view->viewport(), cell);
        return true;
    }

private:
    FileListView& view_;
};

FileListView::FileListView(Deps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), buffer_(deps_.clock) {
    setObjectName("fileList");
    // No first click counts as a double click.
    lastClickMs_ = nowMs() - (deps_.doubleClickTime ? deps_.doubleClickTime() : 500) - 1000;
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    header_ = new QWidget(this);
    header_->setObjectName("fileListHeader");
    header_->setFixedHeight(25);
    v->addWidget(header_);
    model_ = new FileListModel(this);
    list_ = new QListView(this);
    list_->setObjectName("fileListRows");
    list_->setModel(model_);
    list_->setUniformItemSizes(true);
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(200);
    list_->setItemDelegate(new FileRowDelegate(*this));
    setToolTipDelay(list_->viewport(), std::chrono::milliseconds(500));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setMouseTracking(true);
    list_->setStyleSheet("QListView{background:transparent;}");
    v->addWidget(list_, 1);
    // Filters run last-installed first: type-to-search sees a key before the bindings.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    search_ = std::make_unique<ListSearchActionListener>(
        list_, buffer_, [this](const std::string& s) { onNext(s); }, [this](const std::string& s) { onSearch(s); });

    auto& c = deps_.controller;
    listeners_.push_back(c.directory.listen([this] { refill(); }));
    listeners_.push_back(c.sortBy.listen([this] { rebuildHeader(); }));
    listeners_.push_back(deps_.searchText.listen([this] { refill(); }));
    selectionListener_ = c.selectedItems.items.listen([this] { list_->viewport()->update(); });
    updateColumns();
    rebuildHeader();
    refill();
}

FileListView::~FileListView() {
    *alive_ = false;
    auto& c = deps_.controller;
    c.directory.unlisten(listeners_[0]);
    c.sortBy.unlisten(listeners_[1]);
    deps_.searchText.unlisten(listeners_[2]);
    c.selectedItems.items.unlisten(selectionListener_);
}

void FileListView::refill() {
    // Without a search the rows are the listing itself: a folder of any size
    // is shown without copying it.
    const auto& listing = deps_.controller.directory.get().entries;
    if (deps_.searchText.get().empty()) {
        model_->showList(&listing);
    } else {
        model_->setEntries(file_list::filteredEntries(listing, deps_.searchText.get()));
    }
}

void FileListView::updateColumns() {
    double w = deps_.windowWidth ? deps_.windowWidth() : 0;
    if (w <= 0) w = window() ? window()->width() : width();
    if (w <= 0) return;
    const auto before = columns_.windowWidth;
    columns_.update(w);
    if (before != columns_.windowWidth) rebuildHeader();
}

void FileListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateColumns();
}

void FileListView::dragDivider(int divider, double dx) {
    bool moved = divider == 0 ? columns_.drag(columns_.name, columns_.modified, dx)
                              : columns_.drag(columns_.modified, columns_.size, dx);
    if (!moved) return;
    rebuildHeader();
    list_->viewport()->update();
}

void FileListView::tapHeader(SortBy by) {
    auto& c = deps_.controller;
    const bool ascending = c.sortBy.get() != by ? true : !c.sortAscending;
    c.changeSortStyle(by, ascending);
    rebuildHeader();
}

namespace {

// A text cut with an ellipsis at the width it is given; it asks for the
// width of the whole text.
class ElidedLabel final : public QLabel {
public:
    ElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
        setTextFormat(Qt::PlainText);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setMinimumWidth(1);
        elide();
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(full_) + 1, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {1, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, contentsRect().width()))); }
    QString full_;
};

// A header cell: its label 4 from the left, cut with an ellipsis, and the
// arrow of the sort direction only on the current sort column.
class HeaderCell final : public QWidget {
public:
    HeaderCell(QString label, std::optional<bool> ascending, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 0, 0, 0);
        row->setSpacing(2);
        auto* text = new ElidedLabel(std::move(label), this);
        text->setObjectName("fileHeaderLabel");
        row->addWidget(text);
        if (ascending) {
            auto* arrow = common::plainLabel(*ascending ? QString::fromUtf8("\u25B2") : QString::fromUtf8("\u25BC"), this);
            arrow->setObjectName("fileHeaderArrow");
            arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(arrow);
        }
        row->addStretch(1);
    }
};

}  // namespace

void FileListView::rebuildHeader() {
    if (auto* old = header_->layout()) {
        QLayoutItem* item;
        while ((item = old->takeAt(0))) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        delete old;
    }
    auto* h = new QHBoxLayout(header_);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto cell = [&](SortBy by, const char* label, std::optional<double> width) {
        std::optional<bool> arrow;
        if (deps_.controller.sortBy.get() == by) arrow = deps_.controller.sortAscending;
        auto* b = new HeaderCell(QString::fromStdString(say(label)), arrow, header_);
        b->setObjectName(QString("fileHeader_") + label);
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty("sortBy", static_cast<int>(by));
        b->installEventFilter(this);
        if (width) {
            b->setFixedWidth(std::max(0, static_cast<int>(*width)));
            h->addWidget(b);
        } else {
            b->setMinimumWidth(0);
            h->addWidget(b, 1);
        }
    };
    auto divider = [&](int which) {
        auto* d = new DraggableDivider([this, which](double dx) { dragDivider(which, dx); }, QMargins(1, 0, 1, 0), header_);
        d->setObjectName(QString("fileDivider%1").arg(which));
        h->addWidget(d);
    };
    cell(SortBy::name, "Name", columns_.name - 3);
    divider(0);
    cell(SortBy::modified, "Modified", columns_.modified - 1);
    divider(1);
    cell(SortBy::size, "Size", std::nullopt);
}

double FileListView::scrollOffset() const { return list_->verticalScrollBar()->value(); }

void FileListView::setScrollOffset(double offset) {
    auto* bar = list_->verticalScrollBar();
    bar->setValue(std::clamp(static_cast<int>(offset), bar->minimum(), bar->maximum()));
}

bool FileListView::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    auto action = file_list::keyAction(key, modifiers);
    if (!action) return false;
    using K = file_list::KeyAction::Kind;
    if (action->kind == K::consume) return true;
    if (action->kind == K::open) {
        openSelectedDirectory();
        return true;
    }
    const auto entries = model_->entries();
    const int step = file_list::stepOf(*action, entries, deps_.controller.selectedItems.items.items(),
                                       deps_.controller.directory.get().entries.size(), scrollOffset(),
                                       list_->viewport()->height());
    moveSelectionByKey(step, action->extend);
    return true;
}

void FileListView::moveSelectionByKey(int step, bool extend) {
    const auto& entries = model_->entries();
    auto& sel = deps_.controller.selectedItems;
    auto next = file_list::navigateSelection(entries, sel.items.items(), step, extend);
    if (next.empty()) return;
    std::vector<EntryPtr> kept;
    for (const auto& e : next) {
        if (!e->isDrive()) kept.push_back(e);
    }
    sel.items.assign(kept);
    const int last = static_cast<int>(std::find(entries.begin(), entries.end(), next.back()) - entries.begin());
    setScrollOffset(file_list::offsetShowing(last, scrollOffset(), list_->viewport()->height()));
}

void FileListView::openSelectedDirectory() {
    auto& c = deps_.controller;
    if (auto path = file_list::directoryToOpen(c.selectedItems.items.items())) {
        ui_engine::spawn(c.openDirectory(*path));
        c.selectedItems.clear();
    }
}

bool FileListView::checkDoubleClick(const EntryPtr& entry) {
    const std::int64_t now = nowMs();
    const std::int64_t previous = lastClickMs_;
    lastClickMs_ = now;
    const int limit = deps_.doubleClickTime ? deps_.doubleClickTime() : 500;
    if (entry == lastClicked_ && now - previous < limit) return true;
    if (entry != lastClicked_) lastClicked_ = entry;
    return false;
}

void FileListView::clickEntry(const EntryPtr& entry, Qt::KeyboardModifiers modifiers) {
    list_->setFocus(Qt::MouseFocusReason);
    auto& c = deps_.controller;
    if (checkDoubleClick(entry)) {
        ui_engine::spawn(c.openDirectory(entry->path));
        c.selectedItems.clear();
        return;
    }
    auto& sel = c.selectedItems;
    const auto& shown = model_->entries();
    if (modifiers.testFlag(Qt::ControlModifier)) {
        const auto& items = sel.items.items();
        if (std::find(items.begin(), items.end(), entry) != items.end()) sel.remove(entry); else sel.add(entry);
    } else if (modifiers.testFlag(Qt::ShiftModifier)) {
        std::vector<int> at;
        auto pos = [&](const EntryPtr& e) {
            auto it = std::find(shown.begin(), shown.end(), e);
            if (it != shown.end()) at.push_back(static_cast<int>(it - shown.begin()));
        };
        for (const auto& e : sel.items.items()) pos(e);
        pos(entry);
        sel.clear();
        if (!at.empty()) {
            const auto [lo, hi] = std::minmax_element(at.begin(), at.end());
            for (int i = *lo; i <= *hi; ++i) sel.add(shown[static_cast<std::size_t>(i)]);
        }
    } else {
        sel.clear();
        sel.add(entry);
    }
    list_->viewport()->update();
}

std::vector<std::string> FileListView::contextMenuItems(const EntryPtr& entry) const {
    const std::string version = deps_.peerVersion ? deps_.peerVersion() : std::string();
    if (!entry || !file_list::renameOffered(*entry, version, deps_.versionCmp)) return {};
    return {"Rename"};
}

MenuConfig fileMenuConfig() {
    MenuConfig config;
    config.itemHeight = 20;
    config.dividerHeight = 3;
    config.highlightColor = QColor(0x00, 0x71, 0xFF);
    return config;
}

void FileListView::showContextMenu(const EntryPtr& entry, QPoint global) {
    const auto items = contextMenuItems(entry);
    if (items.empty() || !deps_.engine) return;
    QPointer<FileListView> self(this);
    MenuEntries entries;
    entries.push_back(std::make_shared<MenuEntryButton>(
        MenuEntryButton::textLabel(say("Rename")),
        [self, entry] {
            if (self) self->deps_.controller.renameAction(entry, self->deps_.controller.isLocal);
        },
        kFileMenuPadding, /*dismissOnClicked=*/true));
    const MenuContext context = MenuContext::of(*deps_.engine, this);
    ShowMenuOptions options;
    options.elevation = 8;
    // The row keeps its border while its menu is open, however the menu closes.
    auto* route = showMenu(context, buildMenuItems(entries, context, fileMenuConfig()),
                           RelativeRect::fromGlobalPoint(window(), global), options, [self](std::optional<std::string>) {
                               if (!self) return;
                               self->contextEntry_.reset();
                               self->list_->viewport()->update();
                           });
    if (!route) return;
    route->setObjectName("fileRowMenu");
    contextEntry_ = entry;
    list_->viewport()->update();
}

void FileListView::onSearch(const std::string& text) {
    auto& c = deps_.controller;
    const auto& listing = c.directory.get().entries;
    auto found = file_list::searchFirst(listing, text, deps_.log);
    c.selectedItems.clear();
    if (found) jumpToEntry(found);
}

void FileListView::onNext(const std::string& text) {
    auto& c = deps_.controller;
    const auto listing = c.directory.get().entries;
    auto next = file_list::searchNext(listing, c.selectedItems.items.items(), text, deps_.log);
    if (next.unchanged) return;
    if (!next.entry) {
        c.selectedItems.clear();
        return;
    }
    jumpToEntry(next.entry);
}

void FileListView::jumpToEntry(const EntryPtr& entry) {
    auto& c = deps_.controller;
    const auto& listing = c.directory.get().entries;
    auto it = std::find(listing.begin(), listing.end(), entry);
    if (it == listing.end()) {
        log("entry is not valid: " + (entry ? entry->path : std::string()));
        c.selectedItems.clear();
        return;
    }
    c.selectedItems.clear();
    // The row of the entry among those shown (the whole listing unless filtered).
    const auto& shown = model_->entries();
    auto at = std::find(shown.begin(), shown.end(), entry);
    const auto index = at != shown.end() ? at - shown.begin() : it - listing.begin();
    setScrollOffset(static_cast<double>(index) * file_list::kRowHeight);
    c.selectedItems.add(entry);
    log("focused on " + entry->name);
}

bool FileListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!list_->hasFocus()) return false;
        if (handleKey(key->key(), key->modifiers())) return true;
        return false;
    }
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::Enter) {
            list_->setFocus(Qt::MouseFocusReason);
        } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            auto* m = static_cast<QMouseEvent*>(event);
            const QModelIndex index = list_->indexAt(m->position().toPoint());
            if (!index.isValid()) return event->type() == QEvent::MouseButtonDblClick;
            const EntryPtr entry = model_->entries()[static_cast<std::size_t>(index.row())];
            if (m->button() == Qt::LeftButton) {
                clickEntry(entry, QApplication::queryKeyboardModifiers());
            } else if (m->button() == Qt::RightButton) {
                const QPoint global = m->globalPosition().toPoint();
                std::weak_ptr<bool> alive = alive_;
                QMetaObject::invokeMethod(this, [this, alive, entry, global] {
                    if (!alive.expired()) showContextMenu(entry, global);
                }, Qt::QueuedConnection);
            }
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->property("sortBy").isValid()) {
            tapHeader(static_cast<SortBy>(w->property("sortBy").toInt()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace app
