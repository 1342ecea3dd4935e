// Uploads through the whole road (FileModel, the bridge, the stand-in core's
// job writing into the peer's folder) beside a plain copy of the same bytes
// with the same temporary-name-and-rename writes, in the same run: one file
// of 256 MiB, and 2,000 files of 16 KiB in one folder.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "generated_bridge/kestrova_impl.h"
#include "models/file_model.h"
#include "models/file_model_core.h"
#include "models/session_services.h"
#include "native_core/file_handlers.h"
#include "native_core/native_core.h"
#include "testkit/sandbox.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kBlock = 256 * 1024;  // the core's block

// Sleeps until the next event, as the window's own loop does: given a time,
// processEvents drops the wait and spins, taking a core from the core's job
// threads. The single-shot timer wakes the loop at the limit.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 120s) {
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(limit);
    while (!done()) {
        if (!deadline.isActive()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void writeFile(const fs::path& p, std::size_t size, char fill) {
    std::ofstream out(p, std::ios::binary);
    std::string block(kBlock, fill);
    for (std::size_t at = 0; at < size; at += block.size()) out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - at)));
}

// The baseline: the same blocks into a temporary name, renamed when whole.
void plainCopy(const fs::path& from, const fs::path& toDir) {
    const auto name = from.filename().string();
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const auto part = toDir / ("." + name + ".part");
    const int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    std::vector<char> buf(kBlock);
    for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;) {
        if (::write(out, buf.data(), static_cast<std::size_t>(n)) != n) break;
    }
    ::close(in);
    ::close(out);
    fs::rename(part, toDir / name);
}

struct Road {
    testkit::TempDir dir{"kestrova-transfer-bench"};
    fs::path local = dir.path() / "here";
    fs::path peer = dir.path() / "peer-files";
    fs::path plain = dir.path() / "plain";
    std::unique_ptr<app::bridge::BridgeHost> host;
    std::unique_ptr<app::bridge::KestrovaImpl> impl;
    ui_engine::QtScheduler scheduler;
    std::unique_ptr<app::FileCore> core;
    std::unique_ptr<app::JobID> ids;
    app::LoggingSessionDialogs dialogs{[](const std::string&) {}};
    std::shared_ptr<app::FileModel> model;
    app::bridge::BridgeStream<app::bridge::EventToUI> stream;
    QUuid id = QUuid::createUuid();
    std::string sid = id.toString(QUuid::WithoutBraces).toStdString();

    Road() {
        auto& nc = native_core::NativeCore::instance();
        nc.reset();
        nc.set_call_log(false);
        fs::create_directories(local);
        fs::create_directories(plain);
        native_core::FilePeerSettings settings;
        settings.folder = peer;
        settings.jobs_dir = dir.path() / "peer-jobs";
        native_core::configure_peer_files(nc, settings);
        host = std::make_unique<app::bridge::BridgeHost>();
        impl = std::move(*app::bridge::KestrovaImpl::create(*host));
        core = app::bridgeFileCore([this] { return impl.get(); });
        ids = std::make_unique<app::JobID>(*core);
        (void)impl->sessionAddSync(id, "111222333", true, false, false, false, false, "", false, "", false, std::nullopt, "");
        model = app::FileModel::create(app::FileModel::Deps{
            scheduler, *core, *ids, [this] { return sid; },
            app::FileSessionLink{[] { return std::optional<app::FileSessionLink::Peer>({"Linux", "1.4.5"}); },
                                 [this] { return &dialogs; }, {}},
            {}, {}});
        model->evtLoop.onReady();
        stream = impl->sessionStart(id, "111222333");
        stream.listen([this](app::bridge::EventToUI&& item) {
            auto* e = item.get<app::bridge::EventToUI::Event>();
            if (!e) return;
            auto evt = nlohmann::json::parse(e->field0, nullptr, false);
            const std::string name = evt.is_object() ? evt.value("name", "") : "";
            if (name == "job_progress") model->jobController.tryUpdateJobProgress(evt);
            if (name == "job_error") model->handleJobError(evt);
            if (name == "job_done") model->jobController.jobDone(evt);
            if (name == "file_dir") model->receiveFileDir(evt);
        }, [](std::optional<app::bridge::CallError>) {});
        open(model->localController, local.string());
        open(model->remoteController, "/home/peer");
    }
    ~Road() {
        model.reset();
        (void)impl->sessionClose(id);
        impl.reset();
        host.reset();
        native_core::NativeCore::instance().reset();
    }
    void open(app::FileController& side, const std::string& path) {
        bool done = false;
        ui_engine::spawn([](app::FileController& s, std::string p, bool* out) -> QCoro::Task<> {
            co_await s.openDirectory(p);
            *out = true;
        }(side, path, &done));
        runUntil([&] { return done; });
    }
    // Sends the local entry of this name to the peer's home and waits for its job.
    bool upload(const std::string& name) {
        std::vector<app::EntryPtr> chosen;
        for (const auto& e : model->localController.directory.get().entries) {
            if (e->name == name) chosen.push_back(e);
        }
        if (chosen.size() != 1) return false;
        app::SelectedItems items(true);
        items.selectAll(chosen);
        const auto first = model->jobController.jobTable.size();
        ui_engine::spawn(model->localController.sendFiles(items, model->remoteController.directoryData()));
        if (model->jobController.jobTable.size() != first + 1) return false;
        auto row = model->jobController.jobTable[first];
        return runUntil([&] { return row->state == app::JobState::done || row->state == app::JobState::error; }) &&
               row->state == app::JobState::done;
    }
};

QCoreApplication& qtApp() {
    static int argc = 1;
    static char name[] = "bench_file_transfer";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

constexpr std::size_t kBig = 256u * 1024 * 1024;
constexpr int kSmallCount = 2000;
constexpr std::size_t kSmall = 16 * 1024;

void BM_PlainCopy_OneFile256MiB(benchmark::State& state) {
    qtApp();
    Road road;
    writeFile(road.local / "big.bin", kBig, 'b');
    for (auto _ : state) {
        plainCopy(road.local / "big.bin", road.plain);
        state.PauseTiming();
        fs::remove(road.plain / "big.bin");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBig));
}

void BM_Upload_OneFile256MiB(benchmark::State& state) {
    qtApp();
    Road road;
    writeFile(road.local / "big.bin", kBig, 'b');
    road.open(road.model->localController, road.local.string());
    for (auto _ : state) {
        if (!road.upload("big.bin")) state.SkipWithError("the upload failed");
        state.PauseTiming();
        fs::remove(road.peer / "home" / "peer" / "big.bin");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBig));
}

void makeSmallFiles(const fs::path& dir) {
    fs::create_directories(dir);
    for (int i = 0; i < kSmallCount; ++i) writeFile(dir / ("f" + std::to_string(i)), kSmall, static_cast<char>('a' + i % 26));
}

void BM_PlainCopy_2000Files16KiB(benchmark::State& state) {
    qtApp();
    Road road;
    makeSmallFiles(road.local / "many");
    for (auto _ : state) {
        fs::create_directories(road.plain / "many");
        for (const auto& e : fs::directory_iterator(road.local / "many")) plainCopy(e.path(), road.plain / "many");
        state.PauseTiming();
        fs::remove_all(road.plain / "many");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSmallCount * static_cast<std::int64_t>(kSmall));
}

void BM_Upload_2000Files16KiB(benchmark::State& state) {
    qtApp();
    Road road;
    makeSmallFiles(road.local / "many");
    road.open(road.model->localController, road.local.string());
    for (auto _ : state) {
        if (!road.upload("many")) state.SkipWithError("the upload failed");
        state.PauseTiming();
        fs::remove_all(road.peer / "home" / "peer" / "many");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSmallCount * static_cast<std::int64_t>(kSmall));
}

BENCHMARK(BM_PlainCopy_OneFile256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload_OneFile256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainCopy_2000Files16KiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload_2000Files16KiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
