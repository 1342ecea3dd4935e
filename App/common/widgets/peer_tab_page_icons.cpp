/*
 * Draws the icons as vector shapes on a 24 by 24 grid, in one colour given by the caller.
 * paintPeerIcon maps that grid onto the caller's box and then draws the shapes of the chosen icon,
 * so the coordinates in its cases are grid units, not pixels. peerIconPixmap runs the same drawing
 * into a transparent pixmap for labels that need a picture, and peerTabIcon chooses the icon for a
 * tab position.
 */
#include "common/widgets/peer_tab_page_icons.h"

#include <cmath>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace app {

// The numbers are tab positions, so they must stay in step with the order of the tabs; any other
// index, negative ones included, gets the help icon.
PeerIcon peerTabIcon(int index) {
    switch (index) {
        case 0: return PeerIcon::recent;
        case 1: return PeerIcon::favorite;
        case 2: return PeerIcon::discovered;
        case 3: return PeerIcon::addressBook;
        case 4: return PeerIcon::deviceGroup;
        default: return PeerIcon::help;
    }
}

void paintPeerIcon(QPainter& p, PeerIcon icon, const QRectF& box, const QColor& color) {
    // The cases change the transform, pen, brush and font freely; the restore at the end gives the
    // caller its painter back unchanged.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // The shorter side sets the scale, so icons are never stretched; in an oblong box they sit at
    // the top left, not in the middle. A box of 18 gives a scale of 0.75, which draws the 2-unit
    // pen 1.5 wide.
    double s = std::min(box.width(), box.height());
    p.scale(s / 24.0, s / 24.0);
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Switches to solid shapes without an outline for the rest of the case, so outlined parts have
    // to be drawn before it is called.
    auto filled = [&] {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
    };
    switch (icon) {
        case PeerIcon::recent: {
            // The hands are cut out of the disc, so the background shows
            // through them in either theme (white hands vanish on a light disc).
            QImage clock(96, 96, QImage::Format_ARGB32_Premultiplied);
            clock.fill(Qt::transparent);
            {
                // The inner block ends this painter before the image is drawn with `p`.
                QPainter c(&clock);
                c.setRenderHint(QPainter::Antialiasing);
                c.scale(4, 4);
                c.setPen(Qt::NoPen);
                c.setBrush(color);
                c.drawEllipse(QPointF(12, 12), 10, 10);
                // In this mode the pen erases whatever its colour, so the black below is never
                // seen.
                c.setCompositionMode(QPainter::CompositionMode_Clear);
                c.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
                c.drawLine(QPointF(12, 12), QPointF(12, 6.5));
                c.drawLine(QPointF(12, 12), QPointF(16, 14.5));
            }
            p.drawImage(QRectF(0, 0, 24, 24), clock);
            break;
        }
        case PeerIcon::favorite: {
            QPolygonF star;
            // Ten points 36 degrees apart alternate between the outer and inner radius. With y
            // pointing down, -90 degrees is the top: point 0 is (12, 2) and point 1 about (14.6,
            // 8.9).
            for (int i = 0; i < 10; ++i) {
                double r = i % 2 == 0 ? 10.5 : 4.5;
                double a = -M_PI / 2 + i * M_PI / 5;
                star << QPointF(12 + r * std::cos(a), 12.5 + r * std::sin(a));
            }
            filled();
            p.drawPolygon(star);
            break;
        }
        case PeerIcon::discovered: {
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            filled();
            // The needle's corners mirror each other through (12, 12), which keeps it centred in
            // the ring.
            p.drawPolygon(QPolygonF({QPointF(15.5, 8.5), QPointF(13.2, 13.2), QPointF(8.5, 15.5), QPointF(10.8, 10.8)}));
            break;
        }
        case PeerIcon::addressBook: {
            // Our own glyph: a bound book with a person on its cover.
            p.drawRoundedRect(QRectF(5, 2.5, 15, 19), 2, 2);
            // Three short strokes across the left edge at x = 5 form the binding.
            p.drawLine(QPointF(3, 7), QPointF(6, 7));
            p.drawLine(QPointF(3, 12), QPointF(6, 12));
            p.drawLine(QPointF(3, 17), QPointF(6, 17));
            filled();
            p.drawEllipse(QPointF(12.5, 9.5), 2.6, 2.6);
            QPainterPath body;
            body.moveTo(8, 17.5);
            // The curve peaks at y = 14.1, halfway between its ends, which leaves a gap of 2 below
            // the head ending at 12.1; closing the path gives the flat base.
            body.cubicTo(8, 13, 17, 13, 17, 17.5);
            body.closeSubpath();
            p.drawPath(body);
            break;
        }
        case PeerIcon::deviceGroup: {
            // Our own glyph: three screens in a bracket.
            p.drawRoundedRect(QRectF(8, 2.5, 8, 6), 1, 1);
            p.drawRoundedRect(QRectF(2.5, 14, 8, 6), 1, 1);
            p.drawRoundedRect(QRectF(13.5, 14, 8, 6), 1, 1);
            // The connecting lines end at the middle of each screen: x = 12 above, 6.5 and 17.5
            // below. Moving a screen means moving its line.
            p.drawLine(QPointF(12, 8.5), QPointF(12, 11.5));
            p.drawLine(QPointF(6.5, 11.5), QPointF(17.5, 11.5));
            p.drawLine(QPointF(6.5, 11.5), QPointF(6.5, 14));
            p.drawLine(QPointF(17.5, 11.5), QPointF(17.5, 14));
            break;
        }
        case PeerIcon::help: {
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            QFont f = p.font();
            // The size is in grid units and scales with the painter: a box of 18 shows the mark at
            // 10.5.
            f.setPixelSize(14);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, "?");
            break;
        }
        case PeerIcon::search:
            p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
            // The circle's edge lies at about (14.6, 14.6) on the diagonal, so the handle starts
            // where the stroke still touches it.
            p.drawLine(QPointF(15, 15), QPointF(21, 21));
            break;
        case PeerIcon::close:
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
            break;
        case PeerIcon::grid:
            for (int x : {3, 13})
                for (int y : {3, 13}) p.drawRoundedRect(QRectF(x, y, 8, 8), 1.5, 1.5);
            break;
        case PeerIcon::tile:
            for (int y : {4, 13}) {
                p.drawRoundedRect(QRectF(3, y, 18, 7), 1.5, 1.5);
            }
            break;
        case PeerIcon::list:
            for (int y : {6, 12, 18}) {
                // With a round cap, a point comes out as a dot as wide as the pen.
                p.drawPoint(QPointF(4, y));
                p.drawLine(QPointF(8, y), QPointF(21, y));
            }
            break;
        case PeerIcon::sort:
            p.drawLine(QPointF(3, 6), QPointF(21, 6));
            p.drawLine(QPointF(3, 12), QPointF(15, 12));
            p.drawLine(QPointF(3, 18), QPointF(9, 18));
            break;
        case PeerIcon::refresh: {
            QPainterPath arc;
            // Moves to the arc's start first; arcTo alone would draw a line to it from the origin.
            // The sweep runs anticlockwise from 60 to 340 degrees, and the arrow head covers its
            // starting end near (16, 5).
            arc.arcMoveTo(QRectF(4, 4, 16, 16), 60);
            arc.arcTo(QRectF(4, 4, 16, 16), 60, 280);
            p.drawPath(arc);
            filled();
            p.drawPolygon(QPolygonF({QPointF(16, 1.5), QPointF(20.5, 6.5), QPointF(14, 8)}));
            break;
        }
        case PeerIcon::checkbox:
            p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
            break;
        case PeerIcon::selectAll:
            p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
            p.drawPolyline(QPolygonF({QPointF(7.5, 12), QPointF(10.5, 15), QPointF(16.5, 9)}));
            break;
        case PeerIcon::openInNew:
            // The frame stays open at the top right, where the arrow passes through.
            p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(20, 20), QPointF(20, 13)}));
            p.drawLine(QPointF(13, 4), QPointF(20, 4));
            p.drawLine(QPointF(20, 4), QPointF(20, 11));
            p.drawLine(QPointF(20, 4), QPointF(11, 13));
            break;
        case PeerIcon::tag: {
            QPainterPath tag;
            tag.moveTo(3, 3);
            tag.lineTo(12, 3);
            tag.lineTo(21, 12);
            tag.lineTo(12, 21);
            tag.lineTo(3, 12);
            tag.closeSubpath();
            p.drawPath(tag);
            p.drawEllipse(QPointF(7.5, 7.5), 1.2, 1.2);
            break;
        }
        case PeerIcon::remove:
            p.drawLine(QPointF(4, 6), QPointF(20, 6));
            p.drawLine(QPointF(9.5, 6), QPointF(10, 3));
            p.drawLine(QPointF(10, 3), QPointF(14, 3));
            p.drawLine(QPointF(14, 3), QPointF(14.5, 6));
            p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6)}));
            break;
        case PeerIcon::person:
            p.drawEllipse(QPointF(12, 8), 4, 4);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
            // this is the upper half of the ellipse: the shoulders, from (20, 21) over (12, 14) to
            // (4, 21).
            p.drawArc(QRectF(4, 14, 16, 14), 0, 180 * 16);
            break;
    }
    p.restore();
}

// Has twice the pixels in each direction for sharpness on dense screens: size 16 makes 32 by 32
// pixels that still lay out as 16. The colour is fixed in the picture, so a theme change needs a
// new one.
QPixmap peerIconPixmap(PeerIcon icon, int size, const QColor& color) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap holds undefined pixels, so it must be cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintPeerIcon(p, icon, QRectF(0, 0, size, size), color);
    return pixmap;
}

}  // namespace app
