// The verified download beside the bare digest of the same bytes: a 64 MiB
// image fetched from the loopback feed over HTTPS, streamed to disk and
// hashed; and the file check alone. Baseline: libsodium's SHA-256 of the
// bytes already in memory, in the same run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/app_paths.h"
#include "fixtures/update_feed.h"
#include "testkit/sandbox.h"
#include "tls/test_certificates.h"
#include "tls/tls_cache.h"
#include "updater/download.h"
#include "zuns_http/http_client.h"

namespace {

namespace fs = std::filesystem;
using kestrova::testkit::UpdateFeed;

constexpr std::size_t kImageSize = 64u << 20;

const std::string& image() {
    static const std::string bytes = [] {
        std::string out(kImageSize, '\0');
        randombytes_buf(out.data(), out.size());
        return out;
    }();
    return bytes;
}

void BM_Sha256InMemory(benchmark::State& state) {
    const std::string& bytes = image();
    unsigned char digest[crypto_hash_sha256_BYTES];
    for (auto _ : state) {
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}

void BM_VerifyFileSha256(benchmark::State& state) {
    testkit::TempDir dir("kestrova-bench");
    const fs::path path = dir.path() / "image.dmg";
    std::ofstream(path, std::ios::binary) << image();
    const std::string digest = UpdateFeed::sha256_hex(image());
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        auto verified = kestrova::updater::verify_file_sha256(fd, path.string(), digest);
        if (!verified) state.SkipWithError(verified.error().message.c_str());
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}

void BM_DownloadAndVerify(benchmark::State& state) {
    testkit::TempDir sandbox("kestrova-bench");
    testkit::ScopedEnv root("KESTROVA_ROOT", sandbox.path().string());
    UpdateFeed feed;
    testkit::tls::write_system_roots(sandbox.path(), feed.ca_pem());
    kestrova::zuns_http::http_client::set_connect_to(feed.connect_to());
    const std::string file = "Kestrova.dmg";
    feed.server().script(UpdateFeed::download_path("v1.5.2", file), {{200, image(), "application/octet-stream"}});
    const std::string url = UpdateFeed::release_prefix("v1.5.2") + file;
    const std::string digest = UpdateFeed::sha256_hex(image());
    const fs::path dir = sandbox.path() / "download";
    fs::create_directories(dir);
    const std::string target = (dir / file).string();
    for (auto _ : state) {
        fs::remove(target);
        auto done = kestrova::updater::download::download_update_file(url, target, kImageSize, digest);
        if (!done) state.SkipWithError(done.error().message.c_str());
    }
    kestrova::zuns_http::http_client::set_connect_to({});
    zun_common::tls::reset_tls_cache();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}

}  // namespace

BENCHMARK(BM_Sha256InMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_VerifyFileSha256)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DownloadAndVerify)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
