#include "desktop/widgets/material_mod_popup_menu.h"

#include <algorithm>

#include <QCloseEvent>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "common/engine_context.h"
#include "common/theme.h"

namespace app {

std::string enumText(PopupMenuPosition value) {
    switch (value) {
        case PopupMenuPosition::over: return "PopupMenuPosition.over";
        case PopupMenuPosition::under: return "PopupMenuPosition.under";
        case PopupMenuPosition::overSide: return "PopupMenuPosition.overSide";
        case PopupMenuPosition::underSide: return "PopupMenuPosition.underSide";
    }
    return {};
}

RelativeRect RelativeRect::fromRect(const QRectF& anchor, const QSizeF& overlay) {
    return {anchor.left(), anchor.top(), overlay.width() - anchor.right(), overlay.height() - anchor.bottom()};
}

RelativeRect RelativeRect::fromGlobalPoint(const QWidget* window, QPoint global) {
    const QPointF at = window ? QPointF(window->mapFromGlobal(global)) : QPointF(global);
    const QSizeF size = window ? QSizeF(window->size()) : QSizeF();
    return fromRect(QRectF(at, QSizeF(0, 0)), size);
}

QPointF popupMenuPlacement(const QSizeF& menu, const QSizeF& overlay, const RelativeRect& position,
                           Qt::LayoutDirection direction, const QMarginsF& padding,
                           const std::optional<QRectF>& submenuAnchor) {
    const double w = menu.width();
    const double h = menu.height();
    double y = position.top;
    double x = direction == Qt::LeftToRight ? position.left : overlay.width() - position.right - w;
    // A desktop has no display features to avoid: the screen is the whole overlay.
    const QRectF screen(QPointF(0, 0), overlay);
    if (submenuAnchor && x + w > screen.right() - padding.right()) x = submenuAnchor->left() - w;
    if (x < screen.left() + padding.left()) {
        x = screen.left() + padding.left();
    } else if (x + w > screen.right() - padding.right()) {
        x = screen.right() - w - padding.right();
    }
    if (y < screen.top() + padding.top()) {
        y = screen.top() + padding.top();
    } else if (y + h > screen.bottom() - padding.bottom()) {
        y = screen.bottom() - h - padding.bottom();
    }
    return {x, y};
}

QPointF popupMenuAnchorOffset(PopupMenuPosition position, const QSizeF& button, const QPointF& offset) {
    QPointF at;
    switch (position) {
        case PopupMenuPosition::over: at = {0, 0}; break;
        case PopupMenuPosition::under: at = {0, button.height()}; break;
        case PopupMenuPosition::overSide: at = {button.width(), 0}; break;
        case PopupMenuPosition::underSide: at = {button.width(), button.height()}; break;
    }
    return at + offset;
}

void themeLikeWindow(QWidget* popup, const QWidget* window) {
    MyTheme::apply(popup, MyTheme::modeOf(window));
    // The menu paints its own rounded surface, and its entries colour their
    // labels themselves, which a style sheet would undo.
    popup->setStyleSheet(QString());
    popup->setAutoFillBackground(false);
}

void roundPopupCorners(QWidget* popup, int radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(popup->rect()), radius, radius);
    popup->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// ---- navigator ----

PopupMenuNavigator& PopupMenuNavigator::of(EngineContext& context) {
    auto found = context.registry().find<PopupMenuNavigator>();
    if (!found) {
        found = std::make_shared<PopupMenuNavigator>();
        context.registry().put(found, {}, true);
    }
    return *found;
}

bool PopupMenuNavigator::canPop() const { return top() != nullptr; }

PopupMenuRoute* PopupMenuNavigator::top() const {
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        if (*it) return it->data();
    }
    return nullptr;
}

std::size_t PopupMenuNavigator::depth() const {
    return static_cast<std::size_t>(std::count_if(routes_.begin(), routes_.end(), [](const auto& r) { return !r.isNull(); }));
}

void PopupMenuNavigator::pop(std::optional<std::string> value) {
    if (PopupMenuRoute* route = top()) route->closeWith(std::move(value));
}

void PopupMenuNavigator::push(PopupMenuRoute* route) {
    std::erase_if(routes_, [](const auto& r) { return r.isNull(); });
    routes_.emplace_back(route);
}

void PopupMenuNavigator::forget(PopupMenuRoute* route) {
    std::erase_if(routes_, [route](const auto& r) { return r.isNull() || r.data() == route; });
}

MenuContext MenuContext::of(EngineContext& engine, QWidget* inWindow) {
    return MenuContext{&engine, &PopupMenuNavigator::of(engine), inWindow};
}

// ---- flat button ----

FlatTextButton::FlatTextButton(QWidget* child, std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent), onPressed_(std::move(onPressed)) {
    setAttribute(Qt::WA_Hover);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
}

void FlatTextButton::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    update();
}

bool FlatTextButton::click() {
    if (!onPressed_) return false;
    auto run = onPressed_;
    run();
    return true;
}

void FlatTextButton::mousePressEvent(QMouseEvent* event) {
    if (!onPressed_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    event->accept();
}

void FlatTextButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) {
        event->ignore();
        return;
    }
    pressed_ = false;
    event->accept();
    if (rect().contains(event->position().toPoint())) click();
}

void FlatTextButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void FlatTextButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void FlatTextButton::paintEvent(QPaintEvent*) {
    if (!hovered_ || !onPressed_) return;
    QColor color = hoverColor_.isValid() ? hoverColor_ : MyTheme::data(MyTheme::modeOf(this)).hover;
    QPainter(this).fillRect(rect(), color);
}

// ---- items ----

PopupMenuItem::PopupMenuItem(MenuContext context, QWidget* child, Options options)
    : context_(std::move(context)), options_(std::move(options)) {
    auto* box = new QWidget;
    auto* row = new QVBoxLayout(box);
    row->setContentsMargins(options_.padding.value_or(QMargins(16, 0, 16, 0)));
    row->setSpacing(0);
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (child) row->addWidget(child);
    box->setMinimumHeight(static_cast<int>(options_.height));
    button_ = new FlatTextButton(box, [this] { handleTap(); }, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    setEnabled(options_.enabled);
}

void PopupMenuItem::handleTap() {
    if (options_.onTap) options_.onTap();
    if (context_.navigator && context_.navigator->canPop()) context_.navigator->pop(options_.value);
}

PopupMenuDivider::PopupMenuDivider(double height) : height_(height) {
    setFixedHeight(static_cast<int>(height));
    setMinimumWidth(0);
}

void PopupMenuDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor line = MyTheme::color(this).divider;
    p.fillRect(QRectF(0, height() / 2.0 - 0.5, width(), 1), line);
}

// ---- route ----

PopupMenuRoute::PopupMenuRoute(MenuContext context, PopupMenuItems items, RelativeRect position,
                               ShowMenuOptions options, OnClosed onClosed)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      context_(std::move(context)),
      overlay_(context_.window ? context_.window->window() : nullptr),
      items_(std::move(items)),
      itemSizes_(items_.size()),
      position_(position),
      options_(options),
      onClosed_(std::move(onClosed)) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (overlay_) {
        themeLikeWindow(this, overlay_);
        setLayoutDirection(overlay_->layoutDirection());
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (PopupMenuEntry* item : items_) layout->addWidget(item);
    if (context_.navigator) context_.navigator->push(this);
    relayout();
}

// The navigator's pointer to it clears itself: the window's engine, and the
// navigator with it, may have ended while the pop-up was still open.
PopupMenuRoute::~PopupMenuRoute() = default;

void PopupMenuRoute::relayout() {
    layout()->activate();
    adjustSize();
    roundPopupCorners(this, MyTheme::data(MyTheme::modeOf(this)).menuRadius);
    for (std::size_t i = 0; i < items_.size(); ++i) itemSizes_[i] = items_[i]->size();
    QSizeF overlaySize = overlay_ ? QSizeF(overlay_->size()) : QSizeF(size());
    QPointF at = popupMenuPlacement(QSizeF(size()), overlaySize, position_, layoutDirection(), QMarginsF(),
                                    options_.submenuAnchor);
    QPoint global = overlay_ ? overlay_->mapToGlobal(at.toPoint()) : at.toPoint();
    move(global);
}

QRectF PopupMenuRoute::overlayGeometry() const {
    QPoint topLeft = overlay_ ? overlay_->mapFromGlobal(pos()) : pos();
    return QRectF(topLeft, QSizeF(size()));
}

void PopupMenuRoute::closeWith(std::optional<std::string> value) {
    if (closed_) return;
    closed_ = true;
    if (context_.navigator) context_.navigator->forget(this);
    hide();
    deleteLater();
    if (auto done = std::move(onClosed_)) done(std::move(value));
}

void PopupMenuRoute::closeEvent(QCloseEvent* event) {
    // The pop-up closes itself on a click outside it: a close without a value.
    event->accept();
    closeWith(std::nullopt);
}

void PopupMenuRoute::keyPressEvent(QKeyEvent* event) {
    // Going back closes the menu without a value, as a click outside it does.
    if (event->key() == Qt::Key_Escape) {
        closeWith(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopupMenuRoute::paintEvent(QPaintEvent*) {
    const auto& theme = MyTheme::data(MyTheme::modeOf(overlay_ ? overlay_.data() : this));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.menuRadius, theme.menuRadius);
    p.fillPath(path, options_.color.value_or(theme.menuBackground));
    p.setPen(QPen(theme.menuBorder, 1));
    p.drawPath(path);
}

PopupMenuRoute* showMenu(const MenuContext& context, PopupMenuItems items, RelativeRect position,
                         ShowMenuOptions options, PopupMenuRoute::OnClosed onClosed) {
    if (items.empty()) return nullptr;
    auto* route = new PopupMenuRoute(context, std::move(items), position, options, std::move(onClosed));
    route->show();
    route->relayout();
    return route;
}

// ---- button and sub-menu row ----

PopupMenuButton::PopupMenuButton(MenuContext context, QWidget* child, Options options, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), options_(std::move(options)) {
    setToolTip(QStringLiteral("Show menu"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
}

PopupMenuRoute* PopupMenuButton::showButtonMenu() {
    QWidget* overlay = window();
    QPointF anchor = popupMenuAnchorOffset(options_.position, QSizeF(size()), options_.offset);
    QPointF from = mapTo(overlay, anchor.toPoint());
    QPointF to = mapTo(overlay, rect().bottomRight() + QPoint(1, 1) + anchor.toPoint());
    RelativeRect position = RelativeRect::fromRect(QRectF(from, to), QSizeF(overlay->size()));
    MenuContext menuContext = context_;
    // A button inside a menu opens its sub-menu over the same window as that menu.
    if (auto* route = qobject_cast<PopupMenuRoute*>(overlay); route && route->overlay()) {
        QWidget* parentOverlay = route->overlay();
        QPointF f = parentOverlay->mapFromGlobal(mapToGlobal(anchor.toPoint()));
        QPointF t = parentOverlay->mapFromGlobal(mapToGlobal(rect().bottomRight() + QPoint(1, 1) + anchor.toPoint()));
        position = RelativeRect::fromRect(QRectF(f, t), QSizeF(parentOverlay->size()));
        menuContext.window = parentOverlay;
        overlay = parentOverlay;
    }
    PopupMenuItems items = options_.itemBuilder ? options_.itemBuilder(menuContext) : PopupMenuItems{};
    if (items.empty()) return nullptr;
    QRectF own(overlay->mapFromGlobal(mapToGlobal(QPoint(0, 0))), QSizeF(size()));
    QPointer<PopupMenuButton> self(this);
    return showMenu(menuContext, std::move(items), position, ShowMenuOptions{std::nullopt, 8.0, own},
                    [self](std::optional<std::string> value) {
                        if (!self) return;
                        if (!value) {
                            if (self->options_.onCanceled) self->options_.onCanceled();
                        } else if (self->options_.onSelected) {
                            self->options_.onSelected(value);
                        }
                    });
}

PopupMenuChildrenItem::PopupMenuChildrenItem(MenuContext context, QWidget* child, Options options)
    : context_(std::move(context)), options_(std::move(options)) {
    if (options_.enabled) enabled_ = options_.enabled->get();
    auto* box = new QWidget;
    auto* row = new QVBoxLayout(box);
    row->setContentsMargins(options_.padding.value_or(QMargins()));
    row->setSpacing(0);
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (child) row->addWidget(child);
    box->setFixedHeight(static_cast<int>(options_.height));
    row_ = new FlatTextButton(box, {});
    row_->setFocusPolicy(Qt::NoFocus);
    QPointer<PopupMenuChildrenItem> self(this);
    PopupMenuButton::Options button;
    button.itemBuilder = options_.itemBuilder;
    button.position = PopupMenuPosition::overSide;
    button.enabled = enabled_;
    // A picked value closes this item's menu with it.
    button.onSelected = [self](std::optional<std::string> value) {
        if (self && self->context_.navigator) self->context_.navigator->pop(std::move(value));
    };
    // The sub-menu closed without a value: this item's menu goes too, if it is on top again.
    button.onCanceled = [self] {
        if (!self || !self->context_.navigator) return;
        auto* holder = qobject_cast<PopupMenuRoute*>(self->window());
        if (holder && self->context_.navigator->top() == holder) self->context_.navigator->pop();
    };
    menuButton_ = new PopupMenuButton(context_, row_, std::move(button), this);
    if (enabled_) {
        row_->setOnPressed([self] {
            if (self) self->menuButton_->showButtonMenu();
        });
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(menuButton_);
}

}  // namespace app
