#pragma once

// A colour picker of our own: a row of primary swatches and an HSV wheel
// with a brightness slider, and the dialog that shows it.

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QSlider;

namespace app {

class OverlayDialogManager;

namespace common {

// The primary swatches, in the order shown.
const std::vector<QColor>& primarySwatches();

// Hue around the circle (0 at the right, counter-clockwise), saturation from
// the centre out; brightness comes from the slider beside it.
class HsvWheel final : public QWidget {
public:
    explicit HsvWheel(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    std::function<void(QColor)> onPicked;
    QSize sizeHint() const override { return {180, 180}; }
    // The colour at a point of the wheel at the current brightness; nothing outside it.
    std::optional<QColor> colorAt(QPointF point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void pick(QPointF point, bool clampToRim);
    QColor color_{Qt::white};
};

class ColorPicker final : public QWidget {
public:
    ColorPicker(QColor initial, QString primaryLabel, QString wheelLabel, QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

private:
    void refresh();
    QColor color_;
    HsvWheel* wheel_ = nullptr;
    QSlider* value_ = nullptr;
    QWidget* preview_ = nullptr;
};

// Shows the picker with `initial`; answers the chosen colour (opaque), or
// nothing when the dialog is cancelled.
QCoro::Task<std::optional<QColor>> pickColorDialog(OverlayDialogManager& dialogs, QColor initial);

}  // namespace common
}  // namespace app
