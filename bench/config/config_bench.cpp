// Load and store of a full second configuration record with 1,000 options,
// beside its baselines: the TOML text alone, and the same text written the
// way every store writes it (a temporary file, fsync, rename). Stores and
// the file baseline are timed by the wall clock: fsync waits for the disk.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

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

void BM_Baseline_TemporaryFileFsyncRename(benchmark::State& state) {
    auto text = to_toml(full_record());
    const auto target = sandbox().dir / "plain.toml";
    const auto temporary = sandbox().dir / "plain.tmp";
    for (auto _ : state) {
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary.c_str(), target.c_str());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Baseline_TemporaryFileFsyncRename)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
