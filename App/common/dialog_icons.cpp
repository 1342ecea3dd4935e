#include "common/dialog_icons.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QSvgRenderer>

#include "common/plain_text.h"
#include "common/theme.h"

namespace app::dialog_icons {

namespace {

// 24 x 24 drawings in black; the colour is laid over them (source-in).
const char* drawing(Glyph glyph) {
    switch (glyph) {
        case Glyph::close:
            return R"(<g fill="none" stroke="#000" stroke-width="2.2" stroke-linecap="round"><path d="M6 6l12 12M18 6 6 18"/></g>)";
        case Glyph::done:
            return R"(<path d="M4.5 12.5l5 5L19.5 7" fill="none" stroke="#000" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)";
        case Glyph::forward:
            return R"(<path d="M4.8 12h13.8M13.2 6.6l5.4 5.4-5.4 5.4" fill="none" stroke="#000" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"/>)";
        case Glyph::password:
            // A padlock with the dots of a hidden password on its body.
            return R"(<path d="M7.5 10.5V8a4.5 4.5 0 0 1 9 0v2.5" fill="none" stroke="#000" stroke-width="2"/>)"
                   R"(<path fill="#000" fill-rule="evenodd" d="M4.5 10.5h15v10h-15z M8 14.5a1.2 1.2 0 1 0 0 2.4a1.2 1.2 0 1 0 0-2.4z M12 14.5a1.2 1.2 0 1 0 0 2.4a1.2 1.2 0 1 0 0-2.4z M16 14.5a1.2 1.2 0 1 0 0 2.4a1.2 1.2 0 1 0 0-2.4z"/>)";
        case Glyph::key:
            return R"(<path fill="#000" fill-rule="evenodd" d="M7 7a5 5 0 1 0 4.6 7h3.4v2.5h2.5V14H19v2.5h2.5V12h-9.9A5 5 0 0 0 7 7z M7 10a2 2 0 1 0 0 4a2 2 0 1 0 0-4z"/>)";
        case Glyph::remove:
            return R"(<g fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 7h16M9.5 7V4.5h5V7M6.5 7l1 13h9l1-13M10 11v5.5M14 11v5.5"/></g>)";
        case Glyph::edit:
            return R"(<path d="M4 20l1-4.6L15.6 4.8a1.8 1.8 0 0 1 2.6 0l1 1a1.8 1.8 0 0 1 0 2.6L8.6 19z" fill="none" stroke="#000" stroke-width="2" stroke-linejoin="round"/>)"
                   R"(<path d="M13.8 6.6l3.6 3.6" fill="none" stroke="#000" stroke-width="2"/>)";
        case Glyph::createFolder:
            return R"(<path d="M3 6.5h6l2 2h10v10.5H3z" fill="none" stroke="#000" stroke-width="1.8" stroke-linejoin="round"/>)"
                   R"(<path d="M12 11v6M9 14h6" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round"/>)";
        case Glyph::move:
            // A file with an arrow out of it: moved or renamed.
            return R"(<path d="M13 3H6v18h12V8z M13 3v5h5" fill="none" stroke="#000" stroke-width="1.8" stroke-linejoin="round"/>)"
                   R"(<path d="M8.5 14.5h7M13 12l2.5 2.5L13 17" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)";
        case Glyph::info:
            return R"(<path fill="#000" fill-rule="evenodd" d="M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20z M10.8 10.2h2.4v7.4h-2.4z M12 5.7a1.5 1.5 0 1 0 0 3a1.5 1.5 0 1 0 0-3z"/>)";
    }
    return "";
}

}  // namespace

QPixmap tinted(QSvgRenderer& svg, const QColor& colour, int size, qreal turns) {
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(static_cast<int>(size * dpr), static_cast<int>(size * dpr));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (turns != 0) {
        p.translate(pm.width() / 2.0, pm.height() / 2.0);
        p.rotate(turns * 360.0);
        p.translate(-pm.width() / 2.0, -pm.height() / 2.0);
    }
    svg.render(&p, QRectF(0, 0, pm.width(), pm.height()));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), colour);
    p.end();
    pm.setDevicePixelRatio(dpr);
    return pm;
}

QPixmap pixmap(Glyph glyph, const QColor& colour, int size) {
    QSvgRenderer renderer(QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)") + drawing(glyph) + "</svg>");
    return tinted(renderer, colour, size);
}

QIcon icon(Glyph glyph, const QColor& colour, int size) {
    QIcon out;
    out.addPixmap(pixmap(glyph, colour, size), QIcon::Normal);
    // A disabled button's text is grey in both kinds of dialog button.
    out.addPixmap(pixmap(glyph, QColor(0x99, 0x99, 0x99), size), QIcon::Disabled);
    return out;
}

QIcon cancelButtonIcon() { return icon(Glyph::close, MyTheme::lightPrimary()); }
QIcon okButtonIcon() {
    QIcon out;
    out.addPixmap(pixmap(Glyph::done, Qt::white, 18), QIcon::Normal);
    out.addPixmap(pixmap(Glyph::done, QColor(0xee, 0xee, 0xee), 18), QIcon::Disabled);
    return out;
}
GlyphLabel::GlyphLabel(Glyph glyph, std::optional<QColor> colour, int size, QWidget* parent)
    : QLabel(parent), glyph_(glyph), colour_(colour), size_(size) {
    setObjectName("dialogTitleIcon");
    setFixedSize(size, size);
    paint();
}

void GlyphLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) paint();
    QLabel::changeEvent(event);
}

void GlyphLabel::paint() { setPixmap(dialog_icons::pixmap(glyph_, colour_ ? *colour_ : palette().color(QPalette::WindowText), size_)); }

QWidget* iconTitle(Glyph glyph, std::optional<QColor> colour, const QString& text, bool centred, int iconSize) {
    auto* row = new QWidget;
    row->setObjectName("dialogTitleRow");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    if (centred) h->addStretch();
    h->addWidget(new GlyphLabel(glyph, colour, iconSize, row));
    auto* label = common::plainLabel(text, row);
    label->setObjectName("dialogTitle");
    QFont font = label->font();
    font.setPixelSize(21);
    label->setFont(font);
    h->addWidget(label);
    if (centred) h->addStretch();
    return row;
}

common::DialogButtonOptions cancelButtonOptions() {
    common::DialogButtonOptions o = common::DialogButtonOptions::outlined();
    o.icon = cancelButtonIcon();
    return o;
}

common::DialogButtonOptions okButtonOptions() {
    common::DialogButtonOptions o;
    o.icon = okButtonIcon();
    return o;
}

QColor deleteColour() { return QColor(0xE5, 0x39, 0x35); }
QColor titleBlue() { return QColor(0x21, 0x96, 0xF3); }
QColor warningAmber() { return QColor(0xFF, 0xC1, 0x07); }

}  // namespace app::dialog_icons
