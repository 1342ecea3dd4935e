#include <string>
#include <unordered_map>
#include <vector>

#include <QApplication>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "fake_account_core.h"
#include "fake_dialog_core.h"
#include "models/ab_model.h"
#include "models/user_model.h"
#include "ui_engine/task_result.h"

namespace {

using json = nlohmann::json;

app::Peer makePeer(int i) {
    app::Peer p;
    p.id = std::to_string(100000000 + i);
    p.username = "user" + std::to_string(i);
    p.hostname = "host-" + std::to_string(i);
    p.platform = i % 2 ? "Mac OS" : "Linux";
    p.hash = "hash" + std::to_string(i);
    p.tags = json::array({"work", "lab"});
    return p;
}

struct Fixture {
    app::testing::AccountEngine e;
    std::shared_ptr<app::testing::FakeDialogCore> dialogs = std::make_shared<app::testing::FakeDialogCore>();
    app::UserModel user{e.context(), nullptr};
    app::AbModel model{e.context(), user};
    std::shared_ptr<app::Ab> book;
    std::vector<app::Peer> recent;
    Fixture() {
        e.context().registry().put<app::DialogCore>(dialogs, {}, true);
        e.core->local["access_token"] = "tok";
        user.userName.set("ann");
        book = std::make_shared<app::Ab>(e.context(), model, app::AbProfile{"P", app::kPersonalAbName, "ann", "", nullptr, 1}, true);
        app::PeerList peers;
        for (int i = 0; i < 5000; ++i) peers.push_back(makePeer(i));
        book->setPeers(std::move(peers));
        book->tags.set({"work", "lab"});
        book->tagColors.set({{"work", 1u}, {"lab", 2u}});
        book->initialized = true;
        model.addressbooks.set({{app::kPersonalAbName, book}});
        model.currentName.set(app::kPersonalAbName);
        // Every fifth book peer, as the recent sessions saw it: nothing changed.
        for (int i = 0; i < 5000; i += 5) recent.push_back(makePeer(i));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SyncRecent1000(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto done = ui_engine::spawn(f.book->syncFromRecent(f.recent));
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_SyncRecent1000);

// Baseline: the same ids put in a hash map and every book peer looked up.
void BM_HashLookup1000(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        std::unordered_map<std::string, const app::Peer*> byId;
        for (const auto& r : f.recent) byId.try_emplace(r.id, &r);
        std::size_t found = 0;
        for (const auto& p : *f.book->peers) found += byId.count(p.id);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_HashLookup1000);

void BM_CacheWriteRead5000(benchmark::State& state) {
    auto& f = fixture();
    app::AbModel reader{f.e.context(), f.user};
    for (auto _ : state) {
        f.e.core->abCache = app::abCacheText(f.model.addressbooks.get(), f.model.currentName.get(), "tok");
        reader.cacheLoadOnceFlag = false;
        auto done = ui_engine::spawn(reader.loadCache());
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_CacheWriteRead5000);

// Baseline: the JSON library's dump and parse of the same cache text.
void BM_JsonDumpParse5000(benchmark::State& state) {
    auto& f = fixture();
    auto value = json::parse(app::abCacheText(f.model.addressbooks.get(), f.model.currentName.get(), "tok"));
    for (auto _ : state) {
        auto text = value.dump();
        auto parsed = json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_JsonDumpParse5000);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
