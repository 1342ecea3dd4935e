/*
 * Locates controls by scanning screenshot pixels for runs of known colours and answers with points
 * to click or boxes to search. The run searches clip their region to the image, then walk it row
 * by row; cardButton builds on longestRun, and the two toolbar searches on tileRuns. A control
 * that is not found comes back as nullopt, an empty list or a run of length 0, so callers have to
 * check before clicking.
 */
#include "e2e/screen_probe.h"

#include <algorithm>

#include "e2e/process.h"

namespace e2e {

std::optional<QRect> helpCard(const QImage& s, const WindowBox& w) {
    // One column inside the card's left edge is sampled; the first and last matching rows become
    // its top and bottom.
    const int x = w.x + 26;
    int top = -1, bottom = -1;
    for (int y = w.y; y < w.y + w.h; ++y) {
        if (colourNear(s.pixel(x, y), qRgb(0xE2, 0x42, 0xBC), 20)) {
            if (top < 0) top = y;
            bottom = y;
        }
    }
    // At least 31 rows are needed: top 100 and bottom 130 pass, bottom 129 does not. This drops
    // small spots of the same colour.
    if (top < 0 || bottom - top < 30) return std::nullopt;
    return QRect(w.x + 20, top, 169, bottom - top + 1);
}

std::optional<QRect> settledCard(const XvfbFixture& xvfb, const WindowBox& w, std::chrono::milliseconds limit) {
    std::optional<QRect> last;
    std::optional<QRect> found;
    wait_for([&] {
        auto now = helpCard(xvfb.screen(), w);
        // Two successive screenshots must show the same box. A missing card resets `last`, so the
        // count starts again.
        const bool same = now && last && *now == *last;
        last = now;
        if (same) found = now;
        return same;
    }, limit);
    return found;
}

std::pair<QPoint, int> longestRun(const QImage& s, QRect r, QRgb want, int tolerance) {
    // Clipping keeps every pixel read below inside the image.
    r = r.intersected(s.rect());
    std::pair<QPoint, int> best{{}, 0};
    for (int y = r.top(); y <= r.bottom(); ++y) {
        int start = -1;
        // Goes one column past the edge, where `on` is false without reading a pixel, so a run
        // that touches the right edge is closed too.
        for (int x = r.left(); x <= r.right() + 1; ++x) {
            const bool on = x <= r.right() && colourNear(s.pixel(x, y), want, tolerance);
            if (on && start < 0) start = x;
            if (!on && start >= 0) {
                // x is one past the run: columns 10 to 19 give length 10 and middle 15. Only a
                // longer run replaces the best, so the upper, then the left one wins a tie.
                if (x - start > best.second) best = {QPoint((start + x) / 2, y), x - start};
                start = -1;
            }
        }
    }
    return best;
}

std::optional<QPoint> lowestRun(const QImage& s, QRect r, QRgb want, int minLength, int maxLength, int tolerance) {
    r = r.intersected(s.rect());
    // Rows are walked from the bottom up, so the first run of fitting length is the lowest, and
    // the leftmost on its row.
    for (int y = r.bottom(); y >= r.top(); --y) {
        int start = -1;
        for (int x = r.left(); x <= r.right() + 1; ++x) {
            const bool on = x <= r.right() && colourNear(s.pixel(x, y), want, tolerance);
            if (on && start < 0) start = x;
            if (!on && start >= 0) {
                if (x - start >= minLength && x - start <= maxLength) return QPoint((start + x) / 2, y);
                start = -1;
            }
        }
    }
    return std::nullopt;
}

bool colourAt(const QImage& s, QPoint at, QRgb want, int tolerance) {
    return s.rect().contains(at) && colourNear(s.pixel(at), want, tolerance);
}

std::pair<QPoint, int> longestFilledRun(const QImage& s, QRect r, QRgb want) {
    r = r.intersected(s.rect());
    std::pair<QPoint, int> best{{}, 0};
    // Stops 8 rows early so that the probe at y + 8 stays in the region.
    for (int y = r.top(); y <= r.bottom() - 8; ++y) {
        int start = -1;
        for (int x = r.left(); x <= r.right() + 1; ++x) {
            const bool on = x <= r.right() && colourNear(s.pixel(x, y), want, 14);
            if (on && start < 0) start = x;
            if (!on && start >= 0) {
                const QPoint middle((start + x) / 2, y);
                // A run counts only if the colour is still there 8 pixels below its middle; that
                // lower point is returned, inside the fill.
                if (x - start > best.second && colourNear(s.pixel(middle.x(), y + 8), want, 14)) best = {middle + QPoint(0, 8), x - start};
                start = -1;
            }
        }
    }
    return best;
}

std::optional<QPoint> cardButton(const QImage& s, QRect card) {
    // The inset of 4 pixels keeps the card's own edges out of the search.
    auto [middle, length] = longestRun(s, card.adjusted(4, 4, -4, -4), qRgb(0xFF, 0xFF, 0xFF), 10);
    if (length < 100) return std::nullopt;
    return middle + QPoint(0, 18);
}

std::optional<QPoint> clipboardNoticeButton(const QImage& screen) {
    auto isButtonText = [](QRgb c) { return qBlue(c) > 200 && qGreen(c) > 150 && qRed(c) > 100 && qRed(c) < 170; };
    std::optional<QPoint> found;
    for (int y = 110; y < 220 && y < screen.height(); ++y) {
        // From the right, the first match is the row's rightmost, so the rest of the row can be
        // skipped.
        for (int x = screen.width() - 1; x >= 0; --x) {
            if (isButtonText(screen.pixel(x, y))) {
                if (!found || x > found->x()) found = QPoint(x, y);
                break;
            }
        }
    }
    return found;
}

std::vector<Tile> tileRuns(const QImage& s, int at, bool row) {
    std::vector<Tile> found;
    const int length = row ? s.width() : s.height();
    int runStart = -1;
    QRgb runColour = 0;
    for (int i = 0; i <= length; ++i) {
        // The extra step at i == length reads no pixel and forces the last run to close.
        const QRgb c = i < length ? (row ? s.pixel(i, at) : s.pixel(at, i)) : 0;
        const QRgb kind = colourNear(c, kTileAccent)     ? kTileAccent
                          : colourNear(c, kTileInactive) ? kTileInactive
                          : colourNear(c, kTileDanger)   ? kTileDanger
                                                         : 0;
        if (kind != runColour || i == length) {
            // i is one past the run: pixels 40 to 69 close at i = 70 with length 30 and middle 55.
            if (runColour != 0 && i - runStart >= 24 && i - runStart <= 34) {
                const int middle = (runStart + i) / 2;
                // The centre lies 14 pixels further in: downwards from a row, leftwards from a
                // column. This fits scans that meet the tiles' outer edge first.
                found.push_back({runColour, row ? QPoint(middle, at + 14) : QPoint(at - 14, middle)});
            }
            runStart = i;
            runColour = kind;
        }
    }
    return found;
}

std::vector<Tile> toolbarTiles(const QImage& s) {
    for (int y = 0; y < std::min(s.height(), 160); ++y) {
        auto found = tileRuns(s, y, true);
        if (found.size() >= 3) return found;
    }
    return {};
}

std::vector<Tile> toolbarTilesOnTheRight(const QImage& s) {
    // Walks inwards from the right edge, so the first column with three tiles is their outer side,
    // as tileRuns' leftward offset expects.
    for (int x = s.width() - 1; x >= std::max(0, s.width() - 160); --x) {
        auto found = tileRuns(s, x, false);
        if (found.size() >= 3) return found;
    }
    return {};
}

}  // namespace e2e
