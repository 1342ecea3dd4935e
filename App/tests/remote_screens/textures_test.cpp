#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/widgets/remote_textures.h"
#include "generated_bridge/texture_sink.h"
#include "session_fakes.h"
#include "ui_engine/gpu_textures.h"
#include "ui_engine/pixel_buffer_textures.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

KwTextureSink* sinkOf(std::uintptr_t ptr) { return reinterpret_cast<KwTextureSink*>(ptr); }

std::vector<std::uint8_t> bgra(int w, int h, std::uint8_t blue) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4), 0);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = blue;
    return px;
}

TEST(PixelBufferTextures, TheCoresHoldOutlivesTheCloseAndItsWritesAreDropped) {
    ui_engine::PixelBufferTextures textures;
    const int id = textures.create(7);
    ASSERT_NE(id, -1);
    EXPECT_EQ(textures.create(7), -1) << "one texture per key";
    KwTextureSink* sink = sinkOf(textures.nativePointer(7));
    ASSERT_NE(sink, nullptr);
    sink->retain(sink);  // the core keeps the pointer
    auto px = bgra(4, 2, 0xC0);
    EXPECT_TRUE(sink->write_bgra(sink, px.data(), 4, 2, 16));
    QRgb seen = 0;
    EXPECT_TRUE(textures.withFrame(id, [&seen](const QImage& f) { seen = f.pixel(3, 1); }));
    EXPECT_EQ(qBlue(seen), 0xC0);
    // A moved tab: the old window closes the texture while the core still holds it.
    textures.close(7);
    EXPECT_EQ(textures.nativePointer(7), 0u);
    EXPECT_FALSE(textures.withFrame(id, [](const QImage&) {}));
    EXPECT_FALSE(sink->write_bgra(sink, px.data(), 4, 2, 16)) << "dropped, and the sink is still valid memory";
    EXPECT_EQ(textures.copies(), 1u);
    sink->release(sink);  // the last hold frees it
}

TEST(PixelBufferTextures, BadFramesAreRefusedAndPaddedRowsCopiedOnce) {
    ui_engine::PixelBufferTextures textures;
    const int id = textures.create(1);
    KwTextureSink* sink = sinkOf(textures.nativePointer(1));
    auto px = bgra(3, 2, 0x40);
    EXPECT_FALSE(sink->write_bgra(sink, nullptr, 3, 2, 12));
    EXPECT_FALSE(sink->write_bgra(sink, px.data(), 0, 2, 12));
    EXPECT_FALSE(sink->write_bgra(sink, px.data(), 3, 2, 8)) << "stride shorter than a row";
    std::vector<std::uint8_t> padded(2 * 16, 0);
    padded[16 + 8] = 0x55;  // pixel (2, 1)
    EXPECT_TRUE(sink->write_bgra(sink, padded.data(), 3, 2, 16));
    EXPECT_EQ(textures.copies(), 1u);
    textures.withFrame(id, [](const QImage& f) {
        EXPECT_EQ(f.size(), QSize(3, 2));
        EXPECT_EQ(qBlue(f.pixel(2, 1)), 0x55);
    });
    textures.close(1);
}

class Textures : public ::testing::Test {
protected:
    Textures() { testing::qtApp(); }
    testing::FakeSessionCore core;
    ui_engine::ManualScheduler scheduler;
    ui_engine::PixelBufferTextures textures;
    std::vector<std::string> logs;
    PixelbufferTexture texture{core, textures, scheduler, [this](const std::string& l) { logs.push_back(l); }};
};

TEST_F(Textures, CreationRegistersTheSinkAndDestructionWithdrawsItFirst) {
    int shown = -1;
    texture.create(1, "sid", "123", [&shown](int id) { shown = id; });
    EXPECT_NE(shown, -1);
    EXPECT_EQ(core.pixelbufferSinks[1], textures.nativePointer(texture.textureKey()));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].rfind("create pixelbuffer texture: peerId: 123 display:1, textureId:", 0), 0u);
    const auto key = texture.textureKey();
    ui_engine::spawn(texture.destroy(true));
    ui_engine::spawn(texture.destroy(true));  // a second request while the first runs
    EXPECT_EQ(core.pixelbufferSinks[1], 0u);
    EXPECT_NE(textures.nativePointer(key), 0u) << "closed only after the wait";
    scheduler.advance(PixelbufferTexture::kUnregisterWait);
    EXPECT_EQ(textures.nativePointer(key), 0u);
    EXPECT_EQ(core.count("session_register_pixelbuffer_texture 1 0"), 1);
    EXPECT_EQ(texture.textureKey(), -1);
    ui_engine::spawn(texture.destroy(true));
    EXPECT_EQ(core.count("session_register_pixelbuffer_texture 1 0"), 1) << "after completion nothing happens";
}

TEST_F(Textures, AHandedOverTabClosesWithoutWithdrawingAndAFailedTextureStaysUnregistered) {
    texture.create(0, "sid", "123", nullptr);
    const auto key = texture.textureKey();
    ui_engine::spawn(texture.destroy(false));
    EXPECT_EQ(textures.nativePointer(key), 0u) << "closed at once";
    EXPECT_FALSE(core.called("session_register_pixelbuffer_texture 0 0"));

    textures.refuseCreate = [] { return true; };
    PixelbufferTexture failed(core, textures, scheduler, nullptr);
    bool told = false;
    failed.create(2, "sid", "123", [&told](int) { told = true; });
    EXPECT_FALSE(told);
    EXPECT_EQ(failed.textureId(), -1);
    EXPECT_FALSE(core.pixelbufferSinks.contains(2));
    // Its key is still closed on destruction.
    ui_engine::spawn(failed.destroy(true));
    scheduler.advance(PixelbufferTexture::kUnregisterWait);
    EXPECT_EQ(failed.textureKey(), -1);
}

TEST_F(Textures, GpuTexturesAreInertWithoutGpuRendering) {
    ui_engine::FakeGpuTextures gpu;
    RemoteTextureFactory factory(core, textures, gpu, scheduler, nullptr);
    auto made = factory.makeGpuTexture();
    bool told = false;
    made->create(0, "sid", "123", [&told](int) { told = true; });
    ui_engine::spawn(made->destroy(true));
    scheduler.advance(GpuTexture::kUnregisterWait);
    EXPECT_FALSE(told);
    EXPECT_FALSE(static_cast<GpuTexture&>(*made).supported());
    EXPECT_TRUE(gpu.calls.empty());
    EXPECT_FALSE(core.called("session_register_gpu_texture"));
}

struct GpuTextures : Textures {
    GpuTextures() { core.answers["main_has_gpu_texture_render"] = "true"; }
    ui_engine::FakeGpuTextures gpu;
};

TEST_F(GpuTextures, CreationRegistersTheOutputAndDestructionWithdrawsItFirst) {
    GpuTexture made(core, gpu, scheduler, [this](const std::string& l) { logs.push_back(l); });
    int shown = -1;
    made.create(1, "sid", "123", [&shown](int id) { shown = id; });
    scheduler.run_ready();
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(core.gpuOutputs[1], 0x1001u);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "create gpu texture: peerId: 123 display:1, textureId:1, output:4097");
    ui_engine::spawn(made.destroy(true));
    ui_engine::spawn(made.destroy(true));  // a second request while the first runs
    EXPECT_EQ(core.gpuOutputs[1], 0u);
    EXPECT_TRUE(gpu.registered.contains(1)) << "unregistered only after the wait";
    scheduler.advance(GpuTexture::kUnregisterWait);
    EXPECT_FALSE(gpu.registered.contains(1));
    EXPECT_EQ(core.count("session_register_gpu_texture 1 0"), 1);
    EXPECT_EQ(made.textureId(), -1);
    EXPECT_EQ(logs.back(), "destroy gpu texture: peerId: 123 display:1, textureId:1, output:4097");
    ui_engine::spawn(made.destroy(true));
    scheduler.advance(GpuTexture::kUnregisterWait);
    EXPECT_EQ(std::count(gpu.calls.begin(), gpu.calls.end(), "unregister 1"), 1) << "after completion nothing happens";

    // A tab that moves to another window: unregistered at once, the core's registration left for the new window.
    GpuTexture moved(core, gpu, scheduler, nullptr);
    moved.create(0, "sid", "123", nullptr);
    scheduler.run_ready();
    ui_engine::spawn(moved.destroy(false));
    EXPECT_EQ(moved.textureId(), -1);
    EXPECT_FALSE(core.called("session_register_gpu_texture 0 0"));
}

TEST_F(GpuTextures, ARendererOrCoreThatFailsIsLoggedAndLeavesTheDisplayWithoutATexture) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool told;
        bool registered;
        std::string log;
    };
    const Case cases[] = {
        {"the renderer fails", [this] { gpu.registerError = "no OpenGL context"; }, false, false,
         "Failed to register gpu texture:no OpenGL context"},
        {"the renderer makes no texture", [this] { gpu.answerNoId = true; }, false, false, ""},
        {"the texture has no output", [this] { gpu.noOutput = true; }, true, false,
         "create gpu texture: peerId: 123 display:0, textureId:1, output:none"},
        {"the core refuses the output", [this] { core.errors["session_register_gpu_texture"] = "refused"; }, true, false,
         "Failed to register gpu texture:refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gpu = ui_engine::FakeGpuTextures{};
        core.errors.clear();
        core.gpuOutputs.clear();
        logs.clear();
        c.arrange();
        GpuTexture made(core, gpu, scheduler, [this](const std::string& l) { logs.push_back(l); });
        bool told = false;
        made.create(0, "sid", "123", [&told](int) { told = true; });
        scheduler.run_ready();
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(core.gpuOutputs.contains(0), c.registered);
        EXPECT_EQ(logs, c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
    }
}

}  // namespace
}  // namespace app
