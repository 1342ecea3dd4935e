// Building the portable back end's client configuration, beside OpenSSL loading
// the same system bundle into a bare context; and a per-host TLS choice lookup
// among 1,000 hosts, beside a plain map lookup under a shared lock.

#include <benchmark/benchmark.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <shared_mutex>
#include <string>

#include "security/trust_store.h"
#include "tls/tls_cache.h"
#include "verifier/verifier.h"

namespace {

namespace fs = std::filesystem;

// A private root holding a copy of this machine's bundle, so the benchmark
// reads the system store the way the daemon does without its real path.
struct Sandbox {
    Sandbox() {
        char pattern[] = "/tmp/kestrova-bench-tls-XXXXXX";
        root = ::mkdtemp(pattern);
        const fs::path bundle = root / "etc/ssl/certs/ca-certificates.crt";
        fs::create_directories(bundle.parent_path());
        std::error_code ignored;
        fs::copy_file("/etc/ssl/certs/ca-certificates.crt", bundle, ignored);
        ::setenv("KESTROVA_ROOT", root.c_str(), 1);
    }
    ~Sandbox() { fs::remove_all(root); }
    fs::path root;
};

Sandbox& sandbox() {
    static Sandbox s;
    return s;
}

void BM_ClientConfigVerifying(benchmark::State& state) {
    sandbox();
    for (auto _ : state) {
        auto config = zun_common::verifier::client_config(false);
        if (!config) state.SkipWithError(config.error().c_str());
        benchmark::DoNotOptimize(config);
    }
}
BENCHMARK(BM_ClientConfigVerifying)->Unit(benchmark::kMillisecond);

void BM_Baseline_OpenSslLoadsTheBundle(benchmark::State& state) {
    sandbox();
    for (auto _ : state) {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(context, macos_standin::security::system_roots_path().c_str(), nullptr);
        benchmark::DoNotOptimize(context);
        SSL_CTX_free(context);
    }
}
BENCHMARK(BM_Baseline_OpenSslLoadsTheBundle)->Unit(benchmark::kMillisecond);

void BM_ClientConfigAcceptInvalid(benchmark::State& state) {
    for (auto _ : state) {
        auto config = zun_common::verifier::client_config(true);
        benchmark::DoNotOptimize(config);
    }
}
BENCHMARK(BM_ClientConfigAcceptInvalid)->Unit(benchmark::kMicrosecond);

void BM_CachedTlsType(benchmark::State& state) {
    for (int i = 0; i < 1000; ++i) {
        zun_common::tls::upsert_tls_cache("https://host" + std::to_string(i) + ".example:8443/",
                                          zun_common::tls::TlsType::Portable, false);
    }
    const std::string url = "https://user@host500.example:8443/api/login?next=/x";
    for (auto _ : state) benchmark::DoNotOptimize(zun_common::tls::get_cached_tls_type(url));
    zun_common::tls::reset_tls_cache();
}
BENCHMARK(BM_CachedTlsType);

void BM_Baseline_MapUnderSharedLock(benchmark::State& state) {
    std::shared_mutex lock;
    std::map<std::string, int, std::less<>> map;
    for (int i = 0; i < 1000; ++i) map["host" + std::to_string(i) + ".example:8443"] = i;
    const std::string key = "host500.example:8443";
    for (auto _ : state) {
        std::shared_lock guard(lock);
        benchmark::DoNotOptimize(map.find(key));
    }
}
BENCHMARK(BM_Baseline_MapUnderSharedLock);

}  // namespace

BENCHMARK_MAIN();
