#include "models/texture_model.h"

#include "models/ffi_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "models/shared_state.h"
#include "ui_engine/task_result.h"

namespace app {

std::shared_ptr<TextureControl> TextureModel::ensureControl(int display) {
    auto& c = controls_[display];
    if (!c) c = std::make_shared<TextureControl>();
    return c;
}

void TextureModel::create(int display) {
    auto ffi = parent_.lock();
    if (!ffi || !factory_) return;
    std::weak_ptr<FFI> weak = parent_;
    const std::string peer = peerId.empty() ? ffi->id : peerId;
    if (!pixelbuffer_.contains(display)) {
        auto t = std::shared_ptr<SessionTexture>(factory_->makePixelbufferTexture());
        pixelbuffer_[display] = t;
        t->create(display, ffi->sessionId(), peer, [weak, display](int id) {
            if (auto f = weak.lock()) f->textureModel->setRgbaTextureId(display, id);
        });
    }
    if (!gpu_.contains(display)) {
        auto t = std::shared_ptr<SessionTexture>(factory_->makeGpuTexture());
        gpu_[display] = t;
        t->create(display, ffi->sessionId(), peer, [weak, display](int id) {
            if (auto f = weak.lock()) f->textureModel->setGpuTextureId(display, id);
        });
    }
}

void TextureModel::remove(int display) {
    controls_.erase(display);
    if (auto it = pixelbuffer_.find(display); it != pixelbuffer_.end()) {
        ui_engine::spawn(it->second->destroy(true));
        pixelbuffer_.erase(it);
    }
    if (auto it = gpu_.find(display); it != gpu_.end()) {
        ui_engine::spawn(it->second->destroy(true));
        gpu_.erase(it);
    }
}

void TextureModel::updateCurrentDisplay(int display) {
    auto ffi = parent_.lock();
    if (!ffi) return;
    const auto& pi = *ffi->ffiModel->pi;
    if (display == -1) {
        const auto n = pi.getCurDisplays().size();
        for (std::size_t i = 0; i < n; ++i) create(static_cast<int>(i));
        return;
    }
    create(display);
    for (int i = 0; i < static_cast<int>(pi.displays.size()); ++i) {
        if (i != display) remove(i);
    }
}

void TextureModel::setTextureType(int display, bool isGpu) {
    auto ffi = parent_.lock();
    const std::string flag = isGpu ? "true" : "false";
    if (ffi) ffi->services().print("setTextureType: display=" + std::to_string(display) + ", isGpuTexture=" + flag);
    ensureControl(display)->setTextureType(isGpu);
    if (!ffi || ffi->ffiModel->pi->isSupportMultiUiSession) return;
    auto holder = shared_state::currentDisplay(ffi->services().registry, ffi->id);
    if (!holder || holder->get() == display) return;
    const int current = holder->get();
    ffi->services().print("setTextureType: currentDisplay=" + std::to_string(current) + ", isGpuTexture=" + flag);
    ensureControl(current)->setTextureType(isGpu);
}

QCoro::Task<> TextureModel::destroyAll(bool closeSession) {
    if (!parent_.lock()) co_return;
    auto pixelbuffer = pixelbuffer_;
    auto gpu = gpu_;
    for (auto& [d, t] : pixelbuffer) co_await t->destroy(closeSession);
    for (auto& [d, t] : gpu) co_await t->destroy(closeSession);
}

}  // namespace app
