#include "ui_engine/pixel_buffer_textures.h"

#include <cstring>

#include "texture_sink.h"

namespace ui_engine {

struct PixelBufferTextures::Sink {
    KwTextureSink abi{};
    std::atomic<int> holds{1};  // the registry's own
    std::atomic<std::uint64_t>* copies = nullptr;
    mutable std::mutex mutex;
    bool closed = false;
    QImage frame;

    static Sink* of(KwTextureSink* s) { return static_cast<Sink*>(s->opaque); }
    static void retain(KwTextureSink* s) { of(s)->holds.fetch_add(1, std::memory_order_relaxed); }
    static void release(KwTextureSink* s) {
        Sink* self = of(s);
        if (self->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete self;
    }
    static bool write(KwTextureSink* s, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                      std::uint32_t stride) {
        Sink* self = of(s);
        if (!pixels || width == 0 || height == 0 || stride < width * 4) return false;
        std::lock_guard lock(self->mutex);
        if (self->closed) return false;
        const int w = static_cast<int>(width);
        const int h = static_cast<int>(height);
        // BGRA bytes are ARGB32 words on this little-endian machine.
        if (self->frame.width() != w || self->frame.height() != h) self->frame = QImage(w, h, QImage::Format_RGB32);
        if (self->frame.isNull()) return false;
        const auto line = static_cast<std::size_t>(self->frame.bytesPerLine());
        if (line == stride) {
            std::memcpy(self->frame.bits(), pixels, static_cast<std::size_t>(stride) * height);
        } else {
            for (int y = 0; y < h; ++y)
                std::memcpy(self->frame.scanLine(y), pixels + static_cast<std::size_t>(y) * stride, width * 4u);
        }
        self->copies->fetch_add(1, std::memory_order_relaxed);
        return true;
    }
};

PixelBufferTextures& PixelBufferTextures::instance() {
    static PixelBufferTextures* textures = new PixelBufferTextures;  // lives as long as any core's hold
    return *textures;
}

int PixelBufferTextures::create(std::int64_t key) {
    if (refuseCreate && refuseCreate()) return -1;
    std::lock_guard lock(mutex_);
    if (byKey_.contains(key)) return -1;
    auto* sink = new Sink;
    sink->abi.opaque = sink;
    sink->abi.retain = &Sink::retain;
    sink->abi.release = &Sink::release;
    sink->abi.write_bgra = &Sink::write;
    sink->copies = &copies_;
    const int id = nextId_++;
    byKey_[key] = sink;
    byId_[id] = sink;
    return id;
}

std::uintptr_t PixelBufferTextures::nativePointer(std::int64_t key) const {
    std::lock_guard lock(mutex_);
    auto it = byKey_.find(key);
    return it == byKey_.end() ? 0 : reinterpret_cast<std::uintptr_t>(&it->second->abi);
}

void PixelBufferTextures::close(std::int64_t key) {
    Sink* sink = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = byKey_.find(key);
        if (it == byKey_.end()) return;
        sink = it->second;
        byKey_.erase(it);
        std::erase_if(byId_, [sink](const auto& entry) { return entry.second == sink; });
    }
    {
        std::lock_guard lock(sink->mutex);
        sink->closed = true;
        sink->frame = QImage();
    }
    Sink::release(&sink->abi);
}

bool PixelBufferTextures::withFrame(int id, const std::function<void(const QImage&)>& use) const {
    std::lock_guard lock(mutex_);
    auto it = byId_.find(id);
    if (it == byId_.end()) return false;
    std::lock_guard frameLock(it->second->mutex);
    if (it->second->frame.isNull()) return false;
    use(it->second->frame);
    return true;
}

}  // namespace ui_engine
