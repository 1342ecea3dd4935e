#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>

class QPainter;

namespace app {

class KestrovaTerminal;

// Paints the rows of a terminal's buffer in use: runs of cells with the same
// colours and attributes in one fill and one text draw each. The terminal
// view paints with it once per frame at most.
class TerminalPainter {
public:
    explicit TerminalPainter(const QFont& font);
    double cellWidth() const { return cellWidth_; }
    double lineHeight() const { return lineHeight_; }
    // Draws `rows` lines starting at buffer line `firstLine`, at (x, y).
    void paint(QPainter& painter, const KestrovaTerminal& terminal, int firstLine, int rows, double x, double y,
               double backgroundOpacity) const;

private:
    QFont font_;
    QFont bold_;
    double cellWidth_ = 8;
    double lineHeight_ = 16;
    double ascent_ = 12;
};

}  // namespace app
