#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <memory>
#include <optional>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QObject>

#include "generated_bridge/frame_reader.h"
#include "generated_bridge/kestrova_impl.h"
#include "native_core/native_core.h"

namespace {

using namespace app::bridge;

QCoreApplication& qt_app() {
    static int argc = 1;
    static char name[] = "bench_bridge";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

struct Bridge {
    Bridge() {
        qt_app();
        native_core::NativeCore::instance().reset();
        native_core::NativeCore::instance().set_call_log(false);
        host = std::make_unique<BridgeHost>();
        impl = std::move(*KestrovaImpl::create(*host));
    }
    ~Bridge() {
        impl.reset();
        host.reset();
        native_core::NativeCore::instance().reset();
    }
    std::unique_ptr<BridgeHost> host;
    std::unique_ptr<KestrovaImpl> impl;
};

// Sleeps in the event loop until `done`: the overload with a time limit
// drops WaitForMoreEvents and would spin a core beside the one measured.
void spin_until(const bool& done) {
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// ---- sync: the bridge's round trip beside a direct C call

extern "C" __attribute__((noinline)) int32_t direct_double_click_time() {
    benchmark::ClobberMemory();
    return 500;
}

void BM_DirectCCall(benchmark::State& state) {
    auto* volatile fn = &direct_double_click_time;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn());
    }
}
BENCHMARK(BM_DirectCCall);

void BM_SyncCall(benchmark::State& state) {
    Bridge b;
    for (auto _ : state) {
        auto r = b.impl->getDoubleClickTime();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SyncCall);

// ---- async: post from the core's thread to the resumed coroutine, beside a queued event

const QEvent::Type kPing = static_cast<QEvent::Type>(QEvent::registerEventType());
struct Pong : QObject {
    bool* done = nullptr;
    bool event(QEvent* e) override {
        if (e->type() == kPing) {
            *done = true;
            return true;
        }
        return QObject::event(e);
    }
};

void BM_QueuedQtEvent(benchmark::State& state) {
    qt_app();
    Pong pong;
    bool done = false;
    pong.done = &done;
    for (auto _ : state) {
        done = false;
        QCoreApplication::postEvent(&pong, new QEvent(kPing));
        spin_until(done);
    }
}
BENCHMARK(BM_QueuedQtEvent)->UseRealTime();

// The same hop the core makes: another thread woken to post the event.
void BM_QueuedQtEventFromThread(benchmark::State& state) {
    qt_app();
    Pong pong;
    bool done = false;
    pong.done = &done;
    std::mutex m;
    std::condition_variable cv;
    int requests = 0;
    bool stop = false;
    std::thread poster([&] {
        std::unique_lock lock(m);
        while (true) {
            cv.wait(lock, [&] { return requests > 0 || stop; });
            if (stop) return;
            --requests;
            QCoreApplication::postEvent(&pong, new QEvent(kPing));
        }
    });
    for (auto _ : state) {
        done = false;
        {
            std::lock_guard lock(m);
            ++requests;
        }
        cv.notify_one();
        spin_until(done);
    }
    {
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_one();
    poster.join();
}
BENCHMARK(BM_QueuedQtEventFromThread)->UseRealTime();

QCoro::Task<void> await_version(KestrovaImpl& impl, bool* done) {
    auto r = co_await impl.mainGetVersion();
    benchmark::DoNotOptimize(r);
    *done = true;
}

void BM_AsyncCall(benchmark::State& state) {
    Bridge b;
    for (auto _ : state) {
        bool done = false;
        auto task = await_version(*b.impl, &done);
        spin_until(done);
    }
}
BENCHMARK(BM_AsyncCall)->UseRealTime();

// ---- frames: 1920x1080 BGRA through the frame reader, beside memcpy of one frame

constexpr int kWidth = 1920, kHeight = 1080;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> from(kFrameBytes, 7), to(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kFrameBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_MemcpyFrame);

// The time from a frame's item reaching this thread to its release: the
// stand-in painting the next frame on its own thread is not ours to time.
void BM_FrameThroughReader(benchmark::State& state) {
    // range(0) 1: decode into the image; 0: the hand-over alone (item, size, view, release).
    const bool decode = state.range(0) != 0;
    using Clock = std::chrono::steady_clock;
    auto& core = native_core::NativeCore::instance();
    Bridge b;
    core.set_peer_displays({{kWidth, kHeight}});
    core.set_frame_interval(std::chrono::milliseconds(0));
    auto reader = *FrameReader::create(process_image_lookup());
    const QUuid id = QUuid::createUuid();
    (void)b.impl->sessionAddSync(id, "bench", false, false, false, false, false, "", false, "", false, std::nullopt, "");
    // The image is the decoder's destination: the one copy a frame makes.
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    bool ready = false;
    int32_t display = 0;
    Clock::time_point arrived{};
    auto stream = b.impl->sessionStart(id, "bench");
    stream.listen([&](EventToUI&& item) {
        if (auto* r = item.get<EventToUI::Rgba>()) {
            arrived = Clock::now();
            display = r->field0;
            ready = true;
        }
    });
    for (auto _ : state) {
        spin_until(ready);
        ready = false;
        auto size = *b.impl->sessionGetRgbaSize(id, static_cast<uintptr_t>(display));
        if (auto view = reader.read(id, display, size); view && size == kFrameBytes && decode) {
            std::memcpy(image.bits(), view->data(), size);
        }
        benchmark::DoNotOptimize(image.constBits());
        (void)b.impl->sessionNextRgba(id, static_cast<uintptr_t>(display));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - arrived).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
    bool closed = false;
    auto close = [](KestrovaImpl& impl, QUuid sid, bool* done) -> QCoro::Task<void> {
        (void)co_await impl.sessionClose(sid);
        *done = true;
    }(*b.impl, id, &closed);
    spin_until(closed);
}
BENCHMARK(BM_FrameThroughReader)->Arg(1)->Arg(0)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
