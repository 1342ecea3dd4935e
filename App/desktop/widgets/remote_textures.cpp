#include "desktop/widgets/remote_textures.h"

#include <sstream>

#include "models/session_core.h"
#include "ui_engine/gpu_textures.h"
#include "ui_engine/pixel_buffer_textures.h"
#include "ui_engine/task_result.h"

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

GpuTexture::GpuTexture(SessionCore& core, ui_engine::GpuTextureRenderer& renderer, ui_engine::Scheduler& scheduler,
                       std::function<void(const std::string&)> log)
    : core_(core),
      renderer_(renderer),
      scheduler_(scheduler),
      log_(std::move(log)),
      supported_(core.mainHasGpuTextureRender()),
      alive_(std::make_shared<bool>(true)) {}

GpuTexture::~GpuTexture() { *alive_ = false; }

void GpuTexture::create(int display, std::string sessionId, std::string peerId, std::function<void(int id)> onId) {
    if (!supported_) return;
    sessionId_ = std::move(sessionId);
    display_ = display;
    peerId_ = std::move(peerId);
    ui_engine::spawn(registerTexture(std::move(onId)));
}

QCoro::Task<> GpuTexture::registerTexture(std::function<void(int id)> onId) {
    // The model may drop this object while the renderer answers.
    auto alive = alive_;
    auto asked = renderer_.registerTexture();
    auto answer = co_await std::move(asked);
    if (!*alive) co_return;
    if (!answer) {
        if (log_) log_("Failed to register gpu texture:" + answer.error());
        co_return;
    }
    if (!*answer) co_return;
    textureId_ = **answer;
    if (onId) onId(textureId_);
    output_ = renderer_.output(textureId_);
    if (output_) {
        if (auto registered = core_.sessionRegisterGpuTexture(*sessionId_, display_, *output_); !registered) {
            if (log_) log_("Failed to register gpu texture:" + registered.error());
            co_return;
        }
    }
    std::ostringstream line;
    line << "create gpu texture: peerId: " << peerId_ << " display:" << display_ << ", textureId:" << textureId_
         << ", output:" << (output_ ? std::to_string(*output_) : std::string("none"));
    if (log_) log_(line.str());
}

QCoro::Task<> GpuTexture::destroy(bool unregister) {
    if (destroying_ || !supported_ || !sessionId_ || textureId_ == -1) co_return;
    destroying_ = true;
    // The model may drop this object while it waits: the unregistration still happens.
    auto alive = alive_;
    auto& renderer = renderer_;
    const int id = textureId_;
    if (unregister) {
        (void)core_.sessionRegisterGpuTexture(*sessionId_, display_, 0);
        // The core stops rendering before the texture goes.
        co_await ui_engine::sleep_for(scheduler_, kUnregisterWait);
    }
    auto unregistering = renderer.unregisterTexture(id);
    co_await std::move(unregistering);
    if (!*alive) co_return;
    textureId_ = -1;
    destroying_ = false;
    if (log_)
        log_("destroy gpu texture: peerId: " + peerId_ + " display:" + std::to_string(display_) + ", textureId:" +
             std::to_string(id) + ", output:" + (output_ ? std::to_string(*output_) : std::string("none")));
}

std::unique_ptr<SessionTexture> RemoteTextureFactory::makePixelbufferTexture() {
    return std::make_unique<PixelbufferTexture>(core_, textures_, scheduler_, log_);
}

std::unique_ptr<SessionTexture> RemoteTextureFactory::makeGpuTexture() {
    return std::make_unique<GpuTexture>(core_, gpu_, scheduler_, log_);
}

}  // namespace app
