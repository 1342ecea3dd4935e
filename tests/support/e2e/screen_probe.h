#pragma once

// Finding controls in a screenshot by their colours: the main window's help
// card (its gradient's first colour down its left edge), its outlined
// button, the longest runs of a colour (a button's edge or its fill), and the
// terminal's clipboard notice's button, and the session toolbar's tiles.

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>

#include "e2e/xvfb_fixture.h"

namespace e2e {

inline const QRgb kPrimaryColour = qRgb(0x00, 0x71, 0xFF);
// The light theme's outlined button, filled (its border is the dark theme's only).
inline const QRgb kOutlinedFill = qRgb(0xEF, 0xEF, 0xF2);

// The help card's box in the window: the rows whose left edge has the gradient's first colour.
std::optional<QRect> helpCard(const QImage& screen, const WindowBox& window);
// The card once it stays put: on a loaded machine the page may still be
// laying out when the card first shows, and a click at its first place misses.
std::optional<QRect> settledCard(const XvfbFixture& xvfb, const WindowBox& window,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10));
// The card's button: below its white outline's top edge, the longest white run in the card.
std::optional<QPoint> cardButton(const QImage& screen, QRect card);
// The longest horizontal run of one colour in a region: its middle and length.
std::pair<QPoint, int> longestRun(const QImage& screen, QRect region, QRgb want, int tolerance = 14);
// The longest run of a filled button of that colour: the colour goes on
// below the run's middle (an outlined button's edge is one pixel high).
std::pair<QPoint, int> longestFilledRun(const QImage& screen, QRect region, QRgb want);
// The middle of the lowest run of that colour between minLength and
// maxLength pixels long: a button in a dialog's row of actions, below a
// wider bar of the same colour.
std::optional<QPoint> lowestRun(const QImage& screen, QRect region, QRgb want, int minLength, int maxLength, int tolerance = 3);
bool colourAt(const QImage& screen, QPoint at, QRgb want, int tolerance = 3);
// The rightmost pixel of the terminal window's clipboard notice's button
// text colour on the banner's row, below the tab bar (whose selected icon has
// such shades on its edges): the end of its positive button's text.
std::optional<QPoint> clipboardNoticeButton(const QImage& screen);

// The session toolbar's tiles: runs of a tile colour 24 to 34 pixels long
// (wider ones, the monitor tile's map, are left out), each with its centre.
inline constexpr QRgb kTileAccent = 0xFF2C8CFF;
inline constexpr QRgb kTileInactive = 0xFF424242;
inline constexpr QRgb kTileDanger = 0xFFE53935;
struct Tile {
    QRgb colour;
    QPoint centre;
};
// Along one row (`row`) or column `at` of the screen.
std::vector<Tile> tileRuns(const QImage& screen, int at, bool row);
// The bar on the top edge: the first of the screen's upper 160 rows with three tiles or more.
std::vector<Tile> toolbarTiles(const QImage& screen);
// The bar on the right edge: the same over the screen's right 160 columns.
std::vector<Tile> toolbarTilesOnTheRight(const QImage& screen);

}  // namespace e2e
