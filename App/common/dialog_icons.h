#pragma once

// The icons of the dialogs: the Cancel and OK buttons' close and done
// icons, and the title icons (password, key, delete, edit). Each is our own
// drawing, painted in the colour it is asked for when it is asked for, so a
// dialog built after a theme change gets the colours of the new theme.

#include <optional>

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>

#include "common/msg_box.h"

class QSvgRenderer;

namespace app::dialog_icons {

enum class Glyph { close, done, forward, password, key, remove, edit, createFolder, move, info };

// One drawing at `size` logical pixels in `colour`, for the screen's pixel ratio.
QPixmap pixmap(Glyph glyph, const QColor& colour, int size);
// Any drawing in one colour (source-in), `size` logical pixels square at the
// screen's ratio, turned by `turns` about its centre: the one tint step of
// the dialog icons and the file window's pictures.
QPixmap tinted(QSvgRenderer& svg, const QColor& colour, int size, qreal turns = 0);
QIcon icon(Glyph glyph, const QColor& colour, int size = 18);

// The buttons' icons in the colours of the common dialog button: Cancel is
// outlined (accent text), OK filled (white text).
QIcon cancelButtonIcon();
QIcon okButtonIcon();
// The common dialog button's options of those two: Cancel outlined with the
// close icon, OK with the done icon.
common::DialogButtonOptions cancelButtonOptions();
common::DialogButtonOptions okButtonOptions();
// A label showing one drawing: in a fixed colour, or without one in the
// theme's text colour, painted again whenever the palette changes.
class GlyphLabel final : public QLabel {
public:
    GlyphLabel(Glyph glyph, std::optional<QColor> colour, int size, QWidget* parent = nullptr);
    Glyph glyph() const { return glyph_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paint();
    Glyph glyph_;
    std::optional<QColor> colour_;
    int size_;
};

// A dialog's title row: the icon, 10 px, then the title text (21 px, plain).
QWidget* iconTitle(Glyph glyph, std::optional<QColor> colour, const QString& text, bool centred = false,
                   int iconSize = 24);

// The red of a deletion and the blue of the key and edit title icons.
QColor deleteColour();
QColor titleBlue();
// The amber of a warning's info icon.
QColor warningAmber();

}  // namespace app::dialog_icons
