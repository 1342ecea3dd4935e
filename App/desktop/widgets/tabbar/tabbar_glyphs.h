#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace app {

// Our own drawings of the tab-bar glyphs (the "Tabbar" icon font's add 0xE664,
// settings 0xE628 and close 0xE668) and of the few standard glyphs the frame uses.
enum class TabbarGlyph { add, settings, close, dropDown, homeSharp, homeOutlined, buildSharp, buildOutlined, warning };

void paintTabbarGlyph(QPainter& painter, TabbarGlyph glyph, const QRectF& box, const QColor& color);
QIcon tabbarGlyphIcon(TabbarGlyph glyph, const QColor& color, int size = 18);

}  // namespace app
