#include <arpa/inet.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/security_rules.h"

namespace {

std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (int i = 0; i < 500; ++i) out.push_back("10." + std::to_string(i % 256) + ".0.0/16");
    for (int i = 0; i < 500; ++i) out.push_back("fd00:" + std::to_string(i) + "::1/64");
    return out;
}

std::string pasted() {
    std::string text;
    for (const auto& e : entries()) text += e + "\n";
    return text;
}

void BM_WhitelistOf1000Entries(benchmark::State& state) {
    const std::string text = pasted();
    for (auto _ : state) benchmark::DoNotOptimize(app::security::whitelistValue(app::security::WhitelistKind::ip, text, ""));
}
BENCHMARK(BM_WhitelistOf1000Entries);

void BM_LongHexRunRefused(benchmark::State& state) {
    const std::string run(10000, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(app::security::isValidIpWhitelistEntry(run));
}
BENCHMARK(BM_LongHexRunRefused);

// Baseline: the system's address parser on the same 1,000 addresses, nothing else.
void BM_BaselineInetPton1000(benchmark::State& state) {
    std::vector<std::pair<int, std::string>> addresses;
    for (const auto& e : entries()) {
        std::string a = e.substr(0, e.find('/'));
        addresses.emplace_back(a.find(':') != std::string::npos ? AF_INET6 : AF_INET, a);
    }
    unsigned char buf[16];
    for (auto _ : state)
        for (const auto& [family, a] : addresses) benchmark::DoNotOptimize(::inet_pton(family, a.c_str(), buf));
}
BENCHMARK(BM_BaselineInetPton1000);

}  // namespace

BENCHMARK_MAIN();
