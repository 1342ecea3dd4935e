#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include <QImage>

namespace ui_engine {

// The pixel-buffer texture renderer: per key a texture the native core copies
// frames into through a C sink (texture_sink.h), shown by id. One per process,
// so that a texture's pointer means the same in every window.
class PixelBufferTextures {
public:
    static PixelBufferTextures& instance();

    // The texture id for a new key, or -1 when none can be made.
    int create(std::int64_t key);
    // The sink pointer of a key's texture; 0 for an unknown key.
    std::uintptr_t nativePointer(std::int64_t key) const;
    // The texture goes; a sink the core still holds drops its writes.
    void close(std::int64_t key);

    // Runs `use` with the latest frame of a texture id under its lock;
    // false when the id is unknown or nothing was written yet.
    bool withFrame(int id, const std::function<void(const QImage&)>& use) const;

    // Frames copied into textures so far (one per write).
    std::uint64_t copies() const { return copies_.load(); }
    // Tests make creation fail with this.
    std::function<bool()> refuseCreate;

    struct Sink;

private:
    mutable std::mutex mutex_;
    int nextId_ = 1;
    std::map<std::int64_t, Sink*> byKey_;
    std::map<int, Sink*> byId_;
    std::atomic<std::uint64_t> copies_{0};
};

}  // namespace ui_engine
