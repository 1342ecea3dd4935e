#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "ui_engine/observable.h"

namespace app {

class FFI;

// One texture of a remote display that the core paints into. The textures
// themselves belong to the session pages; the model reaches them only
// through this seam.
class SessionTexture {
public:
    virtual ~SessionTexture() = default;
    // Registers the texture with the core; onId gets the platform's texture id once it exists.
    virtual void create(int display, std::string sessionId, std::string peerId, std::function<void(int id)> onId) = 0;
    // With closeSession the texture is withdrawn from the core first.
    virtual QCoro::Task<> destroy(bool closeSession) = 0;
};

class TextureFactory {
public:
    virtual ~TextureFactory() = default;
    virtual std::unique_ptr<SessionTexture> makePixelbufferTexture() = 0;
    virtual std::unique_ptr<SessionTexture> makeGpuTexture() = 0;
};

// Which texture of a display the image view shows.
class TextureControl {
public:
    ui_engine::Observable<int> textureId{-1};
    int rgbaTextureId = -1;
    int gpuTextureId = -1;
    bool isGpuTexture = false;

    void setTextureType(bool isGpu) {
        isGpuTexture = isGpu;
        textureId.set(isGpu ? gpuTextureId : rgbaTextureId);
    }
    void setRgbaTextureId(int id) {
        rgbaTextureId = id;
        if (!isGpuTexture) textureId.set(id);
    }
    void setGpuTextureId(int id) {
        gpuTextureId = id;
        if (isGpuTexture) textureId.set(id);
    }
};

// The texture frame path of one session: per shown display a control and its textures.
class TextureModel {
public:
    TextureModel(std::weak_ptr<FFI> parent, TextureFactory* factory) : parent_(std::move(parent)), factory_(factory) {}

    // The peer the textures are made for; the session sets it before it
    // makes the first ones (its own id is set later).
    std::string peerId;

    void updateCurrentDisplay(int display);
    void setTextureType(int display, bool isGpu);
    std::shared_ptr<TextureControl> ensureControl(int display);
    void setRgbaTextureId(int display, int id) { ensureControl(display)->setRgbaTextureId(id); }
    void setGpuTextureId(int display, int id) { ensureControl(display)->setGpuTextureId(id); }
    QCoro::Task<> onRemotePageDispose(bool closeSession) { return destroyAll(closeSession); }
    QCoro::Task<> onViewCameraPageDispose(bool closeSession) { return destroyAll(closeSession); }

    const std::map<int, std::shared_ptr<TextureControl>>& controls() const { return controls_; }
    // Told of every frame the core painted into a texture (the view repaints).
    ui_engine::Listeners frames;
    bool hasPixelbufferTexture(int display) const { return pixelbuffer_.contains(display); }
    bool hasGpuTexture(int display) const { return gpu_.contains(display); }

private:
    void create(int display);
    void remove(int display);
    QCoro::Task<> destroyAll(bool closeSession);

    std::weak_ptr<FFI> parent_;
    TextureFactory* factory_;
    std::map<int, std::shared_ptr<TextureControl>> controls_;
    std::map<int, std::shared_ptr<SessionTexture>> pixelbuffer_;
    std::map<int, std::shared_ptr<SessionTexture>> gpu_;
};

}  // namespace app
