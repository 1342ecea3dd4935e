#include <benchmark/benchmark.h>

#include <QApplication>

#include "desktop/pages/file_manager_page.h"
#include "desktop/widgets/file_list.h"
#include "fake_file_core.h"
#include "models/file_model_controller.h"

namespace {

using namespace app;

struct Side {
    ui_engine::ManualScheduler scheduler;
    FakeFileCore core;
    FileFetcher fetcher{scheduler, core, [] { return std::string("sid"); }};
    JobID ids{core};
    JobController jobs{scheduler, core, ids, [] { return std::string("sid"); }, [] { return nullptr; }};
    FileSessionLink link{[] { return std::optional<FileSessionLink::Peer>({"Linux", "1.3.3"}); }, [] { return nullptr; }, {}};
    FileController controller{scheduler, core, true, [] { return std::string("sid"); }, fetcher, jobs, link,
                              [] { return std::nullopt; }};
    ui_engine::Observable<std::string> search{std::string()};
};

FileDirectory folder(int n) {
    FileDirectory d;
    d.path = "/home/u";
    for (int i = 0; i < n; ++i) {
        auto e = std::make_shared<Entry>();
        e->entryType = i % 10 == 0 ? 0 : 4;
        e->name = "file_" + std::to_string(i);
        e->path = "/home/u/" + e->name;
        e->size = i * 37;
        e->modifiedTime = 1700000000 + i;
        d.entries.push_back(std::move(e));
    }
    return d;
}

// A new list on a folder of n entries, shown and painted once.
void BM_FirstPaint(benchmark::State& state) {
    Side side;
    const FileDirectory dir = folder(static_cast<int>(state.range(0)));
    // The listing is there (decoding and sorting it are the file model's).
    side.controller.directory.update([&dir](FileDirectory& d) { d = dir; });
    for (auto _ : state) {
        FileListView view({side.controller, side.search, side.scheduler, {}, {}, {}, [] { return 500; }, {},
                           [] { return 1280.0; }});
        view.resize(600, 800);
        QPixmap shot = view.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    state.SetLabel(std::to_string(state.range(0)) + " entries");
}

// One progress report on a list of n jobs, shown, until its repaint is done.
void BM_ProgressEvent(benchmark::State& state) {
    Side side;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) {
        Entry e;
        e.name = "f" + std::to_string(i);
        e.path = "/home/u/" + e.name;
        e.size = 1 << 20;
        side.jobs.addTransferJob(e, false);
    }
    FileJobList list(side.jobs, {});
    list.resize(400, 800);
    list.show();
    QApplication::processEvents();
    const std::int64_t id = side.jobs.jobTable[0]->id;
    std::int64_t done = 0;
    for (auto _ : state) {
        done += 1024;
        side.jobs.tryUpdateJobProgress({{"id", std::to_string(id)}, {"file_num", "0"}, {"speed", "2048"},
                                        {"finished_size", std::to_string(done)}});
        QApplication::processEvents();
    }
    state.SetLabel(std::to_string(n) + " jobs, " + std::to_string(list.repaintsRequested()) + " card repaints");
}

BENCHMARK(BM_FirstPaint)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressEvent)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
