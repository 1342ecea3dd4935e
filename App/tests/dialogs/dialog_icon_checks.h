#pragma once

// What the dialogs' icon tests look at: a button's icon against one of our
// drawings, and the drawing of a dialog's title icon.

#include <optional>

#include <QImage>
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

}  // namespace app::testing
