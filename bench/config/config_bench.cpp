// Load and store of a full second configuration record with 1,000 options,
// beside its baselines: the TOML text alone, and the same text written the
// way every store writes it (a temporary file, fsync, rename). Stores and
// the file baseline are timed by the wall clock: fsync waits for the disk.
// BM_Config2StoreInTurns gives the ratio of the two from rounds that take
// one of each.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "../common/cpu_time.h"

#include "config/app_paths.h"
#include "config/config2.h"
#include "config/record_toml.h"
#include "config/runtime.h"
#include "machine/machine_id.h"

namespace {

using namespace zun_common::config;

Config2 full_record() {
    Config2 r;
    r.rendezvous_server = "rs1.example.net:21116";
    r.nat_type = 1;
    r.serial = 4;
    r.unlock_pin = "246810";
    r.socks = Socks5Server{"socks5://127.0.0.1:1080", "proxy-user", "proxy-password"};
    for (int i = 0; i < 1000; ++i) {
        r.options["option-key-" + std::to_string(i)] = "value of option number " + std::to_string(i);
    }
    return r;
}

struct Sandbox {
    std::filesystem::path dir;
    Sandbox() {
        char templ[] = "/tmp/kestrova-bench-XXXXXX";
        dir = ::mkdtemp(templ);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("KESTROVA_ROOT", dir.c_str(), 1);
        macos_standin::machine::testing::set_platform_uuid_source(
            [] { return std::expected<std::string, std::string>("BENCH-MACHINE-UUID"); });
    }
    ~Sandbox() { std::filesystem::remove_all(dir); }
};

Sandbox& sandbox() {
    static Sandbox s;
    return s;
}

void BM_Config2Store(benchmark::State& state) {
    sandbox();
    auto record = full_record();
    Config2::store(record);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Config2::store(record));
    }
}
BENCHMARK(BM_Config2Store)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Config2Load(benchmark::State& state) {
    sandbox();
    Config2::store(full_record());
    for (auto _ : state) {
        auto record = Config2::load();
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_Config2Load)->Unit(benchmark::kMicrosecond);

void BM_Config2SetOptionRoundTrip(benchmark::State& state) {
    sandbox();
    set_config2(full_record());
    int n = 0;
    for (auto _ : state) {
        // A change through the process-wide record: lock, compare, store.
        auto record = get_config2();
        record.options["option-key-0"] = std::to_string(++n);
        benchmark::DoNotOptimize(set_config2(std::move(record)));
    }
}
BENCHMARK(BM_Config2SetOptionRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Baseline_TomlTextOnly(benchmark::State& state) {
    auto record = full_record();
    for (auto _ : state) {
        auto text = to_toml(record);
        auto back = config2_from_toml(text);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_Baseline_TomlTextOnly)->Unit(benchmark::kMicrosecond);

// The same text written the plain way, in the same folder as the store's file.
struct PlainWrite {
    std::string text = to_toml(full_record());
    std::filesystem::path target;
    std::filesystem::path temporary;
    PlainWrite()
        : target(config_file_path("2").parent_path() / "plain.toml"),
          temporary(config_file_path("2").parent_path() / "plain.tmp") {
        std::filesystem::create_directories(target.parent_path());
    }
    bool write() const {
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        return written && synced && ::rename(temporary.c_str(), target.c_str()) == 0;
    }
};

void BM_Baseline_TemporaryFileFsyncRename(benchmark::State& state) {
    sandbox();
    PlainWrite plain;
    for (auto _ : state) {
        benchmark::DoNotOptimize(plain.write());
    }
    state.counters["bytes"] = static_cast<double>(plain.text.size());
}
BENCHMARK(BM_Baseline_TemporaryFileFsyncRename)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The store against the plain write in turns, one of each a round in an
// order that alternates, by the wall clock: the disk's pace drifts over a
// run, and a round sees the same pace for both. "ratio" is the median of the
// rounds' store / plain write; the times are medians in microseconds.
void BM_Config2StoreInTurns(benchmark::State& state) {
    sandbox();
    auto record = full_record();
    Config2::store(record);
    PlainWrite plain;
    auto timed = [](auto&& step) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = step();
        return ok ? std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count()
                  : -1.0;
    };
    std::vector<double> stores;
    std::vector<double> plains;
    std::vector<double> ratios;
    for (auto _ : state) {
        double store_us = 0;
        double plain_us = 0;
        if (ratios.size() % 2 == 0) {
            store_us = timed([&] { return Config2::store(record); });
            plain_us = timed([&] { return plain.write(); });
        } else {
            plain_us = timed([&] { return plain.write(); });
            store_us = timed([&] { return Config2::store(record); });
        }
        if (store_us < 0 || plain_us < 0) {
            state.SkipWithError("a write failed");
            return;
        }
        stores.push_back(store_us);
        plains.push_back(plain_us);
        ratios.push_back(store_us / plain_us);
    }
    if (ratios.empty()) return;
    state.counters["ratio"] = quantile(ratios, 0.5);
    state.counters["store_us"] = quantile(stores, 0.5);
    state.counters["plain_us"] = quantile(plains, 0.5);
}
BENCHMARK(BM_Config2StoreInTurns)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
