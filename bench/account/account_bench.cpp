#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "models/peer_model.h"

namespace {

std::string thousandPeers() {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < 1000; ++i) {
        app::Peer p;
        p.id = std::to_string(100000000 + i);
        p.username = "user" + std::to_string(i);
        p.hostname = "host-" + std::to_string(i);
        p.platform = i % 2 ? "Mac OS" : "Linux";
        p.alias = i % 3 ? "" : "desk " + std::to_string(i);
        p.tags = nlohmann::json::array({"work", "lab"});
        list.push_back(nlohmann::json::parse(p.toJson().dump()));
    }
    return list.dump();
}

const std::string& text() {
    static const std::string t = thousandPeers();
    return t;
}

void BM_DecodePeers1000(benchmark::State& state) {
    for (auto _ : state) {
        auto peers = app::decodePeers(text());
        benchmark::DoNotOptimize(peers);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text().size()));
}
BENCHMARK(BM_DecodePeers1000);

// Baseline: the JSON library's parse of the same text, nothing more.
void BM_JsonParse1000(benchmark::State& state) {
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(text());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text().size()));
}
BENCHMARK(BM_JsonParse1000);

}  // namespace

BENCHMARK_MAIN();
