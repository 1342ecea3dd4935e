/*
 * Carries frames from a rendering thread into OpenGL textures and back out as images to paint. The
 * render callback only copies pixels into a staged image under the output's own mutex; withFrame
 * later uploads that image on the UI thread, reads it back and passes it on. The map of outputs
 * has a separate mutex, while the GL context, texture names and shown images are left to the UI
 * thread. Outputs are reference counted, so one can outlive its registration. The fake at the end
 * only records calls and hands out numbers.
 */
#include "ui_engine/gpu_textures.h"

#include <cstring>
#include <utility>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "gpu_texture_output.h"

namespace ui_engine {

struct QtGpuTextures::Output {
    KwGpuTextureOutput abi{};
    std::atomic<int> holds{1};  // the registry's own
    // Points at the registry's counter, so the registry must outlive every output that can still
    // render.
    std::atomic<std::uint64_t>* renders = nullptr;
    std::mutex mutex;
    bool closed = false;
    // The core's latest frame, not yet taken up into the texture.
    QImage staged;
    bool dirty = false;
    // UI thread only.
    GLuint texture = 0;
    QImage shown;

    // Relies on registerTexture having set opaque to the Output itself.
    static Output* of(KwGpuTextureOutput* o) { return static_cast<Output*>(o->opaque); }
    static void retain(KwGpuTextureOutput* o) { of(o)->holds.fetch_add(1, std::memory_order_relaxed); }
    static void release(KwGpuTextureOutput* o) {
        Output* self = of(o);
        // fetch_sub gives the count before the decrement, so 1 means this was the last hold. The
        // acquire-release order makes the other holders' writes visible before the delete. The
        // destructor makes no GL call, so this needs no current context.
        if (self->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete self;
    }
    static bool render(KwGpuTextureOutput* o, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                       std::uint32_t stride) {
        Output* self = of(o);
        // The size limit is tested before the product, so width * 4 is at most 65536 and cannot
        // wrap. A stride larger than that is accepted as row padding.
        if (!pixels || width == 0 || height == 0 || width > 16384 || height > 16384 || stride < width * 4) return false;
        std::lock_guard lock(self->mutex);
        // Checked under the same lock that unregisterTexture sets it under, so no frame is staged
        // after closing.
        if (self->closed) return false;
        const int w = static_cast<int>(width);
        const int h = static_cast<int>(height);
        // BGRA bytes are ARGB32 words on this little-endian machine.
        if (self->staged.width() != w || self->staged.height() != h) self->staged = QImage(w, h, QImage::Format_RGB32);
        // QImage is null when its memory could not be allocated.
        if (self->staged.isNull()) return false;
        // Row by row, since the source may be padded: with width 100 and stride 512, 400 bytes are
        // copied and 112 skipped.
        for (int y = 0; y < h; ++y)
            std::memcpy(self->staged.scanLine(y), pixels + static_cast<std::size_t>(y) * stride, width * 4u);
        // A frame not yet taken up is simply overwritten, so renders() can run ahead of uploads().
        self->dirty = true;
        self->renders->fetch_add(1, std::memory_order_relaxed);
        return true;
    }
};

struct QtGpuTextures::Gl {
    // Declared before the context so that it is destroyed after it.
    QOffscreenSurface surface;
    QOpenGLContext context;
    GLuint framebuffer = 0;
};

QtGpuTextures& QtGpuTextures::instance() {
    static QtGpuTextures* textures = new QtGpuTextures;  // lives as long as any core's hold
    return *textures;
}

QtGpuTextures::QtGpuTextures() = default;

QtGpuTextures::~QtGpuTextures() {
    std::lock_guard lock(mutex_);
    for (auto& [id, o] : outputs_) Output::release(&o->abi);
}

// An empty result means success, which is why callers test !makeCurrent(). Failures during the
// first setup are stored in glError_ and returned from then on; a failure once gl_ exists is not
// stored, so the next call tries again.
std::optional<std::string> QtGpuTextures::makeCurrent() {
    if (glError_) return glError_;
    if (!gl_) {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            glError_ = "no OpenGL context: there is no graphical application";
            return glError_;
        }
        auto gl = std::make_unique<Gl>();
        gl->surface.create();
        if (!gl->surface.isValid() || !gl->context.create()) {
            glError_ = "no OpenGL context can be made on this display";
            return glError_;
        }
        if (!gl->context.makeCurrent(&gl->surface)) {
            glError_ = "the OpenGL context cannot be made current";
            return glError_;
        }
        gl->context.functions()->glGenFramebuffers(1, &gl->framebuffer);
        // Assigned only after every step succeeded, so a non-null gl_ has a context and has been
        // through framebuffer creation.
        gl_ = std::move(gl);
        return std::nullopt;
    }
    if (!gl_->context.makeCurrent(&gl_->surface)) return std::string("the OpenGL context cannot be made current");
    return std::nullopt;
}

QCoro::Task<std::expected<std::optional<int>, std::string>> QtGpuTextures::registerTexture() {
    if (auto error = makeCurrent()) co_return std::unexpected(*error);
    auto* f = gl_->context.functions();
    GLuint texture = 0;
    f->glGenTextures(1, &texture);
    gl_->context.doneCurrent();
    // GL never hands out the name 0, so it means no texture was made: an empty id, not an error.
    if (texture == 0) co_return std::optional<int>();
    auto* o = new Output;
    o->abi.opaque = o;
    o->abi.retain = &Output::retain;
    o->abi.release = &Output::release;
    o->abi.render_bgra = &Output::render;
    o->renders = &renders_;
    o->texture = texture;
    std::lock_guard lock(mutex_);
    // Ids count up from 1 and are not reused, so an old id cannot reach a newer texture.
    const int id = nextId_++;
    outputs_[id] = o;
    co_return std::optional<int>(id);
}

std::optional<std::uintptr_t> QtGpuTextures::output(int id) const {
    std::lock_guard lock(mutex_);
    auto it = outputs_.find(id);
    if (it == outputs_.end()) return std::nullopt;
    // No hold is added here. The address rests on the registry's own hold, so a receiver that
    // keeps it past unregisterTexture needs its own through retain.
    return reinterpret_cast<std::uintptr_t>(&it->second->abi);
}

QCoro::Task<> QtGpuTextures::unregisterTexture(int id) {
    Output* o = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = outputs_.find(id);
        if (it == outputs_.end()) co_return;
        o = it->second;
        // Out of the map first, so that no later lookup finds an output that is being taken down.
        outputs_.erase(it);
    }
    {
        // The inner scope matters: the mutex lives inside the output and must be unlocked before
        // the release below, which may delete it.
        std::lock_guard lock(o->mutex);
        o->closed = true;
        o->staged = QImage();
    }
    o->shown = QImage();
    if (o->texture != 0 && !makeCurrent()) {
        gl_->context.functions()->glDeleteTextures(1, &o->texture);
        gl_->context.doneCurrent();
    }
    o->texture = 0;
    Output::release(&o->abi);
    co_return;
}

bool QtGpuTextures::withFrame(int id, const std::function<void(const QImage&)>& use) {
    Output* o = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = outputs_.find(id);
        if (it == outputs_.end()) return false;
        o = it->second;
    }
    QImage frame;
    {
        std::lock_guard lock(o->mutex);
        // Moves the image out and leaves a null one, so the lock is not held during the GL work
        // and the next render allocates afresh.
        if (o->dirty) frame = std::exchange(o->staged, QImage());
        o->dirty = false;
    }
    if (!frame.isNull() && !makeCurrent()) {
        // Into the texture, then back from it through a framebuffer: what is
        // painted is what the GPU holds.
        auto* f = gl_->context.functions();
        // This format's byte order in memory is what GL_RGBA with GL_UNSIGNED_BYTE reads.
        const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
        f->glBindTexture(GL_TEXTURE_2D, o->texture);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.constBits());
        f->glBindFramebuffer(GL_FRAMEBUFFER, gl_->framebuffer);
        // One framebuffer serves all textures, so the texture is attached anew for each upload.
        f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, o->texture, 0);
        if (f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            QImage back(rgba.size(), QImage::Format_RGBA8888);
            f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
            // Rows return in the order they were uploaded, so no vertical flip is needed.
            f->glReadPixels(0, 0, back.width(), back.height(), GL_RGBA, GL_UNSIGNED_BYTE, back.bits());
            o->shown = back.convertToFormat(QImage::Format_RGB32);
            uploads_.fetch_add(1, std::memory_order_relaxed);
        }
        f->glBindFramebuffer(GL_FRAMEBUFFER, gl_->context.defaultFramebufferObject());
        f->glBindTexture(GL_TEXTURE_2D, 0);
        gl_->context.doneCurrent();
    }
    // Without a new frame the last one read back is used again; null means none has ever got this
    // far.
    if (o->shown.isNull()) return false;
    use(o->shown);
    return true;
}

QCoro::Task<std::expected<std::optional<int>, std::string>> FakeGpuTextures::registerTexture() {
    calls.push_back("register");
    if (registerError) co_return std::unexpected(*registerError);
    if (answerNoId) co_return std::optional<int>();
    // Taken only on success, so scripted failures leave no gaps in the ids.
    const int id = nextId_++;
    registered[id] = true;
    co_return std::optional<int>(id);
}

std::optional<std::uintptr_t> FakeGpuTextures::output(int id) const {
    calls.push_back("output " + std::to_string(id));
    if (noOutput || !registered.contains(id)) return std::nullopt;
    // Id 3 gives 0x1003: a number to compare, with no object behind it.
    return static_cast<std::uintptr_t>(0x1000 + id);
}

QCoro::Task<> FakeGpuTextures::unregisterTexture(int id) {
    calls.push_back("unregister " + std::to_string(id));
    registered.erase(id);
    co_return;
}

}  // namespace ui_engine
