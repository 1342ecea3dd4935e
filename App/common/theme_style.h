#pragma once

#include <QProxyStyle>

namespace app {

// The component styles of the themes, for every window of the process: text
// fields filled and outlined with radius 8, raised, outlined and flat (text)
// buttons, thin scroll bars off the edge with their thumb darker (lighter)
// as the pointer engages, and tooltips after 1.5 s. The colours are read at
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
