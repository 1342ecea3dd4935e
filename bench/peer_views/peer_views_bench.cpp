#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <benchmark/benchmark.h>

#include "common/widgets/autocomplete.h"
#include "common/widgets/peers_view.h"
#include "fake_peer_tab_core.h"

namespace {

app::Peer makePeer(int i, int salt = 0) {
    app::Peer p;
    p.id = std::to_string(100000000 + (i * 7919 + salt) % 1000003);
    p.username = "user" + std::to_string(i);
    p.hostname = "Host-" + std::to_string(i);
    p.platform = i % 2 ? "Mac OS" : "Linux";
    p.alias = i % 5 ? "" : "Desk " + std::to_string(i);
    p.online = i % 3 == 0;
    return p;
}

app::PeerList makePeers(int n, int salt = 0) {
    app::PeerList out;
    for (int i = 0; i < n; ++i) out.push_back(makePeer(i, salt));
    return out;
}

// One keystroke: the list matched against the search text and sorted.
void BM_SearchKeystroke1000(benchmark::State& state) {
    auto peers = makePeers(1000);
    for (auto _ : state) {
        auto shown = app::matchPeers("host-1", "Remote Host", peers, app::common::PeerTabIndex::fav, false);
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_SearchKeystroke1000);

void BM_BaselineSortIds1000(benchmark::State& state) {
    std::vector<std::string> ids;
    for (const auto& p : makePeers(1000)) ids.push_back(p.id);
    for (auto _ : state) {
        auto copy = ids;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_BaselineSortIds1000);

// The grid look of 1,000 peers in a window: match, layout and the cards on screen.
void BM_GridOf1000Peers(benchmark::State& state) {
    app::testing::PeerEngine e;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : makePeers(1000)) list.push_back(nlohmann::json::parse(p.toJson().dump()));
    ui_engine::spawn(e.context().platformFFI().tryHandle({{"name", "load_fav_peers"}, {"peers", list.dump()}}));
    e.run();
    for (auto _ : state) {
        auto* view = new app::FavoritePeersView(e.context());
        view->resize(1200, 800);
        view->show();
        benchmark::DoNotOptimize(view->cardWidgetCount());
        delete view;
        e.run();
    }
}
BENCHMARK(BM_GridOf1000Peers)->Unit(benchmark::kMillisecond);

void BM_BaselineGridOf1000Labels(benchmark::State& state) {
    for (auto _ : state) {
        auto* box = new QWidget;
        auto* grid = new QGridLayout(box);
        for (int i = 0; i < 1000; ++i) grid->addWidget(new QLabel(QString::number(100000000 + i)), i / 5, i % 5);
        box->resize(1200, 800);
        box->show();
        benchmark::DoNotOptimize(grid->count());
        delete box;
    }
}
BENCHMARK(BM_BaselineGridOf1000Labels)->Unit(benchmark::kMillisecond);

void BM_SuggestionMerge4x2000(benchmark::State& state) {
    auto ab = makePeers(2000, 1), group = makePeers(2000, 2), lan = makePeers(2000, 3), recent = makePeers(2000, 4);
    std::vector<std::string> recentIds;
    for (const auto& p : recent) recentIds.push_back(p.id);
    for (auto _ : state) {
        auto merged = app::AllPeersLoader::mergeAutocompletePeers(ab, group, lan, recent, recentIds);
        benchmark::DoNotOptimize(merged.data());
    }
}
BENCHMARK(BM_SuggestionMerge4x2000);

void BM_BaselineHashIds4x2000(benchmark::State& state) {
    auto ab = makePeers(2000, 1), group = makePeers(2000, 2), lan = makePeers(2000, 3), recent = makePeers(2000, 4);
    for (auto _ : state) {
        std::unordered_map<std::string, std::size_t> ids;
        for (const auto* source : {&ab, &group, &lan, &recent})
            for (const auto& p : *source) ids.try_emplace(p.id, ids.size());
        benchmark::DoNotOptimize(ids.size());
    }
}
BENCHMARK(BM_BaselineHashIds4x2000);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app::testing::qtApp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
