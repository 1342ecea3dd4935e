#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace app::common {

// One line of plain text whose type is scaled down until the text fits the
// width the layout gives it (never up, so it is never clipped or wrapped);
// below half its size the text is cut with an ellipsis instead. It asks its
// layout for the width of the text at full size, and takes less.
class FitLabel final : public QLabel {
public:
    // `font` is the type at full size (a pixel or a point size).
    FitLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    void setFullFont(const QFont& font);
    // The pixel size the text is drawn at now.
    int shownPixelSize() const { return font().pixelSize(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    QFont full_font_;
    QString full_;
};

}  // namespace app::common
