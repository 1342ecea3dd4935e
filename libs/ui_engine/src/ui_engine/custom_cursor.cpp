#include "ui_engine/custom_cursor.h"

#include <cmath>

#include <QImage>
#include <QPixmap>

namespace ui_engine {

bool QtCustomCursors::registerCursor(const std::string& key, std::span<const std::uint8_t> png, int width, int height,
                                     double hotx, double hoty) {
    QImage image;
    if (png.empty() || !image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) return false;
    if (width > 0 && height > 0 && (image.width() != width || image.height() != height)) {
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    cursors_[key] = QCursor(QPixmap::fromImage(image), static_cast<int>(std::lround(hotx)), static_cast<int>(std::lround(hoty)));
    return true;
}

std::optional<QCursor> QtCustomCursors::cursor(const std::string& key) const {
    auto it = cursors_.find(key);
    if (it == cursors_.end()) return std::nullopt;
    return it->second;
}

}  // namespace ui_engine
