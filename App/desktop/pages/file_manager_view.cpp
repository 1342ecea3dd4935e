#include "desktop/pages/file_manager_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "common/builder_widgets.h"
#include "common/deferred_rebuild.h"
#include "common/dialog_manager.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/circular_progress.h"
#include "common/widgets/custom_alert_dialog.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/shared_controls.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

QColor labelColor(const QWidget* w) {
    const auto& t = MyTheme::data(MyTheme::modeOf(w));
    return t.tabLabel.isValid() ? t.tabLabel : w->palette().color(QPalette::WindowText);
}

// Clicks on the location area outside its text field.
class TapFilter final : public QObject {
public:
    TapFilter(QObject* parent, std::function<void()> onTap) : QObject(parent), onTap_(std::move(onTap)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease) onTap_();
        return false;
    }

private:
    std::function<void()> onTap_;
};

// Where the pointer went down on a widget, on the screen.
class PressPosition final : public QObject {
public:
    PressPosition(QObject* parent, std::function<void(QPoint)> onPress) : QObject(parent), onPress_(std::move(onPress)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) onPress_(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        return false;
    }

private:
    std::function<void(QPoint)> onPress_;
};

// A picture, a gap of 10 and a text in a menu entry's style: the drive rows.
QWidget* pictureRow(const char* asset, QColor color, int size, const QString& text, const MenuTextStyle& style) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* picture = new QLabel(row);
    picture->setObjectName("rowPicture");
    picture->setPixmap(filePicture(asset, color, size));
    picture->setFixedSize(size, size);
    h->addWidget(picture);
    auto* label = new QLabel(row);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    style.applyTo(label);
    h->addWidget(label);
    h->addStretch(1);
    return row;
}

QCoro::Task<> done() { co_return; }

// The icon theme's colour at 70 %, as the drive pictures are drawn.
QColor iconColor(const QWidget* w) {
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(0.7);
    return c;
}

// A sideways wheel over the crumbs: a quarter of the vertical step.
class CrumbWheel final : public QObject {
public:
    CrumbWheel(QScrollArea* bar) : QObject(bar), bar_(bar) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Wheel) return false;
        auto* w = static_cast<QWheelEvent*>(e);
        auto* h = bar_->horizontalScrollBar();
        h->setValue(h->value() - w->angleDelta().y() / 4);
        return true;
    }

private:
    QScrollArea* bar_;
};

}  // namespace

QWidget* buildWindowsThisPC(const QWidget* inTheme, const std::function<std::string(const std::string&)>& translate,
                            const std::optional<MenuTextStyle>& style) {
    const std::string text = translate ? translate("This PC") : std::string("This PC");
    auto* row = pictureRow("assets/screen.svg", iconColor(inTheme), 20, QString::fromStdString(text),
                           style.value_or(MenuTextStyle{inTheme->palette().color(QPalette::WindowText), 14, 400}));
    row->setObjectName("thisPcRow");
    return row;
}

FileManagerView::FileManagerView(Deps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
    setObjectName(isLocal() ? "localPane" : "remotePane");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(0);

    // Row 1: platform badge and title.
    auto* row1 = new QHBoxLayout;
    badge_ = common::plainLabel(this);
    badge_->setObjectName("platformBadge");
    badge_->setFixedSize(30, 30);
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setStyleSheet("background:#0071FF;border-radius:4px;color:white;");
    row1->addWidget(badge_);
    row1->addSpacing(8);
    auto* title = common::plainLabel(QString::fromStdString(say(isLocal() ? "Local Computer" : "Remote Computer")), this);
    title->setObjectName("paneTitle");
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    tf.setBold(true);
    title->setFont(tf);
    row1->addWidget(title);
    row1->addStretch();
    v->addLayout(row1);
    v->addSpacing(15);

    // Row 2: Back, Parent, the location area, search, refresh.
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(4);
    row2->addWidget(iconButton("assets/arrow.svg", "Back", [this] {
        deps_.controller.selectedItems.clear();
        deps_.controller.goBack();
    }, 0.5));
    row2->addWidget(iconButton("assets/arrow.svg", "Parent directory", [this] {
        deps_.controller.selectedItems.clear();
        deps_.controller.goToParentDirectory();
    }, 0.75));
    locationArea_ = new QWidget(this);
    locationArea_->setObjectName("locationArea");
    locationArea_->setFixedHeight(30);
    locationArea_->installEventFilter(new TapFilter(locationArea_, [this] { tapLocationArea(); }));
    locationStack_ = new QStackedLayout(locationArea_);
    locationStack_->setContentsMargins(0, 0, 0, 0);
    auto* breadPage = new QWidget(locationArea_);
    auto* bh = new QHBoxLayout(breadPage);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->setSpacing(0);
    crumbBar_ = new QScrollArea(breadPage);
    crumbBar_->setObjectName("crumbBar");
    crumbBar_->setFrameShape(QFrame::NoFrame);
    crumbBar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbBar_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbBar_->setWidgetResizable(true);
    crumbBar_->viewport()->installEventFilter(new CrumbWheel(crumbBar_));
    crumbBar_->viewport()->installEventFilter(new TapFilter(crumbBar_, [this] { tapLocationArea(); }));
    bh->addWidget(crumbBar_, 1);
    auto* drives = new QPushButton(breadPage);
    drives->setObjectName("driveMenuButton");
    drives->setFlat(true);
    drives->setFixedSize(27, 27);
    auto tintDrives = [drives] { drives->setIcon(QIcon(filePicture("assets/chevron.svg", labelColor(drives), 20, 0.25))); };
    tintDrives();
    MyTheme::followTheme(drives, tintDrives);
    connect(drives, &QPushButton::clicked, this, [this] { showDriveMenu(); });
    bh->addWidget(drives);
    locationStack_->addWidget(breadPage);
    auto* fieldPage = new QWidget(locationArea_);
    auto* fh = new QHBoxLayout(fieldPage);
    fh->setContentsMargins(4, 0, 0, 0);
    fieldIcon_ = common::plainLabel(fieldPage);
    fh->addWidget(fieldIcon_);
    field_ = new QLineEdit(fieldPage);
    field_->setObjectName("locationField");
    field_->setFrame(false);
    field_->setTextMargins(4, 0, 0, 0);
    fh->addWidget(field_, 1);
    locationStack_->addWidget(fieldPage);
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (status_ == LocationStatus::fileSearchBar) onSearchText(t.toStdString());
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { submitLocation(field_->text().toStdString()); });
    connect(qApp, &QApplication::focusChanged, this, [this, alive = alive_](QWidget* old, QWidget* now) {
        if (!*alive) return;
        if ((old == field_) != (now == field_)) onLocationFocusChanged(now == field_);
    });
    row2->addWidget(locationArea_, 1);
    searchButtonHolder_ = new QWidget(this);
    new QHBoxLayout(searchButtonHolder_);
    searchButtonHolder_->layout()->setContentsMargins(0, 0, 0, 0);
    row2->addWidget(searchButtonHolder_);
    row2->addWidget(iconButton("assets/refresh.svg", "Refresh File", [this] {
        ui_engine::spawn(deps_.controller.refresh());
    }));
    v->addLayout(row2);
    v->addSpacing(8);

    // Row 3: the button group and the transfer button. The row is mirrored in
    // the remote pane (its Receive button stands by the local pane's Send);
    // the group keeps its own order, Home first, in both.
    actions_ = new QWidget(this);
    actions_->setObjectName("paneActions");
    auto* row3 = new QHBoxLayout(actions_);
    row3->setContentsMargins(0, 0, 0, 0);
    row3->setSpacing(4);
    row3->setDirection(isLocal() ? QBoxLayout::LeftToRight : QBoxLayout::RightToLeft);
    auto* group = new QWidget(actions_);
    group->setObjectName("paneButtonGroup");
    auto* groupRow = new QHBoxLayout(group);
    groupRow->setDirection(QBoxLayout::LeftToRight);
    groupRow->setContentsMargins(0, 0, 0, 0);
    groupRow->setSpacing(4);
    groupRow->addWidget(iconButton("assets/home.svg", "Home", [this] { deps_.controller.goToHomeDirectory(); }));
    groupRow->addWidget(iconButton("assets/folder_new.svg", "Create Folder", [this] { showNewFolderDialog(); }));
    deleteButton_ = iconButton("assets/trash.svg", "Delete", [this] { pressDelete(); });
    deleteButton_->setObjectName("deleteButton");
    groupRow->addWidget(deleteButton_);
    QWidget* more = nullptr;
    more = iconButton("assets/dots.svg", "More", [this] { showMoreMenu(morePressedAt_); });
    more->setObjectName("moreButton");
    // The menu opens where the pointer went down on the button.
    more->installEventFilter(new PressPosition(more, [this](QPoint global) { morePressedAt_ = global; }));
    groupRow->addWidget(more);
    row3->addWidget(group);
    row3->addStretch(1);
    auto* transfer = new QPushButton(actions_);
    transfer->setObjectName("transferButton");
    // "Send" then its arrow; the arrow then "Receive".
    transfer->setLayoutDirection(isLocal() ? Qt::RightToLeft : Qt::LeftToRight);
    transfer->setText(QString::fromStdString(say(isLocal() ? "Send" : "Receive")));
    transfer->setFixedHeight(30);
    transfer->setCursor(Qt::PointingHandCursor);
    connect(transfer, &QPushButton::clicked, this, [this] { pressTransfer(); });
    transferButton_ = transfer;
    row3->addWidget(transfer);
    v->addWidget(actions_);
    v->addSpacing(8);

    FileListView::Deps ld{deps_.controller, search_, deps_.clock, deps_.translate, deps_.peerVersion, deps_.versionCmp,
                          deps_.doubleClickTime, deps_.log, {}, deps_.engine};
    list_ = new FileListView(std::move(ld), this);
    v->addWidget(list_, 1);

    auto& c = deps_.controller;
    // The tool bar is built again with every listing: so is its question of the platform.
    listeners_.push_back(c.directory.listen([this] {
        rebuildLocation();
        breadCrumbScrollToEnd();
        askPlatform();
    }));
    listeners_.push_back(c.selectedItems.items.listen([this] { rebuildActions(); }));
    listeners_.push_back(c.options.listen([this] { rebuildLocation(); }));
    showPlatform({});
    askPlatform();
    rebuildLocation();
    rebuildActions();
    // The crumbs' chevrons and the transfer button are made in theme colours.
    MyTheme::followTheme(this, [this] {
        rebuildLocation();
        rebuildActions();
    });
}

FileManagerView::~FileManagerView() {
    *alive_ = false;
    auto& c = deps_.controller;
    c.directory.unlisten(listeners_[0]);
    c.selectedItems.items.unlisten(listeners_[1]);
    c.options.unlisten(listeners_[2]);
    // The list listens to this pane's search text: it goes before the text does.
    delete list_;
    list_ = nullptr;
}

QWidget* FileManagerView::iconButton(const char* asset, const std::string& tooltip, std::function<void()> onPressed,
                                     qreal turns) {
    auto* icon = common::plainLabel();
    icon->setPixmap(filePicture(asset, labelColor(this), 18, turns));
    icon->setFixedSize(18, 18);
    const auto& t = MyTheme::data(MyTheme::modeOf(this));
    auto* b = new MenuButton(std::move(onPressed), t.card, t.hover, icon, QString::fromStdString(say(tooltip)),
                             QMargins(6, 6, 6, 6), this);
    MyTheme::followTheme(b, [b, icon, asset, turns] {
        const auto& now = MyTheme::data(MyTheme::modeOf(b));
        icon->setPixmap(filePicture(asset, labelColor(b), 18, turns));
        b->setColors(now.card, now.hover);
    });
    b->setObjectName(QString::fromStdString("paneButton_" + tooltip));
    b->setAccessibleName(QString::fromStdString(tooltip));
    return b;
}

void FileManagerView::askPlatform() {
    if (!deps_.platform) return;
    const std::uint64_t ask = ++platformAsks_;
    // Until the answer comes the badge keeps what it shows (the spinner at first).
    ui_engine::spawn([](FileManagerView* self, std::weak_ptr<bool> alive, std::uint64_t mine,
                        QCoro::Task<std::string> answer) -> QCoro::Task<> {
        std::string platform = co_await std::move(answer);
        if (alive.expired() || mine != self->platformAsks_) co_return;
        self->showPlatform(platform);
    }(this, alive_, ask, deps_.platform()));
}

void FileManagerView::showPlatform(const std::string& platform) {
    platform_ = platform;
    badge_->setPixmap(platform.empty() ? QPixmap() : common::getPlatformImage(platform, 22));
    if (!platform.empty()) {
        // Its timer goes with it: nothing turns while the picture shows.
        delete spinner_;
        spinner_ = nullptr;
        return;
    }
    if (spinner_) return;
    spinner_ = new CircularProgress(deps_.clock, badge_);
    spinner_->setObjectName("platformSpinner");
    spinner_->setFixedSize(22, 22);
    spinner_->move(4, 4);
    QPalette spin = spinner_->palette();
    spin.setColor(QPalette::Highlight, labelColor(this));
    spinner_->setPalette(spin);
    MyTheme::followTheme(spinner_, [s = spinner_] {
        QPalette themed = s->palette();
        themed.setColor(QPalette::Highlight, labelColor(s));
        s->setPalette(themed);
    });
    spinner_->show();
}

std::vector<file_list::Crumb> FileManagerView::crumbs() const {
    return file_list::breadcrumbs(deps_.controller.directory.get().path, isWindows());
}

void FileManagerView::rebuildLocation() {
    // The search button by status.
    auto* holder = searchButtonHolder_->layout();
    while (auto* item = holder->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    switch (status_) {
        case LocationStatus::bread:
            holder->addWidget(iconButton("assets/search.svg", "Search", [this] { pressSearchButton(); }));
            break;
        case LocationStatus::pathLocation: {
            auto* icon = common::plainLabel();
            icon->setPixmap(filePicture("assets/close.svg", palette().color(QPalette::Disabled, QPalette::WindowText), 18));
            auto* b = new MenuButton([] {}, palette().color(QPalette::Window), palette().color(QPalette::Window), icon, {},
                                     QMargins(6, 6, 6, 6), this);
            b->setEnabled(false);
            b->setObjectName("paneButton_disabledSearch");
            holder->addWidget(b);
            break;
        }
        case LocationStatus::fileSearchBar:
            holder->addWidget(iconButton("assets/close.svg", "Clear", [this] { pressSearchButton(); }));
            break;
    }
    if (status_ == LocationStatus::bread) {
        auto* row = new QWidget;
        row->setObjectName("crumbRow");
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        const auto items = crumbs();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) {
                auto* sep = common::plainLabel(row);
                sep->setPixmap(filePicture("assets/chevron.svg", labelColor(this), 14));
                h->addWidget(sep);
            }
            const std::string path = items[i].path;
            if (items[i].thisPc) {
                // The Windows root: the computer and "This PC" as one flat button.
                auto* b = new FlatTextButton(buildWindowsThisPC(this, deps_.translate), [this, path] {
                    ui_engine::spawn(deps_.controller.openDirectory(path));
                }, row);
                b->setObjectName("crumb");
                b->setContentsMargins(4, 0, 4, 0);
                h->addWidget(b);
                continue;
            }
            auto* b = new QPushButton(row);
            b->setFlat(true);
            b->setObjectName("crumb");
            b->setMinimumSize(0, 0);
            b->setStyleSheet("QPushButton{padding:2px 4px;border:none;}");
            b->setText(common::plainButtonText(QString::fromStdString(items[i].label)));
            connect(b, &QPushButton::clicked, this, [this, path] { ui_engine::spawn(deps_.controller.openDirectory(path)); });
            h->addWidget(b);
        }
        h->addStretch(1);
        // The old row goes later: a crumb of it may be the one whose click opened the folder.
        retireWidget(crumbBar_->takeWidget());
        crumbBar_->setWidget(row);
        crumbRow_ = row;
        locationStack_->setCurrentIndex(0);
    } else {
        const bool search = status_ == LocationStatus::fileSearchBar;
        fieldIcon_->setPixmap(filePicture(search ? "assets/search.svg" : "assets/folder.svg", labelColor(this), 16));
        field_->setText(QString::fromStdString(search ? search_.get() : deps_.controller.directory.get().path));
        field_->setCursorPosition(field_->text().size());
        locationStack_->setCurrentIndex(1);
    }
}

void FileManagerView::rebuildActions() {
    deleteButton_->setEnabled(deleteEnabled());
    auto* b = static_cast<QPushButton*>(transferButton_);
    b->setEnabled(transferEnabled());
    const bool solid = transferSolid();
    const bool dark = MyTheme::modeOf(this) == ThemeMode::dark;
    const QString fg = solid ? "white" : (dark ? "#949494" : "#EFEFF2");
    const QString bg = solid ? "#0071FF" : "rgba(0,113,255,170)";
    b->setStyleSheet(QString("QPushButton{background:%1;color:%2;border:none;border-radius:6px;padding:0 12px;}").arg(bg, fg));
    b->setIcon(QIcon(filePicture("assets/arrow.svg", QColor(fg), 16, isLocal() ? 0 : 0.5)));
}

bool FileManagerView::deleteEnabled() const { return deps_.controller.selectedItems.valid(); }
bool FileManagerView::transferEnabled() const { return deps_.controller.selectedItems.valid(); }
bool FileManagerView::transferSolid() const { return !deps_.controller.selectedItems.items.empty(); }

void FileManagerView::pressTransfer() {
    if (!transferEnabled()) return;
    auto other = deps_.otherSide ? deps_.otherSide() : std::nullopt;
    if (!other) return;
    auto& c = deps_.controller;
    // The send reads the selection when it starts; a copy keeps it whole while it runs.
    auto items = std::make_shared<SelectedItems>(c.selectedItems.isLocal);
    items->items.assign(c.selectedItems.items.items());
    ui_engine::spawn([](FileController& ctl, std::shared_ptr<SelectedItems> sel, DirectoryData to) -> QCoro::Task<> {
        co_await ctl.sendFiles(*sel, to);
    }(c, items, *other));
    c.selectedItems.clear();
}

void FileManagerView::pressDelete() {
    if (!deleteEnabled()) return;
    auto& c = deps_.controller;
    auto items = std::make_shared<SelectedItems>(c.selectedItems.isLocal);
    items->items.assign(c.selectedItems.items.items());
    ui_engine::spawn([](FileController& ctl, std::shared_ptr<SelectedItems> sel, std::weak_ptr<bool> alive) -> QCoro::Task<> {
        co_await ctl.removeAction(*sel);
        if (!alive.expired()) ctl.selectedItems.clear();
    }(c, items, alive_));
}

void FileManagerView::selectAll() {
    deps_.controller.selectedItems.selectAll(deps_.controller.directory.get().entries);
    list_->list()->viewport()->update();
}

void FileManagerView::tapLocationArea() {
    status_ = status_ == LocationStatus::bread ? LocationStatus::pathLocation : LocationStatus::bread;
    rebuildLocation();
    QTimer::singleShot(0, this, [this] {
        if (status_ == LocationStatus::pathLocation) field_->setFocus();
    });
}

void FileManagerView::pressSearchButton() {
    if (status_ == LocationStatus::bread) {
        status_ = LocationStatus::fileSearchBar;
        rebuildLocation();
        QTimer::singleShot(0, this, [this] { field_->setFocus(); });
    } else if (status_ == LocationStatus::fileSearchBar) {
        onSearchText("");
        status_ = LocationStatus::bread;
        rebuildLocation();
    }
}

void FileManagerView::onSearchText(const std::string& text) {
    deps_.controller.selectedItems.clear();
    search_.set(text);
}

void FileManagerView::submitLocation(const std::string& text) { ui_engine::spawn(deps_.controller.openDirectory(text)); }

void FileManagerView::onLocationFocusLost() { onLocationFocusChanged(false); }

void FileManagerView::onLocationFocusChanged(bool hasFocus) {
    log("focus changed on local");
    if (!hasFocus && status_ != LocationStatus::fileSearchBar && status_ != LocationStatus::bread) {
        status_ = LocationStatus::bread;
        rebuildLocation();
    }
}

void FileManagerView::breadCrumbScrollToEnd() {
    QTimer::singleShot(200, this, [this] {
        if (!crumbBar_->isVisible()) return;
        auto* bar = crumbBar_->horizontalScrollBar();
        auto* anim = new QVariantAnimation(this);
        anim->setDuration(200);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setStartValue(bar->value());
        anim->setEndValue(bar->maximum());
        connect(anim, &QVariantAnimation::valueChanged, bar, [bar](const QVariant& v) { bar->setValue(v.toInt()); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void FileManagerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (list_) list_->updateColumns();
}

QCoro::Task<std::vector<file_list::Crumb>> FileManagerView::driveMenuEntries() {
    std::vector<file_list::Crumb> out{file_list::Crumb{isWindows() ? "This PC" : "/", "/", isWindows()}};
    if (!isWindows()) co_return out;
    OverlayDialogManager* dialogs = !isLocal() && deps_.dialogs ? deps_.dialogs() : nullptr;
    std::string tag;
    if (dialogs) tag = dialogs->showLoading("Waiting");
    std::weak_ptr<bool> alive = alive_;
    auto got = co_await deps_.fetcher.fetchDirectory("/", isLocal(), deps_.controller.options.get().showHidden);
    if (alive.expired()) co_return out;
    if (got) {
        for (const auto& e : got->entries) out.push_back(file_list::Crumb{e->name, e->name + "\\", false});
    } else {
        log("buildBread fetchDirectory err=" + got.error());
    }
    if (dialogs && deps_.dialogs && deps_.dialogs() == dialogs) dialogs->dismissByTag(tag);
    co_return out;
}

void FileManagerView::showDriveMenu() {
    ui_engine::spawn([](FileManagerView* self, std::weak_ptr<bool> alive) -> QCoro::Task<> {
        auto crumbs = co_await self->driveMenuEntries();
        if (alive.expired() || !self->deps_.engine) co_return;
        const QColor drive = iconColor(self);
        auto translate = self->deps_.translate;
        QPointer<FileManagerView> view(self);
        MenuEntries entries;
        for (std::size_t i = 0; i < crumbs.size(); ++i) {
            const auto& crumb = crumbs[i];
            MenuEntryButton::LabelBuilder label;
            if (i == 0 && crumb.thisPc) {
                label = [view, translate](const MenuTextStyle& style) -> QWidget* {
                    return view ? buildWindowsThisPC(view, translate, style) : new QWidget;
                };
            } else if (i == 0) {
                label = MenuEntryButton::textLabel(crumb.label);
            } else {
                label = [drive, name = QString::fromStdString(crumb.label)](const MenuTextStyle& style) {
                    return pictureRow("assets/hard_drive.svg", drive, 16, name, style);
                };
            }
            entries.push_back(std::make_shared<MenuEntryButton>(
                std::move(label),
                [view, path = crumb.path] {
                    if (view) ui_engine::spawn(view->deps_.controller.openDirectory(path));
                },
                kFileMenuPadding, /*dismissOnClicked=*/true));
            // The root, then the drives, each part closed by a divider.
            if (i == 0 || i + 1 == crumbs.size()) entries.push_back(std::make_shared<MenuEntryDivider>());
        }
        QWidget* row = self->locationArea_;
        MenuConfig config = fileMenuConfig();
        config.entryWidth = row->width();
        const MenuContext context = MenuContext::of(*self->deps_.engine, self);
        ShowMenuOptions options;
        options.elevation = 4;
        auto* route = showMenu(context, buildMenuItems(entries, context, config),
                               RelativeRect::fromGlobalPoint(self->window(), row->mapToGlobal(QPoint(0, row->height() + 1))),
                               options);
        if (route) route->setObjectName("driveMenu");
    }(this, alive_));
}

void FileManagerView::showMoreMenu(QPoint at) {
    if (!deps_.engine) return;
    FileController* controller = &deps_.controller;
    QPointer<FileManagerView> view(this);
    MenuEntries entries;
    auto hidden = observableBool(controller->options.get().showHidden);
    entries.push_back(std::make_shared<MenuEntrySwitchSync>(
        [view](bool) {
            if (view) view->deps_.controller.toggleShowHidden();
            return done();
        },
        hidden, say("Show Hidden Files"), /*dismissOnClicked=*/true, ObservableBool{}, kFileMenuPadding));
    entries.push_back(std::make_shared<MenuEntryButton>(
        MenuEntryButton::textLabel(say("Select All")),
        [view] {
            if (view) view->selectAll();
        },
        kFileMenuPadding, /*dismissOnClicked=*/true));
    entries.push_back(std::make_shared<MenuEntryButton>(
        MenuEntryButton::textLabel(say("Unselect All")),
        [view] {
            if (view) view->deps_.controller.selectedItems.clear();
        },
        kFileMenuPadding, /*dismissOnClicked=*/true));
    const MenuContext context = MenuContext::of(*deps_.engine, this);
    ShowMenuOptions options;
    options.elevation = 8;
    auto* route = showMenu(context, buildMenuItems(entries, context, fileMenuConfig()),
                           RelativeRect::fromGlobalPoint(window(), at), options);
    if (route) route->setObjectName("moreMenu");
}

void FileManagerView::showNewFolderDialog() {
    OverlayDialogManager* manager = deps_.dialogs ? deps_.dialogs() : nullptr;
    if (!manager) return;
    struct State {
        QString text;
        QString error;
    };
    auto state = std::make_shared<State>();
    auto& context = manager->context();
    FileController* controller = &deps_.controller;
    const bool windows = isWindows();
    auto translate = deps_.translate;
    OverlayDialogManager::Builder<bool> builder = [state, controller, windows, translate, &context](
                                                      OverlayDialogManager::RebuildFn rebuild,
                                                      OverlayDialogManager::CloseFn<bool> close, QWidget*) -> QWidget* {
        auto t = [translate](const char* k) { return QString::fromStdString(translate ? translate(k) : std::string(k)); };
        auto* content = new QWidget;
        auto* v = new QVBoxLayout(content);
        auto* label = common::plainLabel(t("Please enter the folder name"), content);
        v->addWidget(label);
        auto* field = new QLineEdit(content);
        field->setObjectName("newFolderName");
        field->setText(state->text);
        v->addWidget(field);
        auto* error = common::plainLabel(state->error, content);
        error->setObjectName("newFolderError");
        MyTheme::useErrorText(error);
        error->setVisible(!state->error.isEmpty());
        v->addWidget(error);
        QObject::connect(field, &QLineEdit::textChanged, field, [state, error](const QString& s) {
            state->text = s;
            if (!state->error.isEmpty()) {
                state->error.clear();
                error->hide();
            }
        });
        auto submit = [state, controller, windows, close, rebuild, t] {
            const auto r = file_list::submitFolderName(controller->directory.get().path, state->text.toStdString(), windows);
            switch (r.result) {
                case file_list::FolderSubmit::Result::stay: return;
                case file_list::FolderSubmit::Result::invalid:
                    state->error = t("Invalid folder name");
                    rebuild();
                    return;
                case file_list::FolderSubmit::Result::create:
                    controller->createDir(r.path);
                    close(true);
                    return;
            }
        };
        std::vector<QWidget*> actions;
        actions.push_back(fileCancelButton(context, [close] { close(std::nullopt); }));
        actions.push_back(fileOkButton(context, "Ok", submit));
        auto* title = new QWidget;
        auto* th = new QHBoxLayout(title);
        th->setContentsMargins(0, 0, 0, 0);
        auto* icon = common::plainLabel(title);
        icon->setPixmap(filePicture("assets/folder_new.svg", content->palette().color(QPalette::WindowText), 22));
        th->addWidget(icon);
        th->addWidget(common::plainLabel(t("Create Folder"), title));
        th->addStretch();
        CustomAlertDialog::Options o;
        o.titleWidget = title;
        o.content = content;
        o.actions = std::move(actions);
        o.maxContentWidth = 500;
        o.onSubmit = submit;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("newFolderDialog");
        field->setFocus();
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        return dialog;
    };
    ui_engine::spawn([](OverlayDialogManager* m, OverlayDialogManager::Builder<bool> b) -> QCoro::Task<> {
        try {
            co_await m->show<bool>(std::move(b), std::string("file-new-folder"));
        } catch (const OverlayDialogError&) {
        }
    }(manager, std::move(builder)));
}

}  // namespace app
