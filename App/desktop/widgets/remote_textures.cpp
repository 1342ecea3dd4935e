#include "desktop/widgets/remote_textures.h"

#include <sstream>

#include "models/session_core.h"
#include "ui_engine/pixel_buffer_textures.h"

namespace app {

PixelbufferTexture::PixelbufferTexture(SessionCore& core, ui_engine::PixelBufferTextures& textures,
                                       ui_engine::Scheduler& scheduler, std::function<void(const std::string&)> log)
    : core_(core), textures_(textures), scheduler_(scheduler), log_(std::move(log)), alive_(std::make_shared<bool>(true)) {}

PixelbufferTexture::~PixelbufferTexture() { *alive_ = false; }

void PixelbufferTexture::create(int display, std::string sessionId, std::string peerId, std::function<void(int id)> onId) {
    display_ = display;
    textureKey_ = core_.getNextTextureKey();
    sessionId_ = std::move(sessionId);
    peerId_ = std::move(peerId);
    textureId_ = textures_.create(textureKey_);
    // A texture the renderer could not make stays unregistered; its display shows nothing.
    if (textureId_ == -1) return;
    if (onId) onId(textureId_);
    const std::uintptr_t ptr = textures_.nativePointer(textureKey_);
    core_.sessionRegisterPixelbufferTexture(*sessionId_, display_, ptr);
    std::ostringstream line;
    line << "create pixelbuffer texture: peerId: " << peerId_ << " display:" << display_ << ", textureId:" << textureId_
         << ", texturePtr:" << ptr;
    if (log_) log_(line.str());
}

QCoro::Task<> PixelbufferTexture::destroy(bool unregister) {
    if (destroying_ || textureKey_ == -1 || !sessionId_) co_return;
    destroying_ = true;
    // The model may drop this object while it waits: the close still happens.
    auto alive = alive_;
    auto& textures = textures_;
    const std::int64_t key = textureKey_;
    if (unregister) {
        core_.sessionRegisterPixelbufferTexture(*sessionId_, display_, 0);
        // The core stops painting before the texture goes.
        co_await ui_engine::sleep_for(scheduler_, kUnregisterWait);
    }
    textures.close(key);
    if (!*alive) co_return;
    textureKey_ = -1;
    destroying_ = false;
    if (log_)
        log_("destroy pixelbuffer texture: peerId: " + peerId_ + " display:" + std::to_string(display_) +
             ", textureId:" + std::to_string(textureId_));
}

std::unique_ptr<SessionTexture> RemoteTextureFactory::makePixelbufferTexture() {
    return std::make_unique<PixelbufferTexture>(core_, textures_, scheduler_, log_);
}

std::unique_ptr<SessionTexture> RemoteTextureFactory::makeGpuTexture() {
    return std::make_unique<GpuTexture>(core_.mainHasGpuTextureRender());
}

}  // namespace app
