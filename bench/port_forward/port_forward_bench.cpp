// 16 MiB sent to a loopback echo server and read back whole: directly (the
// baseline), and through a forward of the stand-in peer's tunnels.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "native_core/peer_tunnels.h"

namespace {

constexpr std::size_t kBytes = 16 * 1024 * 1024;

int listenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

struct Echo {
    int port = 0;
    int fd = listenOnLoopback(port);
    std::thread thread{[this] {
        for (;;) {
            int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            std::thread([c] {
                std::string buf(65536, '\0');
                for (;;) {
                    ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
                    if (n <= 0) break;
                    for (ssize_t s = 0; s < n;) {
                        ssize_t w = ::send(c, buf.data() + s, static_cast<size_t>(n - s), MSG_NOSIGNAL);
                        if (w <= 0) break;
                        s += w;
                    }
                }
                ::shutdown(c, SHUT_WR);
                ::close(c);
            }).detach();
        }
    }};
    ~Echo() {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        thread.join();
    }
};

std::size_t roundTrip(int port, const std::string& data) {
    int fd = connectTo(port);
    std::thread writer([fd, &data] {
        for (std::size_t s = 0; s < data.size();) {
            ssize_t w = ::send(fd, data.data() + s, std::min<std::size_t>(65536, data.size() - s), MSG_NOSIGNAL);
            if (w <= 0) break;
            s += static_cast<std::size_t>(w);
        }
        ::shutdown(fd, SHUT_WR);
    });
    std::string buf(65536, '\0');
    std::size_t got = 0;
    for (;;) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    writer.join();
    ::close(fd);
    return got;
}

void BM_DirectLoopbackEcho(benchmark::State& state) {
    Echo echo;
    const std::string data(kBytes, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(roundTrip(echo.port, data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_ThroughPeerTunnel(benchmark::State& state) {
    Echo echo;
    native_core::PeerTunnels tunnels;
    int probe = 0;
    ::close(listenOnLoopback(probe));
    if (auto error = tunnels.add("bench", probe, "127.0.0.1", echo.port)) {
        state.SkipWithError(error->c_str());
        return;
    }
    const std::string data(kBytes, 'x');
    for (auto _ : state) {
        if (roundTrip(probe, data) != kBytes) state.SkipWithError("bytes lost in the tunnel");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

BENCHMARK(BM_DirectLoopbackEcho)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThroughPeerTunnel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
