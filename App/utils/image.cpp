#include "utils/image.h"

#include <cstring>

namespace app::image {

std::optional<QImage> decodeImageFromPixels(std::span<const std::uint8_t> pixels, int width, int height, PixelFormat format,
                                            QImage* reuse) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    const std::uint64_t need = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4u;
    if (pixels.size() < need) return std::nullopt;
    // ARGB32 is BGRA in memory on the little-endian machines this runs on.
    const QImage::Format qf = format == PixelFormat::bgra8888 ? QImage::Format_ARGB32 : QImage::Format_RGBA8888;
    QImage out;
    if (reuse && reuse->width() == width && reuse->height() == height && reuse->format() == qf && reuse->isDetached()) {
        out = std::move(*reuse);
        *reuse = QImage();
    } else {
        out = QImage(width, height, qf);
        if (out.isNull()) return std::nullopt;
    }
    const std::size_t row = static_cast<std::size_t>(width) * 4u;
    if (static_cast<std::size_t>(out.bytesPerLine()) == row) {
        std::memcpy(out.bits(), pixels.data(), need);
    } else {
        for (int y = 0; y < height; ++y) std::memcpy(out.scanLine(y), pixels.data() + row * static_cast<std::size_t>(y), row);
    }
    return out;
}

}  // namespace app::image
