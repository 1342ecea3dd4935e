#include "common/widgets/circular_progress.h"

#include <QPainter>
#include <QPen>

namespace app {

CircularProgress::CircularProgress(ui_engine::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler) {
    setObjectName("circularProgress");
    setFixedSize(sizeHint());
    timer_ = scheduler_.call_every(std::chrono::milliseconds(40), [this] {
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

CircularProgress::~CircularProgress() { scheduler_.cancel(timer_); }

void CircularProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    painter.drawArc(box, -angle_ * 16, 270 * 16);
}

}  // namespace app
