// One keystroke's suggestions over 10,000 known peers, beside the plainest
// scan that answers the same question: lower-case copies of the four fields
// searched for the lower-cased text.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "desktop/pages/connection_page.h"

namespace {

std::vector<app::Peer> makePeers() {
    std::vector<app::Peer> peers;
    peers.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        app::Peer p;
        p.id = std::to_string(100000000 + i * 7919 % 900000000);
        p.username = "User" + std::to_string(i % 97);
        p.hostname = "Host-" + std::to_string(i) + ".Office.Example";
        p.alias = i % 3 == 0 ? "Desk " + std::to_string(i) : "";
        peers.push_back(std::move(p));
    }
    return peers;
}

const std::vector<app::Peer>& peers() {
    static const std::vector<app::Peer> all = makePeers();
    return all;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What is typed: a host-name start, a digit run and an alias.
const char* const kTyped[] = {"host-12", "7919", "desk 9"};

void BM_Suggestions(benchmark::State& state) {
    const char* typed = kTyped[state.range(0)];
    for (auto _ : state) {
        auto found = app::idSuggestions(typed, peers());
        benchmark::DoNotOptimize(found);
    }
}

void BM_BaselineLowerCaseScan(benchmark::State& state) {
    const std::string query = lower(kTyped[state.range(0)]);
    for (auto _ : state) {
        std::vector<app::Peer> found;
        for (const auto& p : peers()) {
            if (lower(p.id).find(query) != std::string::npos || lower(p.username).find(query) != std::string::npos ||
                lower(p.hostname).find(query) != std::string::npos || lower(p.alias).find(query) != std::string::npos)
                found.push_back(p);
        }
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(BM_Suggestions)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineLowerCaseScan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
