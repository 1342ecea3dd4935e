#include "models/image_model.h"

#include <cmath>

#include <QPainter>

#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "utils/image.h"

namespace app {

QCoro::Task<> ImageModel::onRgba(int display, std::span<const std::uint8_t> rgba) {
    co_await decodeAndUpdate(display, rgba);
    // The view over the core's buffer must not be read after this.
    if (auto ffi = parent_.lock()) {
        ffi->services().core.nextRgba(sessionId, display);
    }
}

QCoro::Task<> ImageModel::decodeAndUpdate(int display, std::span<const std::uint8_t> rgba) {
    auto ffi = parent_.lock();
    if (!ffi) co_return;
    const std::string peerId = ffi->id;
    // A frame can come while the peer's first "peer_info" is still handled
    // (its handler waits for the core before it stores the displays): with no
    // display known there is nothing to read it against, and nothing is wrong.
    if (ffi->ffiModel->pi->displays.empty()) co_return;
    auto rect = ffi->ffiModel->pi->getDisplayRect(display);
    const int width = rect ? static_cast<int>(rect->width()) : 0;
    const int height = rect ? static_cast<int>(rect->height()) : 0;
    QImage* reuse = nullptr;
    if (auto it = spare_.find(display); it != spare_.end()) reuse = &it->second;
    auto image = image::decodeImageFromPixels(rgba, width, height, image::PixelFormat::bgra8888, reuse);
    if (!image) {
        std::string line = "onRgba error: a frame of " + std::to_string(rgba.size()) + " bytes does not hold " +
                           std::to_string(width) + "x" + std::to_string(height) + " pixels of display " + std::to_string(display);
        // Only the same line repeated is held back: another one says something new.
        if (line != lastBadFrame_) {
            badFrames_.reset();
            lastBadFrame_ = line;
        }
        if (auto count = badFrames_.check()) ffi->services().print(zun_common::LogRateLimiter::with_count(line, *count));
        co_return;
    }
    if (ffi->id != peerId || ffi->closed) co_return;  // closed or restarted while decoding: the image is dropped
    // The image it replaces becomes the display's spare buffer.
    if (image_) spare_[display] = std::move(*image_);
    co_await update(std::move(image));
}

QCoro::Task<> ImageModel::update(std::optional<QImage> image) {
    if (!image_ && image) {
        if (auto ffi = parent_.lock()) {
            auto& canvas = *ffi->canvasModel;
            co_await canvas.updateViewStyle();
            co_await canvas.updateScrollStyle();
            co_await canvas.initializeEdgeScrollEdgeThickness();
            co_await model::initializeCursorAndCanvas(ffi);
        }
    }
    const bool notify = image.has_value();
    image_ = std::move(image);
    if (!image_) spare_.clear();
    if (notify) listeners.notify();
}

void ImageModel::updateUserTextureRender(SessionCore& core) {
    const bool value = core.mainGetUseTextureRender();
    if (value == useTextureRender) return;
    useTextureRender = value;
    listeners.notify();
}

ImagePainter::Filter ImagePainter::filterFor(double scale) {
    if (std::abs(scale - 1) <= 0.001) return Filter::none;
    return scale > 10 ? Filter::high : Filter::medium;
}

void ImagePainter::paint(QPainter& painter) const {
    if (!image || std::isnan(x) || std::isnan(y)) return;
    painter.save();
    painter.scale(scale, scale);
    const Filter f = filterFor(scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, f != Filter::none);
    painter.drawImage(QPointF(std::trunc(x), std::trunc(y)), *image);
    painter.restore();
}

}  // namespace app
