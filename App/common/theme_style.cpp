#include "common/theme_style.h"

#include <algorithm>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QIconEngine>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QWheelEvent>
#include <QWidget>

#include "common/theme.h"

namespace app {
namespace {

const MyTheme::ThemeData& themeOf(const QWidget* widget) { return MyTheme::data(MyTheme::modeOf(widget)); }

void fillRounded(QPainter* painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& border = {},
                 qreal borderWidth = 1) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal inset = border.isValid() ? borderWidth / 2 : 0;
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter->fillPath(path, fill);
    if (border.isValid()) painter->strokePath(path, QPen(border, borderWidth));
    painter->restore();
}

enum class ButtonKind { raised, outlined, flat };

ButtonKind buttonKind(const QStyleOptionButton& button, const QWidget* widget) {
    if (button.features & QStyleOptionButton::Flat) return ButtonKind::flat;
    if ((button.features & QStyleOptionButton::DefaultButton) || (widget && widget->property("raised").toBool()))
        return ButtonKind::raised;
    return ButtonKind::outlined;
}

// Where the slider of a scroll bar lies: no arrow buttons, the whole bar is its groove.
QRect sliderRect(const QStyleOptionSlider& bar, int minimumLength) {
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const QRect groove = bar.rect;
    const int length = horizontal ? groove.width() : groove.height();
    const qint64 range = static_cast<qint64>(bar.maximum) - bar.minimum;
    int sliderLength = length;
    if (range > 0) {
        const qint64 page = std::max(bar.pageStep, 1);
        sliderLength = static_cast<int>(static_cast<qint64>(length) * page / (range + page));
        sliderLength = std::clamp(sliderLength, std::min(minimumLength, length), length);
    }
    const int at = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - sliderLength,
                                                   bar.upsideDown);
    return horizontal ? QRect(groove.x() + at, groove.y(), sliderLength, groove.height())
                      : QRect(groove.x(), groove.y() + at, groove.width(), sliderLength);
}

constexpr const char* kToolTipDelayProperty = "kestrovaToolTipDelayMs";

// The controls whose value a wheel notch changes.
QWidget* valueControl(QObject* object) {
    if (auto* combo = qobject_cast<QComboBox*>(object)) return combo;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(object)) return spin;
    // A scroll bar is what the wheel is for.
    if (auto* slider = qobject_cast<QAbstractSlider*>(object); slider && !qobject_cast<QScrollBar*>(object)) return slider;
    return nullptr;
}

class WheelGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            // Qt hands a wheel-focus control the focus before it hands it the
            // wheel; a click or Tab still gives it the focus.
            if (QWidget* control = valueControl(watched); control && control->focusPolicy() == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel) return false;
        QWidget* control = valueControl(watched);
        if (!control || control->hasFocus()) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->spontaneous()) {
            // Ignored and filtered: Qt offers it to the parents in turn.
            wheel->ignore();
            return true;
        }
        // Qt does not pass a sent wheel event on; the parents get it here.
        QPointF at = wheel->position();
        for (QWidget* from = control; !from->isWindow() && from->parentWidget(); from = from->parentWidget()) {
            QWidget* parent = from->parentWidget();
            at = from->mapToParent(at);
            QWheelEvent copy(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                             wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
            QCoreApplication::sendEvent(parent, &copy);
            if (copy.isAccepted()) break;
        }
        wheel->accept();
        return true;
    }
};

// Draws its picture anew for every request, in the colour of that moment.
class ThemedSvgEngine final : public QIconEngine {
public:
    explicit ThemedSvgEngine(QString asset) : asset_(std::move(asset)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, picture);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        QPixmap out(size);
        out.fill(Qt::transparent);
        QSvgRenderer svg(asset_);
        if (!svg.isValid() || size.isEmpty()) return out;
        QPainter painter(&out);
        svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const QPalette themed = MyTheme::palette(MyTheme::modeOf(nullptr));
        painter.fillRect(out.rect(), themed.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                                  QPalette::WindowText));
        return out;
    }
    QIconEngine* clone() const override { return new ThemedSvgEngine(asset_); }

private:
    QString asset_;
};

}  // namespace

QIcon themedSvgIcon(const QString& asset) { return QIcon(new ThemedSvgEngine(asset)); }

void setToolTipDelay(QWidget* control, std::chrono::milliseconds delay) {
    if (control) control->setProperty(kToolTipDelayProperty, static_cast<int>(delay.count()));
}

std::chrono::milliseconds toolTipDelayFor(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const QVariant own = w->property(kToolTipDelayProperty); own.isValid())
            return std::chrono::milliseconds(own.toInt());
        // The first tooltip up the chain is the one that shows.
        if (!w->toolTip().isEmpty() || w->isWindow()) break;
    }
    return std::chrono::milliseconds(MyTheme::lightData().tooltipDelayMs);
}

void installWheelGuard() {
    // Found by name: the guard has no meta-object of its own to be found by type.
    constexpr const char* kName = "kestrovaWheelGuard";
    if (!qApp || qApp->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly)) return;
    auto* guard = new WheelGuard(qApp);
    guard->setObjectName(kName);
    qApp->installEventFilter(guard);
}

ThemeStyle::ThemeStyle(const QString& baseStyle) : QProxyStyle(baseStyle) {}

int ThemeStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const {
    // Both themes wait as long before a tooltip shows; a control may give its own wait.
    if (hint == SH_ToolTip_WakeUpDelay) return static_cast<int>(toolTipDelayFor(widget).count());
    if (hint == SH_ScrollBar_Transient) return 0;
    return QProxyStyle::styleHint(hint, option, widget, data);
}

int ThemeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    const auto& d = themeOf(widget);
    if (metric == PM_ScrollBarExtent) return d.scrollbarThickness + d.scrollbarEdge;
    if (metric == PM_ScrollBarSliderMin) return 20;
    // Room for the box's corners of radius 5: a smaller box would read as a radio button.
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) return 18;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect ThemeStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                 const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect slider = sliderRect(*bar, pixelMetric(PM_ScrollBarSliderMin, option, widget));
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect& all = bar->rect;
    switch (sub) {
        case SC_ScrollBarGroove: return all;
        case SC_ScrollBarSlider: return slider;
        case SC_ScrollBarSubPage:
            return horizontal ? QRect(all.left(), all.top(), slider.left() - all.left(), all.height())
                              : QRect(all.left(), all.top(), all.width(), slider.top() - all.top());
        case SC_ScrollBarAddPage:
            return horizontal ? QRect(slider.right() + 1, all.top(), all.right() - slider.right(), all.height())
                              : QRect(all.left(), slider.bottom() + 1, all.width(), all.bottom() - slider.bottom());
        default: return {};  // no arrow buttons
    }
}

void ThemeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) return QProxyStyle::drawComplexControl(control, option, painter, widget);
    const auto& d = themeOf(widget);
    // The groove is the page showing through; the thumb keeps off the outer edge.
    QRect thumb = subControlRect(control, option, SC_ScrollBarSlider, widget);
    if (bar->orientation == Qt::Horizontal) {
        thumb.setHeight(d.scrollbarThickness);
    } else {
        thumb.setWidth(d.scrollbarThickness);
    }
    const bool onThumb = bar->activeSubControls & SC_ScrollBarSlider;
    QColor colour = d.thumbIdle;
    if (onThumb && (bar->state & State_Sunken)) {
        colour = d.thumbDragged;
    } else if (onThumb && (bar->state & State_MouseOver)) {
        colour = d.thumbHovered;
    }
    fillRounded(painter, thumb, 3, colour);
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    const auto& d = themeOf(widget);
    if (element == PE_PanelLineEdit) {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // A frameless field (inside a spin box or a combo box) is the host's to draw.
        if (!frame || frame->lineWidth <= 0) return QProxyStyle::drawPrimitive(element, option, painter, widget);
        const QColor border = (option->state & State_HasFocus) ? d.secondary : d.color.border2;
        fillRounded(painter, option->rect, d.fieldRadius, d.fieldFill, border);
        return;
    }
    if (element == PE_FrameLineEdit) return;  // drawn with the panel
    if (element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) {
        // Drawn in the theme's own colours: the base style's outline is a
        // shade of the page, which all but vanishes on the dark one.
        const bool on = option->state & (State_On | State_NoChange);
        const bool enabled = option->state & State_Enabled;
        // A locked box greys in either theme: a faded accent still reads as
        // the accent on the dark page.
        const QColor accent = enabled ? d.secondary : d.disabled;
        const QColor frame = enabled ? d.color.border2 : d.disabled;
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (element == PE_IndicatorRadioButton) {
            painter->setPen(QPen(on ? accent : frame, 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
            if (on) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(accent);
                painter->drawEllipse(box.center(), box.width() / 4, box.height() / 4);
            }
        } else if (on) {
            fillRounded(painter, box, d.checkBoxRadius, accent);
            painter->setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (option->state & State_NoChange) {
                painter->drawLine(QPointF(box.left() + 3, box.center().y()), QPointF(box.right() - 3, box.center().y()));
            } else {
                painter->drawPolyline(QPolygonF({QPointF(box.left() + 3, box.center().y()),
                                                 QPointF(box.center().x() - 1, box.bottom() - 3.5),
                                                 QPointF(box.right() - 3, box.top() + 3.5)}));
            }
        } else {
            fillRounded(painter, box, d.checkBoxRadius, Qt::transparent, frame, 1.5);
        }
        painter->restore();
        return;
    }
    if (element == PE_PanelTipLabel) {
        // A tip is an opaque window of its own (nothing composites it): a
        // translucent or rounded panel would blend with, and leave corners of,
        // whatever its window held before (white, or black), so it fills the
        // whole window, and the text has the contrast it was chosen for.
        if (widget && widget->testAttribute(Qt::WA_TranslucentBackground)) {
            fillRounded(painter, option->rect, 4, MyTheme::kTooltipBackground);
        } else {
            painter->fillRect(option->rect, MyTheme::kTooltipBackground);
        }
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ThemeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button || (element != CE_PushButtonBevel && element != CE_PushButtonLabel))
        return QProxyStyle::drawControl(element, option, painter, widget);
    const auto& d = themeOf(widget);
    const ButtonKind kind = buttonKind(*button, widget);
    const bool enabled = option->state & State_Enabled;
    const bool hovered = enabled && (option->state & State_MouseOver);
    if (element == CE_PushButtonBevel) {
        switch (kind) {
            case ButtonKind::raised: {
                QColor fill = enabled ? d.raisedBackground : d.raisedDisabledBackground;
                if (!fill.isValid()) fill = d.hover;
                if (hovered) fill = fill.lighter(110);
                fillRounded(painter, option->rect, d.buttonRadius, fill);
                break;
            }
            case ButtonKind::outlined:
                fillRounded(painter, option->rect, d.buttonRadius, hovered ? d.hover : d.outlinedBackground, d.outlinedBorder,
                            0.5);
                break;
            case ButtonKind::flat:
                // A text button: the page shows through it; hover marks it.
                if (hovered) fillRounded(painter, option->rect, 18, d.hover);
                break;
        }
        return;
    }
    QStyleOptionButton label(*button);
    QColor text;
    switch (kind) {
        case ButtonKind::raised: text = enabled ? d.raisedText : d.raisedDisabledText; break;
        case ButtonKind::outlined: text = enabled ? d.outlinedText : d.outlinedDisabledText; break;
        case ButtonKind::flat: text = enabled ? d.textButtonText : d.textButtonDisabledText; break;
    }
    // Where the theme gives no colour, the style's own (its disabled text too).
    if (text.isValid()) label.palette.setColor(QPalette::ButtonText, text);
    QProxyStyle::drawControl(element, &label, painter, widget);
}

void ThemeStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // The thumbs and buttons change with the pointer over them.
    if (qobject_cast<QScrollBar*>(widget) || qobject_cast<QPushButton*>(widget)) widget->setAttribute(Qt::WA_Hover);
    // The wheel gives a value control no focus (see installWheelGuard).
    if (QWidget* control = valueControl(widget); control && control->focusPolicy() == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
    // The text keeps clear of a field's rounded corners, unless the field says otherwise.
    if (auto* field = qobject_cast<QLineEdit*>(widget); field && field->hasFrame() && field->textMargins().isNull())
        field->setTextMargins(4, 0, 4, 0);
}

}  // namespace app
