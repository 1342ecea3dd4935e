#pragma once

// The small pictures of the peer area, drawn by us: the five tab icons (the
// address-book and device-group ones are our own glyphs) and the header's
// icons. Each is painted in one colour into a square.

#include <QColor>
#include <QPixmap>

namespace app {

enum class PeerIcon {
    recent, favorite, discovered, addressBook, deviceGroup, help,
    search, close, grid, tile, list, sort, refresh, checkbox, openInNew, tag, remove, selectAll, person,
};

void paintPeerIcon(QPainter& painter, PeerIcon icon, const QRectF& box, const QColor& color);
QPixmap peerIconPixmap(PeerIcon icon, int size, const QColor& color);
// The tab icon of a tab index; a help icon outside 0..4.
PeerIcon peerTabIcon(int index);

}  // namespace app
