#pragma once

#include <chrono>

#include <QIcon>
#include <QProxyStyle>

namespace app {

// A control's own tooltip delay: how long the pointer rests on it before its
// tooltip shows, in place of the theme's 1.5 s. It holds for the control and
// for the children that have no tooltip of their own (their tooltip event
// reaches the control). The application style answers it to Qt.
void setToolTipDelay(QWidget* control, std::chrono::milliseconds delay);
// The wait before a tooltip shows for the pointer resting on `widget`: the
// delay of the nearest control up its parents that gives one, stopping at the
// first that shows a tooltip of its own; the theme's otherwise.
std::chrono::milliseconds toolTipDelayFor(const QWidget* widget);

// Value controls (drop-downs, spin boxes, sliders) take the mouse wheel only
// while they have the keyboard focus; otherwise the wheel scrolls what holds
// them, so scrolling a page over a drop-down never changes a setting. The
// wheel gives such a control no focus either. One filter on the application
// serves every window; installing it twice installs it once.
void installWheelGuard();

// A one-colour picture from the assets (an SVG drawn in black) as an icon in
// the text colour of the theme in effect when it is drawn, so it reads on the
// light and the dark theme alike, also after a change of theme.
QIcon themedSvgIcon(const QString& asset);

// The component styles of the themes, for every window of the process: text
// fields filled and outlined with radius 8, raised, outlined and flat (text)
// buttons, thin scroll bars off the edge with their thumb darker (lighter)
// as the pointer engages, and tooltips after 1.5 s (or a control's own delay). The colours are read at
// paint time from the theme of the widget's window, so a page built after a
// theme change looks as one built before it, and nothing touches palettes.
// Widgets with a style sheet of their own keep what their sheet says.
class ThemeStyle final : public QProxyStyle {
public:
    explicit ThemeStyle(const QString& baseStyle);

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
};

}  // namespace app
