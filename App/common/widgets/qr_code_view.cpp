#include "common/widgets/qr_code_view.h"

#include <memory>

#include <QPainter>
#include <qrencode.h>

namespace app {

QrCodeView::QrCodeView(const std::string& text, int side, QWidget* parent)
    : QWidget(parent), text_(text), modules_(encode(text)) {
    setObjectName("qrCode");
    setFixedSize(side, side);
}

std::vector<std::vector<bool>> QrCodeView::encode(const std::string& text) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    std::vector<std::vector<bool>> rows;
    if (!code) return rows;
    const int width = code->width;
    rows.assign(static_cast<std::size_t>(width), std::vector<bool>(static_cast<std::size_t>(width)));
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = code->data[y * width + x] & 1;
    return rows;
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (modules_.empty()) return;
    const int count = static_cast<int>(modules_.size()) + 2;  // one module of quiet zone each side
    const double cell = static_cast<double>(std::min(width(), height())) / count;
    for (std::size_t y = 0; y < modules_.size(); ++y)
        for (std::size_t x = 0; x < modules_.size(); ++x)
            if (modules_[y][x])
                p.fillRect(QRectF((static_cast<double>(x) + 1) * cell, (static_cast<double>(y) + 1) * cell, cell, cell),
                           Qt::black);
}

}  // namespace app
