#include "desktop/widgets/tabbar/tabbar_glyphs.h"

#include <cmath>
#include <optional>

#include <mutex>

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace app {

QString tabbarFontFamily() {
    // Fonts are registered with the application, once for every window.
    static std::once_flag once;
    static QString family;
    std::call_once(once, [] {
        int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/Tabbar.ttf"));
        QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (!families.isEmpty()) family = families.front();
    });
    return family;
}

namespace {

std::optional<char32_t> fontGlyphOf(TabbarGlyph glyph) {
    switch (glyph) {
        case TabbarGlyph::add: return kTabbarAdd;
        case TabbarGlyph::settings: return kTabbarSettings;
        case TabbarGlyph::close: return kTabbarClose;
        default: return std::nullopt;
    }
}

}  // namespace

void paintTabbarGlyph(QPainter& p, TabbarGlyph glyph, const QRectF& box, const QColor& color) {
    if (auto code = fontGlyphOf(glyph); code && !tabbarFontFamily().isEmpty()) {
        p.save();
        QFont font(tabbarFontFamily());
        font.setPixelSize(std::max(1, static_cast<int>(std::min(box.width(), box.height()))));
        font.setHintingPreference(QFont::PreferNoHinting);
        p.setFont(font);
        p.setPen(color);
        p.drawText(box, Qt::AlignCenter, QString::fromUcs4(&*code, 1));
        p.restore();
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    auto at = [&](double x, double y) { return QPointF(c.x() + (x - 0.5) * s, c.y() + (y - 0.5) * s); };
    QPen pen(color, std::max(1.2, s * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
        case TabbarGlyph::add:
            p.drawLine(at(0.5, 0.1), at(0.5, 0.9));
            p.drawLine(at(0.1, 0.5), at(0.9, 0.5));
            break;
        case TabbarGlyph::close:
            p.drawLine(at(0.25, 0.25), at(0.75, 0.75));
            p.drawLine(at(0.75, 0.25), at(0.25, 0.75));
            break;
        case TabbarGlyph::dropDown: {
            QPainterPath path;
            path.moveTo(at(0.2, 0.35));
            path.lineTo(at(0.5, 0.65));
            path.lineTo(at(0.8, 0.35));
            p.drawPath(path);
            break;
        }
        case TabbarGlyph::chevronRight: {
            QPainterPath path;
            path.moveTo(at(0.38, 0.2));
            path.lineTo(at(0.68, 0.5));
            path.lineTo(at(0.38, 0.8));
            p.drawPath(path);
            break;
        }
        case TabbarGlyph::settings: {
            // A cog: eight teeth around a ring.
            pen.setWidthF(std::max(1.2, s * 0.12));
            p.setPen(pen);
            p.drawEllipse(c, s * 0.22, s * 0.22);
            for (int i = 0; i < 8; ++i) {
                double a = i * M_PI / 4;
                p.drawLine(QPointF(c.x() + std::cos(a) * s * 0.32, c.y() + std::sin(a) * s * 0.32),
                           QPointF(c.x() + std::cos(a) * s * 0.45, c.y() + std::sin(a) * s * 0.45));
            }
            break;
        }
        case TabbarGlyph::homeSharp:
        case TabbarGlyph::homeOutlined: {
            QPainterPath path;
            path.moveTo(at(0.1, 0.5));
            path.lineTo(at(0.5, 0.12));
            path.lineTo(at(0.9, 0.5));
            path.moveTo(at(0.22, 0.42));
            path.lineTo(at(0.22, 0.88));
            path.lineTo(at(0.78, 0.88));
            path.lineTo(at(0.78, 0.42));
            if (glyph == TabbarGlyph::homeSharp) {
                QPainterPath body;
                body.moveTo(at(0.5, 0.16));
                body.lineTo(at(0.8, 0.45));
                body.lineTo(at(0.8, 0.88));
                body.lineTo(at(0.2, 0.88));
                body.lineTo(at(0.2, 0.45));
                body.closeSubpath();
                p.fillPath(body, color);
            }
            p.drawPath(path);
            break;
        }
        case TabbarGlyph::buildSharp:
        case TabbarGlyph::buildOutlined: {
            // A wrench: a handle ending in an open ring.
            pen.setWidthF(std::max(1.5, s * (glyph == TabbarGlyph::buildSharp ? 0.16 : 0.11)));
            p.setPen(pen);
            p.drawLine(at(0.2, 0.8), at(0.55, 0.45));
            p.drawArc(QRectF(at(0.45, 0.12), at(0.88, 0.55)), 200 * 16, 270 * 16);
            break;
        }
        case TabbarGlyph::desktopSharp:
        case TabbarGlyph::desktopOutlined: {
            // A monitor on its foot.
            const QRectF screen(at(0.08, 0.14), at(0.92, 0.7));
            if (glyph == TabbarGlyph::desktopSharp) p.setBrush(color);
            p.drawRoundedRect(screen, s * 0.05, s * 0.05);
            p.drawLine(at(0.5, 0.7), at(0.5, 0.86));
            p.drawLine(at(0.3, 0.88), at(0.7, 0.88));
            break;
        }
        case TabbarGlyph::fileCopySharp:
        case TabbarGlyph::fileCopyOutlined: {
            // A sheet in front of the corner of another.
            QPainterPath back;
            back.moveTo(at(0.22, 0.76));
            back.lineTo(at(0.22, 0.08));
            back.lineTo(at(0.66, 0.08));
            p.drawPath(back);
            const QRectF sheet(at(0.36, 0.22), at(0.86, 0.92));
            if (glyph == TabbarGlyph::fileCopySharp) p.setBrush(color);
            p.drawRect(sheet);
            break;
        }
        case TabbarGlyph::forwardSharp:
        case TabbarGlyph::forwardOutlined: {
            // An arrow to the right.
            QPainterPath arrow;
            arrow.moveTo(at(0.1, 0.36));
            arrow.lineTo(at(0.5, 0.36));
            arrow.lineTo(at(0.5, 0.16));
            arrow.lineTo(at(0.9, 0.5));
            arrow.lineTo(at(0.5, 0.84));
            arrow.lineTo(at(0.5, 0.64));
            arrow.lineTo(at(0.1, 0.64));
            arrow.closeSubpath();
            if (glyph == TabbarGlyph::forwardSharp) p.fillPath(arrow, color);
            p.drawPath(arrow);
            break;
        }
        case TabbarGlyph::terminalSharp:
        case TabbarGlyph::terminalOutlined: {
            // A window with a prompt and a cursor line.
            const QRectF frame(at(0.06, 0.14), at(0.94, 0.86));
            if (glyph == TabbarGlyph::terminalSharp) {
                p.fillRect(frame, color);
                pen.setColor(Qt::white);
                p.setPen(pen);
            } else {
                p.drawRoundedRect(frame, s * 0.05, s * 0.05);
            }
            QPainterPath prompt;
            prompt.moveTo(at(0.22, 0.36));
            prompt.lineTo(at(0.38, 0.5));
            prompt.lineTo(at(0.22, 0.64));
            p.setBrush(Qt::NoBrush);
            p.drawPath(prompt);
            p.drawLine(at(0.48, 0.66), at(0.76, 0.66));
            break;
        }
        case TabbarGlyph::warning: {
            QPainterPath tri;
            tri.moveTo(at(0.5, 0.08));
            tri.lineTo(at(0.95, 0.9));
            tri.lineTo(at(0.05, 0.9));
            tri.closeSubpath();
            p.fillPath(tri, color);
            QPen mark(Qt::white, std::max(1.5, s * 0.09), Qt::SolidLine, Qt::RoundCap);
            p.setPen(mark);
            p.drawLine(at(0.5, 0.38), at(0.5, 0.62));
            p.drawPoint(at(0.5, 0.76));
            break;
        }
    }
    p.restore();
}

QIcon tabbarGlyphIcon(TabbarGlyph glyph, const QColor& color, int size) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintTabbarGlyph(painter, glyph, QRectF(0, 0, size, size), color);
    return QIcon(pixmap);
}

}  // namespace app
