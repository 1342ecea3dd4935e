#include "common/fit_label.h"

#include <algorithm>

#include <QFontInfo>
#include <QFontMetrics>

#include "common/plain_text.h"

namespace app::common {

namespace {

// The same type with a pixel size, whatever size it was given in.
QFont inPixels(QFont font) {
    if (font.pixelSize() <= 0) font.setPixelSize(std::max(1, QFontInfo(font).pixelSize()));
    return font;
}

}  // namespace

FitLabel::FitLabel(const QString& text, const QFont& font, QWidget* parent)
    : QLabel(parent), full_font_(inPixels(font)), full_(text) {
    makePlain(this);
    setWordWrap(false);
    fit();
}

void FitLabel::setFullText(const QString& text) {
    full_ = text;
    updateGeometry();
    fit();
}

void FitLabel::setFullFont(const QFont& font) {
    full_font_ = inPixels(font);
    updateGeometry();
    fit();
}

QSize FitLabel::sizeHint() const {
    const QFontMetrics metrics(full_font_);
    const QMargins m = contentsMargins();
    return {metrics.horizontalAdvance(full_) + m.left() + m.right() + 2 * margin() + 1,
            metrics.height() + m.top() + m.bottom() + 2 * margin()};
}

QSize FitLabel::minimumSizeHint() const { return {1, sizeHint().height()}; }

void FitLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void FitLabel::fit() {
    QFont f = full_font_;
    const int full = f.pixelSize();
    const int room = std::max(1, contentsRect().width() - 2 * margin());
    const int needed = QFontMetrics(f).horizontalAdvance(full_);
    if (needed > room) {
        // Down to the largest size that fits: advances do not scale exactly with the size.
        int size = std::max(full / 2, full * room / needed);
        f.setPixelSize(size);
        while (size > full / 2 && QFontMetrics(f).horizontalAdvance(full_) > room) f.setPixelSize(--size);
    }
    if (f != font()) setFont(f);
    const QString shown = QFontMetrics(f).elidedText(full_, Qt::ElideRight, room);
    if (shown != text()) setText(shown);
}

}  // namespace app::common
