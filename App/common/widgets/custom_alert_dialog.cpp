#include "common/widgets/custom_alert_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/plain_text.h"
#include "common/theme.h"

namespace app {
namespace {

// Scrolls only when the room runs out: its preferred size is its content's
// (at most the content width limit), so a dialog is as large as it needs.
class FittingScrollArea final : public QScrollArea {
public:
    explicit FittingScrollArea(int maxWidth, QWidget* parent) : QScrollArea(parent), max_width_(maxWidth) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    QSize sizeHint() const override {
        if (!widget()) return QScrollArea::sizeHint();
        QSize s = widget()->sizeHint().expandedTo(widget()->minimumSizeHint()).expandedTo(widget()->minimumSize());
        int width = std::min(s.width(), max_width_);
        // Wrapped text is as tall as it is at the width it gets, not at its own.
        int height = widget()->hasHeightForWidth() ? widget()->heightForWidth(width) : s.height();
        return QSize(width, height) + QSize(2 * frameWidth(), 2 * frameWidth());
    }
    QSize minimumSizeHint() const override {
        if (!widget()) return QScrollArea::minimumSizeHint();
        int width = std::min(std::max(widget()->minimumSizeHint().width(), widget()->minimumWidth()), max_width_);
        return QSize(width, std::min(sizeHint().height(), 120));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The content grew or shrank (an error line, a warning): so does the dialog.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int max_width_;
};

}  // namespace

CustomAlertDialog::CustomAlertDialog(Options options, QWidget* parent)
    : QDialog(parent), on_submit_(std::move(options.onSubmit)), on_cancel_(std::move(options.onCancel)) {
    setObjectName("customAlertDialog");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Each part sits in the theme's padding: the title's, the content's
    // (less at the bottom when actions follow) and the actions'.
    auto padded = [&](const QMargins& padding) {
        auto* box = new QVBoxLayout();
        box->setContentsMargins(padding);
        box->setSpacing(0);
        layout->addLayout(box);
        return box;
    };
    if (options.titleWidget) {
        options.titleWidget->setParent(this);
        padded(MyTheme::dialogTitlePadding())->addWidget(options.titleWidget);
    } else if (!options.title.isEmpty()) {
        auto* title = common::plainLabel(options.title, this);
        title->setObjectName("dialogTitle");
        QFont font = title->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.2);
        title->setFont(font);
        padded(MyTheme::dialogTitlePadding())->addWidget(title);
    }
    auto* scroll = new FittingScrollArea(options.maxContentWidth, this);
    scroll->setObjectName("dialogContent");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumWidth(options.maxContentWidth);
    if (options.content) scroll->setWidget(options.content);
    const bool hasActions = !options.actions.empty();
    padded(MyTheme::dialogContentPadding(hasActions))->addWidget(scroll);
    if (!hasActions) return;
    auto* actions = new QHBoxLayout();
    const QMargins actionsPadding = MyTheme::dialogActionsPadding();
    actions->setContentsMargins(actionsPadding);
    // Every button but the first keeps its padding from the one before it.
    actions->setSpacing(MyTheme::dialogButtonPadding().left());
    actions->addStretch();
    for (QWidget* action : options.actions) {
        action->setParent(this);
        actions->addWidget(action);
    }
    layout->addLayout(actions);
}

CustomAlertDialog::~CustomAlertDialog() {
    if (filtering_) qApp->removeEventFilter(this);
}

void CustomAlertDialog::showEvent(QShowEvent* event) {
    // Laid over a page, the dialog has the theme's colours, not the page's
    // (a session page is dark whatever the theme).
    if (!isWindow()) MyTheme::adoptTheme(this);
    QDialog::showEvent(event);
    // Each showing starts afresh: Enter submits again until Tab is pressed.
    tab_pressed_ = false;
    // Key events go to the focused control first; watching the application
    // lets the dialog take Tab, Enter and Esc before any control does.
    if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
    activateWindow();
    // A control inside that asked for the focus keeps it.
    QWidget* focused = window()->focusWidget();
    if (!focused || !isAncestorOf(focused)) setFocus();
}

void CustomAlertDialog::hideEvent(QHideEvent* event) {
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
    QDialog::hideEvent(event);
}

void CustomAlertDialog::reject() {
    // Closing goes through onCancel; without one Esc does nothing.
    if (on_cancel_) on_cancel_();
}

void CustomAlertDialog::focusNextInside() {
    if (isWindow()) {
        focusNextChild();
        return;
    }
    // Embedded over a page, the focus goes round the dialog's own controls
    // and never down to the page under the mask.
    QWidget* start = window()->focusWidget();
    if (!start || !isAncestorOf(start)) start = this;
    QWidget* w = start->nextInFocusChain();
    while (w != start) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
        w = w->nextInFocusChain();
    }
}

void CustomAlertDialog::paintEvent(QPaintEvent*) {
    // The dialog draws its own background in the theme's dialog colour: no
    // part of it is left to the window system or a compositor.
    const auto& theme = MyTheme::data(MyTheme::modeOf(this));
    QPainter painter(this);
    if (isWindow()) {
        painter.fillRect(rect(), theme.dialogBackground);
        return;
    }
    // Embedded in an overlay: a rounded card over the mask.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.dialogBorder, 1));
    painter.setBrush(theme.dialogBackground);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.dialogRadius, theme.dialogRadius);
}

bool CustomAlertDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget))) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyRelease) {
        // Keys act on key-down; the key-up of one the dialog took is taken too.
        switch (key->key()) {
            case Qt::Key_Escape: return true;
            case Qt::Key_Return:
            case Qt::Key_Enter: return on_submit_ && !tab_pressed_;
            default: return false;
        }
    }
    return handleKey(key);
}

bool CustomAlertDialog::handleKey(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            if (on_cancel_) on_cancel_();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (on_submit_ && !tab_pressed_) {
                on_submit_();
                return true;
            }
            return false;
        case Qt::Key_Tab:
            tab_pressed_ = true;
            focusNextInside();
            return true;
        default:
            return false;
    }
}

}  // namespace app
