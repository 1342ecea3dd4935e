/*
 * Builds the header controls of the peer page and ties them to the shared view values that
 * peerViewValues returns for a context. A press on a HoverAction reports where the pointer is and
 * a release inside it runs the action, which for the look and sort drop-downs opens a menu at the
 * pressed point. Choosing a row sets the shared value first, which refreshes the marks subscribed
 * to it, and then spawns a write of the local option. The search bar feeds its text into the same
 * values, while RefreshTurns keeps the timing that RefreshWidget draws.
 */
#include "common/widgets/peer_tab_page_controls.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/peers_view_state.h"
#include "desktop/widgets/popup_menu.h"
#include "models/peer_tab_core.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

QString trText(EngineContext& context, const char* key) { return QString::fromStdString(common::translate(context, key)); }

// A menu row: an optional icon, the text and a radio mark that follows `isOn`.
MenuEntryButton::LabelBuilder radioRow(std::optional<PeerIcon> icon, QString text, QString tooltip,
                                       std::function<bool()> isOn, ui_engine::Observable<std::string>* watch1,
                                       ui_engine::Observable<PeerUiType>* watch2) {
    // The builder runs after radioRow has returned, so it copies its arguments. The two watched
    // values are held as bare pointers and must still exist when the row is built; either may be
    // null.
    return [=](const MenuTextStyle& style) -> QWidget* {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        if (icon) {
            auto* pic = common::plainLabel();
            pic->setPixmap(peerIconPixmap(*icon, 16, style.color));
            pic->setToolTip(common::plainToolTip(tooltip));
            layout->addWidget(pic);
        }
        if (!text.isEmpty()) {
            auto* label = common::plainLabel(text);
            style.applyTo(label);
            layout->addWidget(label);
        }
        layout->addStretch(1);
        auto* radio = common::plainLabel();
        style.applyTo(radio);
        layout->addWidget(radio);
        // Holds copies because the subscriptions keep it long after this call. It is also run once
        // directly below, so the first mark does not depend on a change arriving.
        auto refresh = [radio, isOn] { radio->setText(isOn() ? QString::fromUtf8("\u25C9") : QString::fromUtf8("\u25CB")); };
        refresh();
        QPointer<QLabel> guard(radio);
        // The menu may outlive the values it watches: the subscriptions go with the mark.
        auto follow = [&](auto* watch) {
            if (!watch) return;
            // `guard` becomes null when the label goes, so a change that arrives before the
            // subscription is reset does not touch a dead label.
            auto listener = std::make_shared<ui_engine::Subscription>(watch->subscribe([guard, refresh] {
                if (guard) refresh();
            }));
            QObject::connect(radio, &QObject::destroyed, [listener] { listener->reset(); });
        };
        follow(watch1);
        follow(watch2);
        return row;
    };
}

// The look and sort menus' rows keep their texts and marks off the menu's
// rounded edge, so the menu is as wide as its header with that space.
const QMargins kDropdownRowPadding{16, 0, 16, 0};

// A title row: it has no action and is disabled, so it cannot be picked.
std::shared_ptr<MenuEntryButton> headerEntry(QString text) {
    auto entry = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(text.toStdString()), nullptr, kDropdownRowPadding);
    entry->enabled = observableBool(false);
    return entry;
}

// `global` is in screen coordinates and is converted against the same window the menu context
// comes from; keep the two on one window.
void openEntries(EngineContext& context, QWidget* from, const MenuEntries& entries, QPoint global) {
    auto menuContext = MenuContext::of(context, from->window());
    auto items = buildMenuItems(entries, menuContext, MenuConfig{});
    ShowMenuOptions options;
    options.elevation = 8;
    showMenu(menuContext, std::move(items), RelativeRect::fromGlobalPoint(from->window(), global), options);
}

}  // namespace

HoverAction::HoverAction(PeerIcon icon, QString tooltip, std::function<void()> onTap, QWidget* parent, int iconSize)
    : QWidget(parent), icon_(icon), onTap_(std::move(onTap)), iconSize_(iconSize) {
    setToolTip(common::plainToolTip(tooltip));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// The default 18 gives 28 by 26: the icon has 4 above and below and 5 at each side, the outermost
// 1 of which stays outside the hover background.
QSize HoverAction::sizeHint() const { return QSize(iconSize_ + 8 + 2, iconSize_ + 8); }

void HoverAction::setIcon(PeerIcon icon) {
    icon_ = icon;
    update();
}

void HoverAction::setIconColor(QColor color) {
    color_ = color;
    update();
}

void HoverAction::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF area = QRectF(rect()).adjusted(1, 0, -1, 0);
    // `pressedLook` is optional and is asked during painting only, so code that changes its answer
    // must also call update().
    if (hovered_ || (pressedLook && pressedLook())) {
        p.setPen(Qt::NoPen);
        p.setBrush(MyTheme::data(MyTheme::modeOf(this)).background);
        p.drawRoundedRect(area, 6, 6);
    }
    // Without a colour of its own the icon takes the palette's text colour at paint time and so
    // follows the theme.
    paintPeerIcon(p, icon_, QRectF(area.left() + 4, 4, iconSize_, iconSize_), color_.value_or(palette().windowText().color()));
}

void HoverAction::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void HoverAction::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// The base handler is not called, so the press stays accepted and does not travel on to the parent
// widget.
void HoverAction::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onTapDown) onTapDown(event->globalPosition().toPoint());
}

// The action waits for the release, so dragging off the icon before letting go cancels it.
// `onTapDown` has already run by then, which lets the action use the point it stored.
void HoverAction::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

RefreshTurns::RefreshTurns(ui_engine::Scheduler& scheduler, std::function<void()> changed)
    : scheduler_(scheduler), changed_(std::move(changed)) {}

RefreshTurns::~RefreshTurns() {
    if (timer_) scheduler_.cancel(*timer_);
}

// Starts a turn from the beginning, dropping the timer of one still under way. A tap 150 ms into a
// turn counts as a second turn and moves the end from 200 ms to 350 ms.
void RefreshTurns::addTurn() {
    turns_ += 1;
    turnStart_ = scheduler_.now();
    if (timer_) scheduler_.cancel(*timer_);
    // The callback tests this captured copy before it touches any member, because `this` may be
    // gone by the time it runs.
    std::weak_ptr<bool> alive = alive_;
    timer_ = scheduler_.call_after(kTurn, [this, alive] {
        if (alive.expired()) return;
        // Must come before addTurn(), which would otherwise cancel a timer that has already fired.
        // If no turn follows, the empty timer makes progress() report 1.
        timer_.reset();
        if (loading_) addTurn();
        if (changed_) changed_();
    });
    if (changed_) changed_();
}

void RefreshTurns::tap() { addTurn(); }

// Only the change from idle to loading starts a turn; repeated true values do nothing, and false
// lets the current turn finish. Loading for 450 ms starts turns at about 0, 200 and 400 ms and
// comes to rest at 600.
void RefreshTurns::setLoading(bool loading) {
    bool started = loading && !loading_;
    loading_ = loading;
    if (started) addTurn();
}

double RefreshTurns::progress() const {
    if (!timer_) return 1.0;
    // Dividing as floating-point seconds keeps the fraction: 50 ms into a 200 ms turn gives 0.25,
    // where whole milliseconds would give 0. The clamp covers a timer that fires late.
    auto done = std::chrono::duration<double>(scheduler_.now() - turnStart_) / std::chrono::duration<double>(kTurn);
    return std::clamp(done, 0.0, 1.0);
}

RefreshWidget::RefreshWidget(EngineContext& context, std::function<void()> onPressed, ui_engine::Observable<bool>* loading,
                             QWidget* parent)
    : QWidget(parent), onPressed_(std::move(onPressed)), loading_(loading), turns_(context.scheduler(), [this] { update(); }) {
    setToolTip(common::plainToolTip(trText(context, "Refresh")));
    setFixedSize(28, 26);
    setCursor(Qt::PointingHandCursor);
    // Without a loading value the icon turns on clicks only. The current value is read before
    // subscribing, so a load already running starts a turn too.
    if (loading_) {
        turns_.setLoading(loading_->get());
        listener_ = loading_->subscribe([this] { turns_.setLoading(loading_->get()); });
    }
}

RefreshWidget::~RefreshWidget() = default;

void RefreshWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_) {
        p.setPen(Qt::NoPen);
        p.setBrush(MyTheme::data(MyTheme::modeOf(this)).background);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 0, -1, 0), 6, 6);
    }
    // Upside down, turning through the current turn.
    p.translate(width() / 2.0, height() / 2.0);
    // A quarter of the way through, the angle is 180 + 90 = 270. At rest progress is 1 and the
    // angle 540, which looks the same as the 180 a turn starts from, so there is no jump at either
    // end.
    p.rotate(180 + 360 * turns_.progress());
    paintPeerIcon(p, PeerIcon::refresh, QRectF(-9, -9, 18, 18), palette().windowText().color());
}

void RefreshWidget::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void RefreshWidget::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void RefreshWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // The turn starts before the callback, so a click registers even if the callback never changes
    // the loading value.
    turns_.tap();
    if (onPressed_) onPressed_();
}

PeerSearchBar::PeerSearchBar(EngineContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName("peerSearchBar");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    collapsed_ = new HoverAction(PeerIcon::search, trText(context, "Search"), [this] { expand(); }, this);
    collapsed_->setObjectName("peerSearchButton");
    layout->addWidget(collapsed_);
    bar_ = new QWidget(this);
    bar_->setObjectName("peerSearchBox");
    bar_->setFixedSize(120, 26);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(2);
    auto* icon = common::plainLabel();
    icon->setObjectName("peerSearchIcon");
    tintWithTheme(icon, [icon] { icon->setPixmap(peerIconPixmap(PeerIcon::search, 14, icon->palette().windowText().color())); });
    row->addWidget(icon);
    field_ = new QLineEdit;
    field_->setObjectName("peerSearchField");
    field_->setFrame(false);
    // Filled in before textChanged is connected, so restoring the text does not write it back to
    // the shared value.
    field_->setText(QString::fromStdString(peerViewValues(context).peerSearchText.get()));
    field_->setPlaceholderText(trText(context, "Search ID"));
    field_->installEventFilter(this);
    row->addWidget(field_, 1);
    auto* close = new HoverAction(PeerIcon::close, trText(context, "Close"), [this] { collapse(); }, bar_, 12);
    close->setObjectName("peerSearchClose");
    row->addWidget(close);
    layout->addWidget(bar_);
    bar_->hide();
    EngineContext* ctx = &context;
    connect(field_, &QLineEdit::textChanged, this,
            [ctx](const QString& text) { peerViewValues(*ctx).peerSearchText.set(text.toStdString()); });
}

PeerSearchBar::~PeerSearchBar() = default;

bool PeerSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The hint shows only while the field has no focus; every focus change selects all.
        field_->setPlaceholderText(event->type() == QEvent::FocusIn ? QString() : trText(context_, "Search ID"));
        // Queued because the filter runs before the field handles the event, and a mouse click
        // that gives focus also places the cursor; a direct call would have its selection undone.
        QMetaObject::invokeMethod(field_, &QLineEdit::selectAll, Qt::QueuedConnection);
    }
    // False lets the field go on to handle its own focus event.
    return false;
}

void PeerSearchBar::expand() {
    expanded_ = true;
    collapsed_->hide();
    bar_->show();
    // Comes after show(), since a hidden field cannot take the focus at once.
    field_->setFocus();
}

void PeerSearchBar::collapse() {
    field_->clear();
    // Clearing a field that is already empty emits no textChanged, so the shared text is reset
    // here as well.
    peerViewValues(context_).peerSearchText.set("");
    expanded_ = false;
    bar_->hide();
    collapsed_->show();
}

// A valid order returns early and causes no write. Otherwise the shared value is corrected at
// once, and the stored option follows through the spawned task.
void repairPeerSort(EngineContext& context) {
    auto& values = peerViewValues(context);
    if (isPeerSortType(values.peerSort.get())) return;
    values.peerSort.set(kPeerSortTypes[0]);
    ui_engine::spawn(peerTabCore(context).setLocalUiOption("peer-sorting", kPeerSortTypes[0]));
}

namespace {
PeerIcon lookIcon(PeerUiType look) {
    switch (look) {
        case PeerUiType::grid: return PeerIcon::grid;
        case PeerUiType::tile: return PeerIcon::tile;
        case PeerUiType::list: return PeerIcon::list;
    }
    // Reached only by a value outside the three enumerators, such as a number cast to the type.
    return PeerIcon::grid;
}
}  // namespace

PeerViewDropdown::PeerViewDropdown(EngineContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto& values = peerViewValues(context);
    // Carries the pointer position from the press to the release; it is shared because both
    // callbacks outlive this constructor.
    auto at = std::make_shared<QPoint>();
    button_ = new HoverAction(lookIcon(values.peerCardUiType.get()), trText(context, "Change view"),
                              [this, at] { openMenu(*at); }, this);
    button_->setObjectName("peerViewDropdown");
    button_->onTapDown = [at](QPoint global) { *at = global; };
    layout->addWidget(button_);
    // The button shows the current look, so it follows changes made anywhere, not just through
    // this menu.
    listener_ = values.peerCardUiType.subscribe([this] { button_->setIcon(lookIcon(peerViewValues(context_).peerCardUiType.get())); });
}

PeerViewDropdown::~PeerViewDropdown() = default;

void PeerViewDropdown::openMenu(QPoint global) {
    auto& values = peerViewValues(context_);
    bool fixed = [&] {
        // A missing answer counts as not fixed, which leaves the rows enabled.
        auto r = peerTabCore(context_).mainIsOptionFixed("peer-card-ui-type");
        return r && *r;
    }();
    MenuEntries entries{headerEntry(trText(context_, "Change view"))};
    const std::array<std::pair<PeerUiType, const char*>, 3> looks{
        {{PeerUiType::grid, "Big tiles"}, {PeerUiType::tile, "Small tiles"}, {PeerUiType::list, "List"}}};
    EngineContext* ctx = &context_;
    for (auto [look, name] : looks) {
        // A plain copy, because lambdas cannot capture a structured binding before C++20.
        auto l = look;
        auto entry = std::make_shared<MenuEntryButton>(
            radioRow(lookIcon(look), QString(), trText(context_, name), [&values, l] { return values.peerCardUiType.get() == l; },
                     nullptr, &values.peerCardUiType),
            [ctx, l] {
                peerViewValues(*ctx).peerCardUiType.set(l);
                // The enumerator's number is what gets stored, so reordering PeerUiType would
                // change the meaning of saved settings.
                ui_engine::spawn(peerTabCore(*ctx).setLocalUiOption("peer-card-ui-type", std::to_string(static_cast<int>(l))));
            },
            kDropdownRowPadding, /*dismissOnClicked=*/true);
        // A fixed option still shows its rows and the current mark, but they cannot be chosen.
        if (fixed) entry->enabled = observableBool(false);
        entries.push_back(entry);
    }
    openEntries(context_, this, entries, global);
}

PeerSortDropdown::PeerSortDropdown(EngineContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    // Runs before a menu can open, so the stored order matches one of the rows and that row is
    // marked.
    repairPeerSort(context);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto at = std::make_shared<QPoint>();
    auto* button = new HoverAction(PeerIcon::sort, trText(context, "Sort by"), [this, at] { openMenu(*at); }, this);
    button->setObjectName("peerSortDropdown");
    button->onTapDown = [at](QPoint global) { *at = global; };
    layout->addWidget(button);
}

void PeerSortDropdown::openMenu(QPoint global) {
    auto& values = peerViewValues(context_);
    MenuEntries entries{headerEntry(trText(context_, "Sort by"))};
    EngineContext* ctx = &context_;
    for (const auto& name : kPeerSortTypes) {
        std::string n = name;
        // These rows do not dismiss the menu, so the marks have to move while it is open; the
        // subscription to `peerSort` does that. The action captures the context rather than
        // `this`, so it does not need the drop-down widget.
        entries.push_back(std::make_shared<MenuEntryButton>(
            radioRow(std::nullopt, trText(context_, n.c_str()), QString(), [&values, n] { return values.peerSort.get() == n; },
                     &values.peerSort, nullptr),
            [ctx, n] {
                peerViewValues(*ctx).peerSort.set(n);
                ui_engine::spawn(peerTabCore(*ctx).setLocalUiOption("peer-sorting", n));
            },
            kDropdownRowPadding, /*dismissOnClicked=*/false));
    }
    openEntries(context_, this, entries, global);
}

namespace {
class PaletteWatch final : public QObject {
public:
    // As a child of the watched widget, the filter is deleted with it and needs no owner
    // elsewhere.
    PaletteWatch(QWidget* widget, std::function<void()> paint) : QObject(widget), paint_(std::move(paint)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends this event once the new palette is in place, so `paint_` reads the new colours.
        // It must not change the widget's palette itself, or it would be called again from within.
        if (watched == parent() && event->type() == QEvent::PaletteChange) paint_();
        return false;
    }

private:
    std::function<void()> paint_;
};
}  // namespace

void tintWithTheme(QWidget* widget, std::function<void()> paint) {
    // Has to run before the callback is moved into the watcher, which leaves the local one
    // unusable.
    paint();
    new PaletteWatch(widget, std::move(paint));
}

}  // namespace app
