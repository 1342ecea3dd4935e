#include "desktop/widgets/terminal_painter.h"

#include <cmath>

#include <QPainter>
#include <QString>

#include "models/kestrova_terminal.h"

namespace app {

TerminalPainter::TerminalPainter(const QFont& font) : font_(font), bold_(font) {
    bold_.setBold(true);
    QFontMetricsF metrics(font_);
    cellWidth_ = metrics.horizontalAdvance(QLatin1Char('M'));
    // A line height factor of 1.2, as the view's text style asks.
    lineHeight_ = std::ceil(metrics.height() * 1.2);
    ascent_ = metrics.ascent() + (lineHeight_ - metrics.height()) / 2;
}

void TerminalPainter::paint(QPainter& painter, const KestrovaTerminal& terminal, int firstLine, int rows, double x,
                            double y, double backgroundOpacity) const {
    const TerminalBuffer& buffer = terminal.buffer();
    const QColor defaultBg = QColor::fromRgba(terminal.rgbOf(TerminalCell::kDefaultColour, false));
    QColor base = defaultBg;
    base.setAlphaF(backgroundOpacity);
    painter.fillRect(QRectF(x, y, buffer.cols() * cellWidth_, rows * lineHeight_), base);
    QString run;
    for (int r = 0; r < rows; ++r) {
        const int index = firstLine + r;
        if (index < 0 || index >= buffer.lineCount()) continue;
        const TerminalRow& row = buffer.line(index);
        const double top = y + r * lineHeight_;
        std::size_t c = 0;
        while (c < row.size()) {
            const TerminalCell& first = row[c];
            std::size_t end = c;
            run.clear();
            while (end < row.size() && row[end].fg == first.fg && row[end].bg == first.bg && row[end].attrs == first.attrs) {
                const TerminalCell& cell = row[end];
                if (cell.width != 0) {
                    const char32_t ch = cell.ch == 0 ? U' ' : cell.ch;
                    run.append(QString::fromUcs4(&ch, 1));
                    if (cell.combining) run.append(QString::fromUcs4(&cell.combining, 1));
                }
                ++end;
            }
            bool reverse = (first.attrs & TerminalCell::reverse) != 0;
            QColor fg = QColor::fromRgba(terminal.rgbOf(reverse ? first.bg : first.fg, !reverse));
            QColor bg = QColor::fromRgba(terminal.rgbOf(reverse ? first.fg : first.bg, reverse));
            const QRectF cells(x + static_cast<double>(c) * cellWidth_, top, static_cast<double>(end - c) * cellWidth_,
                               lineHeight_);
            if (reverse || first.bg != TerminalCell::kDefaultColour) painter.fillRect(cells, bg);
            if (!run.trimmed().isEmpty()) {
                painter.setFont((first.attrs & TerminalCell::bold) ? bold_ : font_);
                painter.setPen(fg);
                painter.drawText(QPointF(cells.left(), top + ascent_), run);
            }
            c = end;
        }
    }
    if (terminal.cursorVisible() && firstLine + rows > buffer.historySize()) {
        const TerminalCellPos cur = terminal.cursor();
        const int r = buffer.historySize() + cur.row - firstLine;
        if (r >= 0 && r < rows)
            painter.fillRect(QRectF(x + cur.col * cellWidth_, y + r * lineHeight_, cellWidth_, lineHeight_),
                             QColor::fromRgba(0xAAAEAFADu));
    }
}

}  // namespace app
