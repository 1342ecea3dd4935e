#pragma once

// What the dialogs' icon tests look at: a button's icon against one of our
// drawings, the drawing of a dialog's title icon, and whether a field's
// leading icon draws anything.

#include <optional>

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include "common/dialog_icons.h"
#include "common/theme.h"

namespace app::testing {

inline bool buttonShows(const QPushButton* button, dialog_icons::Glyph glyph, const QColor& colour) {
    if (!button || button->icon().isNull()) return false;
    const QImage shown = button->icon().pixmap(18, 18).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage want = dialog_icons::pixmap(glyph, colour, 18).toImage().convertToFormat(QImage::Format_ARGB32);
    return shown == want;
}

inline std::optional<dialog_icons::Glyph> titleGlyph(const QWidget* dialog) {
    auto* label = dialog ? dialog->findChild<dialog_icons::GlyphLabel*>("dialogTitleIcon") : nullptr;
    if (!label || label->pixmap().isNull()) return std::nullopt;
    return label->glyph();
}

// An icon theme the system lacks gives an empty icon.
inline bool leadingIconDrawn(const QLineEdit* edit) {
    if (!edit) return false;
    for (const QAction* action : edit->actions()) {
        const QImage image = action->icon().pixmap(20, 20).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) return true;
    }
    return false;
}

}  // namespace app::testing
