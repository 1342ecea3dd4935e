// The verified download beside the bare digest of the same bytes: a 64 MiB
// image fetched over HTTPS from the loopback feed (in a process of its own),
// streamed to disk and hashed; and the file check alone. Baseline: libsodium's
// SHA-256 of the bytes already in memory, in the same run, and beside it
// OpenSSL's (which the download uses: it takes the processor's SHA
// instructions where there are any). Beside them the floor of any verified
// download on this machine: the same digest made while the bytes are written
// to a file in 8 KiB pieces and synced to disk (once with the whole file left
// to the sync, once handing each written stretch to the disk as the download
// does).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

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

void BM_Sha256InMemoryOpenSsl(benchmark::State& state) {
    const std::string& bytes = image();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
            state.SkipWithError("digest failed");
        }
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

// state.range(0): 0 leaves the whole file to the sync at the end; 1 hands
// each written 4 MiB to the disk at once, as the download does.
void BM_Floor_HashWhileWritingAndSync(benchmark::State& state) {
    testkit::TempDir dir("kestrova-bench");
    const fs::path path = dir.path() / "image.dmg";
    const std::string& bytes = image();
    const bool write_out_early = state.range(0) != 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* hash = EVP_MD_CTX_new();
    for (auto _ : state) {
        // Freeing the last round's blocks is not part of writing a new file.
        state.PauseTiming();
        fs::remove(path);
        state.ResumeTiming();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        EVP_DigestInit_ex(hash, EVP_sha256(), nullptr);
        std::size_t written_out = 0;
        for (std::size_t at = 0; at < bytes.size(); at += 8192) {
            const std::size_t n = std::min<std::size_t>(8192, bytes.size() - at);
            if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) state.SkipWithError("write failed");
            EVP_DigestUpdate(hash, bytes.data() + at, n);
            if (write_out_early && at + n - written_out >= kestrova::updater::download::kWriteOutStretch) {
                ::sync_file_range(fd, static_cast<off_t>(written_out), static_cast<off_t>(at + n - written_out),
                                  SYNC_FILE_RANGE_WRITE);
                written_out = at + n;
            }
        }
        EVP_DigestFinal_ex(hash, digest, &length);
        ::fsync(fd);
        ::close(fd);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(hash);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}

// The feed runs in a child process, so the figure is the download's own
// work and not the fixture's TLS and file serving on the same cores' clock.
class FeedProcess {
public:
    FeedProcess() {
        int to_parent[2];
        int to_child[2];
        if (::pipe(to_parent) != 0 || ::pipe(to_child) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(to_parent[0]);
            ::close(to_child[1]);
            serve(to_parent[1], to_child[0]);
        }
        ::close(to_parent[1]);
        ::close(to_child[0]);
        stop_fd_ = to_child[1];
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(to_parent[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
        ::close(to_parent[0]);
        // "<pem length>\n<pem><host> <port>\n..."
        const auto end = text.find('\n');
        if (end == std::string::npos) return;
        const std::size_t length = std::stoul(text.substr(0, end));
        ca_pem_ = text.substr(end + 1, length);
        std::istringstream rest(text.substr(end + 1 + length));
        std::string host;
        for (std::uint16_t port = 0; rest >> host >> port;) connect_to_[host] = port;
    }
    ~FeedProcess() {
        if (stop_fd_ >= 0) ::close(stop_fd_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool ready() const { return !connect_to_.empty(); }
    const std::string& ca_pem() const { return ca_pem_; }
    const std::map<std::string, std::uint16_t>& connect_to() const { return connect_to_; }

    static constexpr const char* kFile = "Kestrova.dmg";

private:
    [[noreturn]] static void serve(int report_fd, int stop_fd) {
        {
            UpdateFeed feed;
            feed.server().script(UpdateFeed::download_path("v1.5.2", kFile),
                                 {{200, image(), "application/octet-stream"}});
            std::string report = std::to_string(feed.ca_pem().size()) + "\n" + feed.ca_pem();
            for (const auto& [host, port] : feed.connect_to()) report += host + " " + std::to_string(port) + "\n";
            for (std::size_t done = 0; done < report.size();) {
                const ssize_t n = ::write(report_fd, report.data() + done, report.size() - done);
                if (n <= 0) break;
                done += std::size_t(n);
            }
            ::close(report_fd);
            // The parent closes its end when it is done measuring.
            char byte;
            while (::read(stop_fd, &byte, 1) > 0) {
            }
        }
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int stop_fd_ = -1;
    std::string ca_pem_;
    std::map<std::string, std::uint16_t> connect_to_;
};

void BM_DownloadAndVerify(benchmark::State& state) {
    testkit::TempDir sandbox("kestrova-bench");
    testkit::ScopedEnv root("KESTROVA_ROOT", sandbox.path().string());
    image();  // made before the fork, so both processes hold the same bytes
    FeedProcess feed;
    if (!feed.ready()) {
        state.SkipWithError("the feed process did not start");
        return;
    }
    testkit::tls::write_system_roots(sandbox.path(), feed.ca_pem());
    kestrova::zuns_http::http_client::set_connect_to(feed.connect_to());
    const std::string url = UpdateFeed::release_prefix("v1.5.2") + FeedProcess::kFile;
    const std::string digest = UpdateFeed::sha256_hex(image());
    const fs::path dir = sandbox.path() / "download";
    fs::create_directories(dir);
    const std::string target = (dir / FeedProcess::kFile).string();
    for (auto _ : state) {
        // The last round's image is removed untimed: a download lands in a
        // fresh private directory, where nothing is to be freed first.
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
        auto done = kestrova::updater::download::download_update_file(url, target, kImageSize, digest);
        if (!done) state.SkipWithError(done.error().message.c_str());
    }
    kestrova::zuns_http::http_client::set_connect_to({});
    zun_common::tls::reset_tls_cache();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}

}  // namespace

BENCHMARK(BM_Sha256InMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Sha256InMemoryOpenSsl)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_VerifyFileSha256)->Unit(benchmark::kMillisecond)->Iterations(5);
// Wall time: the download waits for the network, the disk and its own threads.
BENCHMARK(BM_Floor_HashWhileWritingAndSync)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DownloadAndVerify)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();
