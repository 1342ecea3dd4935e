#include "desktop/widgets/shared_controls.h"

#include <algorithm>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

#include "common/builders.h"
#include "common/common.h"
#include "common/plain_text.h"
#include "common/theme.h"

namespace app {

std::string enumText(SystemWindowTheme value) {
    return value == SystemWindowTheme::light ? "SystemWindowTheme.light" : "SystemWindowTheme.dark";
}

std::string enumText(http_service::HttpMethod value) {
    return "HttpMethod." + std::string(http_service::wireName(value));
}

// ---- MenuButton ----

MenuButton::MenuButton(std::function<void()> onPressed, QColor color, QColor hoverColor, QWidget* child,
                       QString tooltip, QMargins padding, QWidget* parent)
    : QWidget(parent), onPressed_(std::move(onPressed)), color_(color), hoverColor_(hoverColor), tooltip_(std::move(tooltip)) {
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding);
    if (child) layout->addWidget(child, 0, Qt::AlignCenter);
    tooltipTimer_ = new QTimer(this);
    tooltipTimer_->setSingleShot(true);
    tooltipTimer_->setInterval(kTooltipDelayMs);
    connect(tooltipTimer_, &QTimer::timeout, this, [this] {
        if (hovered_ && !tooltip_.isEmpty()) QToolTip::showText(mapToGlobal(rect().bottomLeft()), common::plainToolTip(tooltip_), this);
    });
}

void MenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, background());
}

void MenuButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    tooltipTimer_->start();
    update();
}

void MenuButton::leaveEvent(QEvent*) {
    hovered_ = false;
    tooltipTimer_->stop();
    QToolTip::hideText();
    update();
}

void MenuButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onPressed_) onPressed_();
}

// ---- the session toolbar's MenuButton ----

namespace remote_toolbar {

MenuButton::MenuButton(std::function<void()> onPressed, QWidget* trailingIcon, QWidget* child,
                       std::function<void()> menuDismiss, QWidget* parent)
    : QWidget(parent), onPressed_(std::move(onPressed)), menuDismiss_(std::move(menuDismiss)) {
    setAttribute(Qt::WA_Hover);
    setEnabled(static_cast<bool>(onPressed_));
    setMinimumHeight(32);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    if (child) row->addWidget(child, 1);
    if (trailingIcon) row->addWidget(trailingIcon);
}

bool MenuButton::press() {
    if (!onPressed_) return false;
    if (menuDismiss_) menuDismiss_();
    onPressed_();
    return true;
}

void MenuButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) press();
}

void MenuButton::paintEvent(QPaintEvent*) {
    if (hovered_ && isEnabled()) QPainter(this).fillRect(rect(), MyTheme::data(MyTheme::modeOf(this)).hover);
}

void MenuButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void MenuButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

}  // namespace remote_toolbar

// ---- FixedWidthButton ----

FixedWidthButton::FixedWidthButton(EngineContext& context, std::function<void()> onTap, const std::string& text,
                                   QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), text_(QString::fromStdString(common::translate(context, text))) {
    setAttribute(Qt::WA_Hover);
    setFixedWidth(kWidth);
    setMinimumHeight(20 + 16 + 4);
    setCursor(Qt::PointingHandCursor);
    fitText();
}

void FixedWidthButton::fitText() {
    // 150 less the padding of 8 and the text's margin of 12 on each side.
    const int room = kWidth - 2 * 8 - 2 * 12;
    fontSize_ = 20;
    while (fontSize_ > 12) {
        QFont f = font();
        f.setPixelSize(fontSize_);
        if (QFontMetrics(f).horizontalAdvance(text_) <= room) break;
        --fontSize_;
    }
}

QColor FixedWidthButton::borderColor() const {
    if (pressed_) return QColor::fromRgba(0xFF0071FF);
    if (hovered_) return QColor::fromRgba(0xFF999999);
    return Qt::white;
}

QColor FixedWidthButton::background() const { return pressed_ ? QColor::fromRgba(0xFF0071FF) : QColor(Qt::transparent); }

void FixedWidthButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, background());
    p.setPen(QPen(borderColor(), 1));
    p.drawPath(path);
    QFont f = font();
    f.setPixelSize(fontSize_);
    p.setFont(f);
    p.setPen(Qt::white);
    QRect textBox = rect().adjusted(8 + 12, 8, -8 - 12, -8);
    p.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetrics(f).elidedText(text_, Qt::ElideNone, textBox.width()));
}

void FixedWidthButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void FixedWidthButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void FixedWidthButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    update();
}

void FixedWidthButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) return;
    pressed_ = false;
    update();
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// ---- DraggableDivider ----

DraggableDivider::DraggableDivider(std::function<void(double)> onPointerMove, QMargins padding, QWidget* parent)
    : QWidget(parent), onMove_(std::move(onPointerMove)), padding_(padding) {
    setFixedWidth(1 + padding.left() + padding.right());
    setCursor(Qt::SizeHorCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void DraggableDivider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect().marginsRemoved(padding_), lineColor());
}

void DraggableDivider::mousePressEvent(QMouseEvent* event) { last_ = event->globalPosition(); }

void DraggableDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!last_) return;
    // Screen positions: the divider itself moves when the columns follow it.
    const double dx = event->globalPosition().x() - last_->x();
    last_ = event->globalPosition();
    if (dx != 0 && onMove_) onMove_(dx);
}

void DraggableDivider::mouseReleaseEvent(QMouseEvent*) { last_.reset(); }

// ---- AnimatedRotationWidget ----

AnimatedRotationWidget::AnimatedRotationWidget(std::function<void()> onPressed, std::function<void(bool)> onHover,
                                               QWidget* child, QWidget* parent)
    : QWidget(parent), onPressed_(std::move(onPressed)), onHover_(std::move(onHover)), child_(child) {
    setAttribute(Qt::WA_Hover);
    if (child) {
        // The child is painted turned, so it is drawn by hand rather than shown.
        child->setParent(this);
        child->hide();
        setMinimumSize(child->sizeHint());
    }
    spin_ = new QVariantAnimation(this);
    spin_->setDuration(200);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shown_ = v.toDouble();
        update();
    });
}

void AnimatedRotationWidget::tap() {
    turns_ += 1;
    spin_->stop();
    spin_->setStartValue(shown_);
    spin_->setEndValue(turns_);
    spin_->start();
    if (onPressed_) onPressed_();
}

void AnimatedRotationWidget::paintEvent(QPaintEvent*) {
    if (!child_) return;
    // The child alone, without the window background that grab() lays under
    // it: the page behind the control shows through.
    const qreal dpr = devicePixelRatioF();
    QPixmap picture(child_->size() * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    child_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(shown_ * 360.0);
    QSizeF s = picture.deviceIndependentSize();
    p.drawPixmap(QPointF(-s.width() / 2, -s.height() / 2), picture);
}

void AnimatedRotationWidget::enterEvent(QEnterEvent*) {
    if (onHover_) onHover_(true);
}

void AnimatedRotationWidget::leaveEvent(QEvent*) {
    if (onHover_) onHover_(false);
}

void AnimatedRotationWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

// ---- LogoView ----

LogoView::LogoView(QWidget* parent, CanLoad canLoad, QString assetRoot)
    : QWidget(parent), canLoad_(std::move(canLoad)), root_(std::move(assetRoot)) {
    if (!canLoad_) {
        canLoad_ = [root = root_](const std::string& asset) {
            return QImageReader(root + QString::fromStdString(asset)).canRead();
        };
    }
    refresh();
}

void LogoView::refresh() {
    const bool dark = MyTheme::modeOf(this) == ThemeMode::dark;
    auto it = found_.find(dark);
    if (it == found_.end()) {
        ++lookups_;
        it = found_.emplace(dark, common::resolveLogoAsset(dark, canLoad_)).first;
    }
    if (it->second != shown_) {
        shown_ = it->second;
        pixmap_ = shown_ ? QPixmap(root_ + QString::fromStdString(*shown_)) : QPixmap();
        updateGeometry();
    }
    // No logo takes no space.
    setVisible(shown_.has_value());
    update();
}

QSize LogoView::sizeHint() const {
    if (!shown_) return {0, 0};
    if (pixmap_.isNull()) return {300 + 24, 60 + 12};
    QSize fit = pixmap_.size().scaled(300, 60, Qt::KeepAspectRatio);
    return {fit.width() + 24, fit.height() + 12};
}

void LogoView::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull()) return;  // an undecodable asset shows an empty box
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A narrow pane (the home page's) gets the logo scaled down, not cut.
    QSize fit = pixmap_.size().scaled(std::clamp(width(), 1, 300), 60, Qt::KeepAspectRatio);
    p.drawPixmap(QRect(QPoint((width() - fit.width()) / 2, 12), fit), pixmap_);
}

void LogoView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();
}

// ---- ListSearchActionListener ----

ListSearchActionListener::ListSearchActionListener(QWidget* focusNode, TimeoutStringBuffer& buffer, Callback onNext,
                                                   Callback onSearch)
    : QObject(focusNode), buffer_(buffer), onNext_(std::move(onNext)), onSearch_(std::move(onSearch)) {
    focusNode->installEventFilter(this);
    if (focusNode->focusPolicy() == Qt::NoFocus) focusNode->setFocusPolicy(Qt::StrongFocus);
    focusNode->setFocus();
}

void ListSearchActionListener::onKeyText(const QString& text) {
    if (text.isEmpty()) return;
    if (text.size() == 1) {
        const char16_t c = text.at(0).unicode();
        if (c <= 31 || (c >= 127 && c <= 159)) return;
    }
    const auto action = buffer_.input(text.toStdString());
    const auto& callback = action == ListSearchAction::next ? onNext_ : onSearch_;
    if (callback) callback(buffer_.buffer());
}

bool ListSearchActionListener::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::KeyPress) onKeyText(static_cast<QKeyEvent*>(event)->text());
    return false;
}

}  // namespace app
