#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "models/file_model_directory.h"
#include "models/file_model_fetcher.h"

namespace {

const std::string& listingText() {
    static const std::string text = [] {
        nlohmann::json entries = nlohmann::json::array();
        for (int i = 0; i < 10000; ++i) {
            bool dir = i % 10 == 0;
            entries.push_back({{"entry_type", dir ? 0 : 4},
                               {"modified_time", 1700000000 + (i * 7919) % 100000},
                               {"name", (dir ? "Folder " : "file_") + std::to_string((i * 7919) % 10000) +
                                            (dir ? "" : (i % 3 ? ".txt" : ".Tar.GZ"))},
                               {"size", (i * 104729) % 1000000}});
        }
        return nlohmann::json{{"id", 0}, {"path", "/home/peer/Documents"}, {"entries", entries}}.dump();
    }();
    return text;
}

void setCounters(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(listingText().size()));
}

// Baseline: the JSON library's parse of the same text, nothing more.
void BM_JsonParseOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(listingText()));
    setCounters(state);
}

void BM_ListingDecodeFormatSort(benchmark::State& state) {
    const auto sortBy = static_cast<app::SortBy>(state.range(0));
    for (auto _ : state) {
        auto dir = app::decodeListing(listingText());
        if (!dir) state.SkipWithError(dir.error().c_str());
        dir->format(false, sortBy);
        benchmark::DoNotOptimize(dir->entries.data());
    }
    setCounters(state);
    state.SetLabel(app::toString(sortBy));
}

BENCHMARK(BM_JsonParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingDecodeFormatSort)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
