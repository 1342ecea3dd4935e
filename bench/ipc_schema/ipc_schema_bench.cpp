// Reading and writing IPC messages beside nlohmann/json parsing and dumping
// the same bytes: a 1 MiB configuration sync and 100,000 small messages.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../common/cpu_time.h"

#include "ipc/data.h"

namespace {

using kestrova::ipc::Box;
using kestrova::ipc::ConfigPair;
using kestrova::ipc::Data;

// A sync whose option map and grant text bring the message to about 1 MiB.
std::string sync_config_text() {
    ConfigPair p;
    p.config.id = "123456789";
    p.config.enc_id = "00" + std::string(40, 'A');
    p.config.password = "01" + std::string(60, 'B');
    p.config.salt = "salt";
    p.config.key_pair = zun_common::config::KeyPair(kestrova::ipc::Bytes(64, 200), kestrova::ipc::Bytes(32, 17));
    p.config.key_confirmed = true;
    for (int i = 0; i < 200; ++i) p.config.keys_confirmed["rs-" + std::to_string(i)] = i % 2 == 0;
    p.config2.rendezvous_server = "rs.example.org:21116";
    p.config2.nat_type = 1;
    p.config2.serial = 3;
    p.config2.trusted_devices_v2 = zun_common::config::TomlValue(std::string(256 * 1024, 'x'));
    p.config2.socks = zun_common::config::Socks5Server{"127.0.0.1:1080", "user", "secret"};
    std::size_t i = 0;
    std::string text;
    do {
        p.config2.options["option-key-" + std::to_string(i)] = "value \"" + std::to_string(i * 7919) + "\" " +
                                                                std::string(48, 'v') + "\xc3\xa9";
        if (++i % 512 == 0) text = Data(kestrova::ipc::data::SyncConfig{Box<ConfigPair>(p)}).serialize();
    } while (text.size() < 1024 * 1024);
    return text;
}

std::vector<std::string> small_texts() {
    const std::vector<std::string> kinds = {
        R"({"t":"Login","c":{"id":7,"is_file_transfer":false,"is_view_camera":false,"is_terminal":false,"peer_id":"123456789","name":"alice","avatar":"","authorized":true,"port_forward":"","keyboard":true,"clipboard":true,"audio":true,"file":true,"file_transfer_enabled":true,"restart":true,"recording":false,"block_input":false,"privacy_mode":false,"from_switch":false}})",
        R"({"t":"ChatMessage","c":{"text":"hello there, \"friend\""}})",
        R"({"t":"Mouse","c":{"t":"MoveTo","c":[1920,-20]}})",
        R"({"t":"Keyboard","c":{"t":"KeyDown","c":{"Layout":"a"}}})",
        R"({"t":"Options","c":{"allow-websocket":"Y","enable-keyboard":"Y","direct-server":"N"}})",
        R"({"t":"SystemInfo","c":null})",
        R"({"t":"Close"})",
        R"({"t":"FS","c":{"t":"ReadDir","c":{"dir":"/Users/alice/Documents","include_hidden":false}}})",
        R"({"t":"TrustedDeviceResponse","c":{"Ok":{"Devices":"{\"devices\":[]}"}}})",
        R"({"t":"SwitchSidesUuid","c":["6f1c2a9e-0d1b-4b1e-9a57-5d1e2c3b4a59","123456789","Check",null]})",
        R"({"t":"HasNoActiveConns","c":true})",
        R"({"t":"OnlineStatus","c":[42,true]})",
        R"({"t":"Whiteboard","c":["board",{"t":"Cursor","c":{"x":1.5,"y":220.25,"argb":4278190080,"btns":1,"text":""}}]})",
    };
    std::vector<std::string> out;
    out.reserve(100000);
    for (std::size_t i = 0; i < 100000; ++i) out.push_back(kinds[i % kinds.size()]);
    return out;
}

const std::string& big() {
    static const std::string t = sync_config_text();
    return t;
}

const std::vector<std::string>& smalls() {
    static const std::vector<std::string> t = small_texts();
    return t;
}

std::size_t total_bytes(const std::vector<std::string>& v) {
    std::size_t n = 0;
    for (const auto& s : v) n += s.size();
    return n;
}

void BM_SyncConfig1MiB_Read(benchmark::State& state) {
    for (auto _ : state) {
        auto d = Data::deserialize(big());
        if (!d) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big().size()));
}

void BM_SyncConfig1MiB_ReadContentFirst(benchmark::State& state) {
    // The held path: "c" before "t", the content kept as a tree first.
    const std::string& t = big();
    const std::string prefix = R"({"t":"SyncConfig","c":)";
    const std::string text = R"({"c":)" + t.substr(prefix.size(), t.size() - prefix.size() - 1) + R"(,"t":"SyncConfig"})";
    for (auto _ : state) {
        auto d = Data::deserialize(text);
        if (!d) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SyncConfig1MiB_NlohmannParse(benchmark::State& state) {
    for (auto _ : state) {
        auto j = nlohmann::json::parse(big());
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big().size()));
}

void BM_SyncConfig1MiB_Write(benchmark::State& state) {
    const Data d = *Data::deserialize(big());
    for (auto _ : state) {
        std::string out = d.serialize();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big().size()));
}

void BM_SyncConfig1MiB_NlohmannDump(benchmark::State& state) {
    const auto j = nlohmann::json::parse(big());
    for (auto _ : state) {
        std::string out = j.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big().size()));
}

void BM_Small100k_Read(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& s : smalls()) {
            auto d = Data::deserialize(s);
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(smalls())));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * smalls().size()));
}

void BM_Small100k_NlohmannParse(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& s : smalls()) {
            auto j = nlohmann::json::parse(s);
            benchmark::DoNotOptimize(j);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(smalls())));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * smalls().size()));
}

void BM_Small100k_Write(benchmark::State& state) {
    std::vector<Data> messages;
    for (const auto& s : smalls()) messages.push_back(*Data::deserialize(s));
    for (auto _ : state) {
        for (const auto& d : messages) {
            std::string out = d.serialize();
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(smalls())));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * smalls().size()));
}

void BM_Small100k_NlohmannDump(benchmark::State& state) {
    std::vector<nlohmann::json> messages;
    for (const auto& s : smalls()) messages.push_back(nlohmann::json::parse(s));
    for (auto _ : state) {
        for (const auto& j : messages) {
            std::string out = j.dump();
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(smalls())));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * smalls().size()));
}

// ---- ours and the baseline in alternate rounds --------------------------------
//
// The benchmarks above run each side's repetitions apart in time, so a change
// of the machine's load between them moves the ratio. Here one iteration is a
// round that times the baseline and ours on the same bytes back to back (the
// order swapped every round, so that neither always finds the caches the other
// left), and the counters give the median of the per-round ratios, its
// quartiles, and each side's median rate. Both halves of a round see nearly the
// same machine, so the ratio holds where the rates move. Time is the thread's
// CPU time: a half that is preempted is not charged for it.

double timed(const std::function<void()>& work) {
    const double start = cpu_seconds();
    work();
    return cpu_seconds() - start;
}

// `ours` and `baseline` each do the whole batch once; `bytes` and `items` are
// one batch's.
void interleaved(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& baseline,
                 std::size_t bytes, std::size_t items) {
    ours();  // warm both, so that the first round is not the odd one
    baseline();
    std::vector<double> ratios, ours_s, base_s;
    bool ours_first = false;
    for (auto _ : state) {
        double o = 0, b = 0;
        if (ours_first) {
            o = timed(ours);
            b = timed(baseline);
        } else {
            b = timed(baseline);
            o = timed(ours);
        }
        ours_first = !ours_first;
        ours_s.push_back(o);
        base_s.push_back(b);
        ratios.push_back(b / o);
    }
    if (ratios.empty()) return;
    state.counters["ratio"] = quantile(ratios, 0.5);
    state.counters["ratio_q1"] = quantile(ratios, 0.25);
    state.counters["ratio_q3"] = quantile(ratios, 0.75);
    const double ours_med = quantile(ours_s, 0.5), base_med = quantile(base_s, 0.5);
    state.counters["ours_MB/s"] = static_cast<double>(bytes) / ours_med / 1e6;
    state.counters["base_MB/s"] = static_cast<double>(bytes) / base_med / 1e6;
    if (items > 1) {
        state.counters["ours_msg/s"] = static_cast<double>(items) / ours_med;
        state.counters["base_msg/s"] = static_cast<double>(items) / base_med;
    }
}

void BM_Small100k_ReadVsNlohmann(benchmark::State& state) {
    const auto& v = smalls();
    interleaved(
        state,
        [&] {
            for (const auto& s : v) {
                auto d = Data::deserialize(s);
                benchmark::DoNotOptimize(d);
            }
        },
        [&] {
            for (const auto& s : v) {
                auto j = nlohmann::json::parse(s);
                benchmark::DoNotOptimize(j);
            }
        },
        total_bytes(v), v.size());
}

void BM_Small100k_WriteVsNlohmann(benchmark::State& state) {
    // Each side's messages are built in one go, as in the benchmarks of one
    // side alone: built in turns, each side's small objects lay spread
    // between the other's, and the walk over them measured the spread.
    std::vector<Data> ours;
    for (const auto& s : smalls()) ours.push_back(*Data::deserialize(s));
    std::vector<nlohmann::json> theirs;
    for (const auto& s : smalls()) theirs.push_back(nlohmann::json::parse(s));
    interleaved(
        state,
        [&] {
            for (const auto& d : ours) {
                std::string out = d.serialize();
                benchmark::DoNotOptimize(out);
            }
        },
        [&] {
            for (const auto& j : theirs) {
                std::string out = j.dump();
                benchmark::DoNotOptimize(out);
            }
        },
        total_bytes(smalls()), smalls().size());
}

void BM_SyncConfig1MiB_ReadVsNlohmann(benchmark::State& state) {
    interleaved(
        state,
        [] {
            auto d = Data::deserialize(big());
            benchmark::DoNotOptimize(d);
        },
        [] {
            auto j = nlohmann::json::parse(big());
            benchmark::DoNotOptimize(j);
        },
        big().size(), 1);
}

void BM_SyncConfig1MiB_WriteVsNlohmann(benchmark::State& state) {
    const Data d = *Data::deserialize(big());
    const auto j = nlohmann::json::parse(big());
    interleaved(
        state,
        [&] {
            std::string out = d.serialize();
            benchmark::DoNotOptimize(out);
        },
        [&] {
            std::string out = j.dump();
            benchmark::DoNotOptimize(out);
        },
        big().size(), 1);
}

// Five runs of each, and beside the median their fastest: on a machine that
// others load, a run is only ever slowed down, so the ratios of the fastest
// runs are the ones that hold from one run to the next.
void repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BM_SyncConfig1MiB_Read)->Apply(repeated);
BENCHMARK(BM_SyncConfig1MiB_ReadContentFirst)->Apply(repeated);
BENCHMARK(BM_SyncConfig1MiB_NlohmannParse)->Apply(repeated);
BENCHMARK(BM_SyncConfig1MiB_Write)->Apply(repeated);
BENCHMARK(BM_SyncConfig1MiB_NlohmannDump)->Apply(repeated);
BENCHMARK(BM_Small100k_Read)->Apply(repeated);
BENCHMARK(BM_Small100k_NlohmannParse)->Apply(repeated);
BENCHMARK(BM_Small100k_Write)->Apply(repeated);
BENCHMARK(BM_Small100k_NlohmannDump)->Apply(repeated);
// A fixed number of rounds, so that every run takes the median of as many.
BENCHMARK(BM_Small100k_ReadVsNlohmann)->Unit(benchmark::kMillisecond)->Iterations(41);
BENCHMARK(BM_Small100k_WriteVsNlohmann)->Unit(benchmark::kMillisecond)->Iterations(41);
BENCHMARK(BM_SyncConfig1MiB_ReadVsNlohmann)->Unit(benchmark::kMillisecond)->Iterations(41);
BENCHMARK(BM_SyncConfig1MiB_WriteVsNlohmann)->Unit(benchmark::kMillisecond)->Iterations(41);

}  // namespace

BENCHMARK_MAIN();
