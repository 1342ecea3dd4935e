#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QImage>
#include <qcoro/qcorotask.h>

#include "log/rate_limiter.h"
#include "ui_engine/observable.h"

class QPainter;

namespace app {

class FFI;
class SessionCore;

// The software frame path: the latest decoded frame of the session.
class ImageModel {
public:
    ImageModel(std::weak_ptr<FFI> parent, std::string sid) : sessionId(std::move(sid)), parent_(std::move(parent)) {}

    const std::string sessionId;
    bool useTextureRender = false;
    std::vector<std::function<void(const std::string& peerId)>> callbacksOnFirstImage;
    ui_engine::Listeners listeners;

    const std::optional<QImage>& image() const { return image_; }
    // Decodes the frame in the core's buffer and releases the buffer, also on failure.
    QCoro::Task<> onRgba(int display, std::span<const std::uint8_t> rgba);
    QCoro::Task<> update(std::optional<QImage> image);
    void addCallbackOnFirstImage(std::function<void(const std::string&)> callback) {
        callbacksOnFirstImage.push_back(std::move(callback));
    }
    void setUseTextureRender(bool value) {
        useTextureRender = value;
        listeners.notify();
    }
    void updateUserTextureRender(SessionCore& core);
    void disposeImage() { image_.reset(); }

private:
    QCoro::Task<> decodeAndUpdate(int display, std::span<const std::uint8_t> rgba);

    std::optional<QImage> image_;
    // A spare buffer per display, reused when nothing else holds it.
    std::map<int, QImage> spare_;
    // Frames that do not fit come one after another, many a second: the same
    // line once, then with its count, per interval.
    zun_common::LogRateLimiter badFrames_{std::chrono::seconds(30)};
    std::string lastBadFrame_;
    std::weak_ptr<FFI> parent_;
};

// Paints an image with its top-left corner at (x, y) of the scaled space.
struct ImagePainter {
    const QImage* image = nullptr;
    double x = 0;
    double y = 0;
    double scale = 1;

    enum class Filter { none, medium, high };
    static Filter filterFor(double scale);
    void paint(QPainter& painter) const;
};

}  // namespace app
