#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace app {

// Our own drawings of the tab-bar glyphs (the "Tabbar" icon font's add 0xE664,
// settings 0xE628 and close 0xE668) and of the few standard glyphs the frame uses.
enum class TabbarGlyph {
    add, settings, close, dropDown, homeSharp, homeOutlined, buildSharp, buildOutlined, warning, chevronRight,
    // The session tabs' icons: a selected (filled) and an unselected (outlined) form each.
    desktopSharp, desktopOutlined, fileCopySharp, fileCopyOutlined, forwardSharp, forwardOutlined, terminalSharp,
    terminalOutlined
};

// The code points of the "Tabbar" icon font (App/assets/fonts/Tabbar.ttf).
inline constexpr char32_t kTabbarAdd = 0xE664;
inline constexpr char32_t kTabbarSettings = 0xE628;
inline constexpr char32_t kTabbarClose = 0xE668;
// The font's family once it is loaded from the resources ("" when it could not be).
QString tabbarFontFamily();

void paintTabbarGlyph(QPainter& painter, TabbarGlyph glyph, const QRectF& box, const QColor& color);
QIcon tabbarGlyphIcon(TabbarGlyph glyph, const QColor& color, int size = 18);

}  // namespace app
