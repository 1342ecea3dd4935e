#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <qcoro/qcorotask.h>

namespace ui_engine {

// The GPU texture renderer: textures in the GPU's memory that the native
// core renders frames into through their output (gpu_texture_output.h).
class GpuTextureRenderer {
public:
    virtual ~GpuTextureRenderer() = default;
    // A new texture's id; nothing when the renderer made none; an error text
    // when it could not (no GPU context here).
    virtual QCoro::Task<std::expected<std::optional<int>, std::string>> registerTexture() = 0;
    // The output pointer of an id, which the core renders into; nothing for an unknown id.
    virtual std::optional<std::uintptr_t> output(int id) const = 0;
    // The texture goes; an output the core still holds drops its frames.
    virtual QCoro::Task<> unregisterTexture(int id) = 0;
};

// The renderer on OpenGL through Qt. Each texture is a GL texture of one
// context on the UI thread: a frame the core renders from its own thread is
// taken up into the texture when the view next draws it, and the painted
// view reads the texture back. One per process, so that an output pointer
// means the same in every window.
class QtGpuTextures final : public GpuTextureRenderer {
public:
    static QtGpuTextures& instance();
    QtGpuTextures();
    ~QtGpuTextures() override;
    QtGpuTextures(const QtGpuTextures&) = delete;
    QtGpuTextures& operator=(const QtGpuTextures&) = delete;

    QCoro::Task<std::expected<std::optional<int>, std::string>> registerTexture() override;
    std::optional<std::uintptr_t> output(int id) const override;
    QCoro::Task<> unregisterTexture(int id) override;

    // On the UI thread: runs `use` with the texture's frame as the GPU holds
    // it; false when the id is unknown or nothing was rendered into it yet.
    bool withFrame(int id, const std::function<void(const QImage&)>& use);

    // Frames the core rendered, and frames taken up into GPU textures.
    std::uint64_t renders() const { return renders_.load(); }
    std::uint64_t uploads() const { return uploads_.load(); }

    struct Output;

private:
    struct Gl;
    // Makes the context current on the UI thread; the error when there is none.
    std::optional<std::string> makeCurrent();

    std::unique_ptr<Gl> gl_;
    std::optional<std::string> glError_;
    mutable std::mutex mutex_;
    int nextId_ = 1;
    std::map<int, Output*> outputs_;
    std::atomic<std::uint64_t> renders_{0};
    std::atomic<std::uint64_t> uploads_{0};
};

// Answers registrations as told and records what App asked ("register",
// "output 3", "unregister 3"); each output is a distinct fake pointer.
class FakeGpuTextures final : public GpuTextureRenderer {
public:
    QCoro::Task<std::expected<std::optional<int>, std::string>> registerTexture() override;
    std::optional<std::uintptr_t> output(int id) const override;
    QCoro::Task<> unregisterTexture(int id) override;

    mutable std::vector<std::string> calls;
    std::optional<std::string> registerError;  // the next registrations fail with it
    bool answerNoId = false;                    // registrations answer no id
    bool noOutput = false;                      // outputs are unknown
    std::map<int, bool> registered;

private:
    int nextId_ = 1;
};

}  // namespace ui_engine
