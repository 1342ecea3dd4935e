#include <cstring>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "generated_bridge/texture_sink.h"
#include "models/image_model.h"
#include "ui_engine/pixel_buffer_textures.h"

namespace {

// A 1440 x 900 view, as the e2e windows have, holds the scaled frame.
constexpr int kViewW = 1440, kViewH = 900;

QImage frame(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) row[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
    return image;
}

void BM_Memcpy(benchmark::State& state) {
    const auto w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<std::uint8_t> from(static_cast<std::size_t>(w) * h * 4, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(from.size()));
}

// The software road: the painter draws the frame into a target of its size
// (scale 1) or fitted into the view (adaptive).
void paintFrames(benchmark::State& state, bool fitted) {
    const auto w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const QImage image = frame(w, h);
    const double s = fitted ? std::min(double(kViewW) / w, double(kViewH) / h) : 1.0;
    QImage target(fitted ? kViewW : w, fitted ? kViewH : h, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        app::ImagePainter{&image, 0, 0, s}.paint(painter);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * w * h * 4);
}
void BM_PaintUnscaled(benchmark::State& state) { paintFrames(state, false); }
void BM_PaintAdaptive(benchmark::State& state) { paintFrames(state, true); }

// The texture road: the core copies a frame into the sink, the view draws
// the texture fitted into the view. Copies are counted per frame.
void BM_TextureWriteThenPaint(benchmark::State& state) {
    const auto w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    ui_engine::PixelBufferTextures textures;
    const int id = textures.create(1);
    auto* sink = reinterpret_cast<KwTextureSink*>(textures.nativePointer(1));
    const QImage source = frame(w, h);
    QImage target(kViewW, kViewH, QImage::Format_RGB32);
    const auto before = textures.copies();
    for (auto _ : state) {
        sink->write_bgra(sink, source.constBits(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                         static_cast<std::uint32_t>(source.bytesPerLine()));
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        textures.withFrame(id, [&](const QImage& f) { painter.drawImage(QRectF(0, 0, kViewW, kViewH), f); });
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["copies_per_frame"] =
        static_cast<double>(textures.copies() - before) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * w * h * 4);
    textures.close(1);
}

// Real time: Qt scales and converts on worker threads, so the CPU time of
// this thread alone would make a rate far above what the machine did.
void sizes(benchmark::internal::Benchmark* b) {
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Memcpy)->Apply(sizes);
BENCHMARK(BM_PaintUnscaled)->Apply(sizes);
BENCHMARK(BM_PaintAdaptive)->Apply(sizes);
BENCHMARK(BM_TextureWriteThenPaint)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
