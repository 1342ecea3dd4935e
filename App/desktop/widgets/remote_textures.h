#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/texture_model.h"
#include "ui_engine/scheduler.h"

namespace ui_engine {
class GpuTextureRenderer;
class PixelBufferTextures;
}

namespace app {

class SessionCore;

// A display's pixel-buffer texture: made for a key the core draws, its sink
// registered with the core for (session, display).
class PixelbufferTexture final : public SessionTexture {
public:
    static constexpr std::chrono::milliseconds kUnregisterWait{100};
    PixelbufferTexture(SessionCore& core, ui_engine::PixelBufferTextures& textures, ui_engine::Scheduler& scheduler,
                       std::function<void(const std::string&)> log);
    ~PixelbufferTexture() override;

    void create(int display, std::string sessionId, std::string peerId, std::function<void(int id)> onId) override;
    QCoro::Task<> destroy(bool unregister) override;

    std::int64_t textureKey() const { return textureKey_; }
    int textureId() const { return textureId_; }

private:
    SessionCore& core_;
    ui_engine::PixelBufferTextures& textures_;
    ui_engine::Scheduler& scheduler_;
    std::function<void(const std::string&)> log_;
    std::int64_t textureKey_ = -1;
    int display_ = 0;
    std::optional<std::string> sessionId_;
    std::string peerId_;
    bool destroying_ = false;
    int textureId_ = -1;
    std::shared_ptr<bool> alive_;
};

// The GPU texture of a display, used only where the core renders into GPU
// textures (`main_has_gpu_texture_render`); elsewhere it makes and destroys
// nothing. Made by the GPU renderer, its output registered with the core for
// (session, display).
class GpuTexture final : public SessionTexture {
public:
    static constexpr std::chrono::milliseconds kUnregisterWait{100};
    GpuTexture(SessionCore& core, ui_engine::GpuTextureRenderer& renderer, ui_engine::Scheduler& scheduler,
               std::function<void(const std::string&)> log);
    ~GpuTexture() override;

    void create(int display, std::string sessionId, std::string peerId, std::function<void(int id)> onId) override;
    QCoro::Task<> destroy(bool unregister) override;

    bool supported() const { return supported_; }
    int textureId() const { return textureId_; }
    std::optional<std::uintptr_t> output() const { return output_; }

private:
    QCoro::Task<> registerTexture(std::function<void(int id)> onId);

    SessionCore& core_;
    ui_engine::GpuTextureRenderer& renderer_;
    ui_engine::Scheduler& scheduler_;
    std::function<void(const std::string&)> log_;
    bool supported_ = false;
    int textureId_ = -1;
    int display_ = 0;
    std::optional<std::string> sessionId_;
    std::string peerId_;
    bool destroying_ = false;
    std::optional<std::uintptr_t> output_;
    std::shared_ptr<bool> alive_;
};

class RemoteTextureFactory final : public TextureFactory {
public:
    RemoteTextureFactory(SessionCore& core, ui_engine::PixelBufferTextures& textures, ui_engine::GpuTextureRenderer& gpu,
                         ui_engine::Scheduler& scheduler, std::function<void(const std::string&)> log)
        : core_(core), textures_(textures), gpu_(gpu), scheduler_(scheduler), log_(std::move(log)) {}
    std::unique_ptr<SessionTexture> makePixelbufferTexture() override;
    std::unique_ptr<SessionTexture> makeGpuTexture() override;

private:
    SessionCore& core_;
    ui_engine::PixelBufferTextures& textures_;
    ui_engine::GpuTextureRenderer& gpu_;
    ui_engine::Scheduler& scheduler_;
    std::function<void(const std::string&)> log_;
};

}  // namespace app
