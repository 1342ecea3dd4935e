// The framed TCP stream over loopback, sender and receiver on one run time,
// beside its baselines in the same run: secured frames beside libsodium's seal
// and open of the same bytes in one thread (also in turns with them, for a
// ratio that holds from run to run), plain frames beside raw socket
// writes and reads of the same bytes, echoed frames through the fixture
// CONNECT proxy (and through tinyproxy, when installed) beside the same echoes
// without it, and the echoes as WebSocket messages beside the framed ones.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <memory>
#include <optional>
#include <vector>

#include "../common/cpu_time.h"
#include "fixtures/http_fixture.h"
#include "framed_server/framed_server.h"
#include "proxy/connect.h"
#include "proxy/proxy_fixtures.h"
#include "tcp/framed_stream.h"
#include "websocket/websocket.h"

namespace {

namespace asio = boost::asio;
using zun_common::runtime::Task;
using zun_common::tcp::FramedStream;
using zun_common::tcp::Key;
using zun_common::tcp::SessionKeys;
using Socket = asio::ip::tcp::socket;

constexpr std::size_t kFrame = 64 << 10;
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// libsodium's seal and open of one frame in memory, no stream around them.
struct SealOpen {
    std::vector<std::uint8_t> payload = std::vector<std::uint8_t>(kFrame, 0x5A);
    std::vector<std::uint8_t> sealed = std::vector<std::uint8_t>(kFrame + crypto_secretbox_MACBYTES);
    std::vector<std::uint8_t> opened = std::vector<std::uint8_t>(kFrame);
    std::uint8_t key[crypto_secretbox_KEYBYTES] = {7};
    std::uint8_t nonce[crypto_secretbox_NONCEBYTES] = {};
    std::uint64_t counter = 0;

    bool frame() {
        ++counter;
        std::memcpy(nonce, &counter, sizeof counter);
        crypto_secretbox_easy(sealed.data(), payload.data(), payload.size(), nonce, key);
        if (crypto_secretbox_open_easy(opened.data(), sealed.data(), sealed.size(), nonce, key) != 0) {
            return false;
        }
        benchmark::DoNotOptimize(opened.data());
        return true;
    }
};

void BM_SodiumSealOpen(benchmark::State& state) {
    SealOpen seal_open;
    for (auto _ : state) {
        if (!seal_open.frame()) {
            state.SkipWithError("open failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame));
}

// A connected pair on one run time: our end connects with FramedStream, the
// other end is the accepted socket.
struct Pair {
    asio::io_context context{1};
    std::optional<FramedStream> client;
    std::optional<Socket> server;

    Pair() {
        asio::ip::tcp::acceptor acceptor(context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        const auto endpoint = acceptor.local_endpoint();
        asio::co_spawn(
            context,
            [&]() -> Task<void> {
                auto stream = co_await FramedStream::connect(endpoint, std::nullopt, 2000);
                if (stream) {
                    client.emplace(std::move(*stream));
                }
            },
            asio::detached);
        asio::co_spawn(
            context,
            [&]() -> Task<void> {
                auto [code, socket] = co_await acceptor.async_accept(kUseTuple);
                if (!code) {
                    server.emplace(std::move(socket));
                }
            },
            asio::detached);
        context.run();
        context.restart();
    }

    // Runs both tasks to their end.
    void run(Task<void> sender, Task<void> receiver) {
        asio::co_spawn(context, std::move(sender), asio::detached);
        asio::co_spawn(context, std::move(receiver), asio::detached);
        context.run();
        context.restart();
    }
};

FramedStream wrap(Socket socket) {
    const auto local = socket.local_endpoint();
    return FramedStream(std::make_unique<zun_common::tcp::TcpTransport>(std::move(socket)), local);
}

// One frame at a time through a framed stream on loopback, sealed or plain.
class FramedLoop {
public:
    explicit FramedLoop(bool secured) {
        if (!pair_.client || !pair_.server) return;
        sender_ = &*pair_.client;
        receiver_.emplace(wrap(std::move(*pair_.server)));
        if (secured) {
            Key key{};
            key.fill(7);
            sender_->set_keys(SessionKeys::single(key));
            receiver_->set_keys(SessionKeys::single(key));
        }
    }
    bool connected() const { return receiver_.has_value(); }

    bool frame() {
        bool ok = true;
        pair_.run(
            [](FramedStream& sender, const std::vector<std::uint8_t>& payload, bool& ok) -> Task<void> {
                auto sent = co_await sender.send_bytes(payload);
                ok = ok && sent.has_value();
            }(*sender_, payload_, ok),
            [](FramedStream& receiver, bool& ok) -> Task<void> {
                auto frame = co_await receiver.next();
                ok = ok && frame && *frame && (*frame)->size() == kFrame;
            }(*receiver_, ok));
        return ok;
    }

private:
    Pair pair_;
    FramedStream* sender_ = nullptr;
    std::optional<FramedStream> receiver_;
    const std::vector<std::uint8_t> payload_ = std::vector<std::uint8_t>(kFrame, 0x5A);
};

void framed_loop(benchmark::State& state, bool secured) {
    FramedLoop loop(secured);
    if (!loop.connected()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    for (auto _ : state) {
        if (!loop.frame()) {
            state.SkipWithError("frame lost");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame));
}

void BM_SecuredFramedStream(benchmark::State& state) {
    framed_loop(state, true);
}

void BM_PlainFramedStream(benchmark::State& state) {
    framed_loop(state, false);
}

// The same bytes written and read on a bare loopback socket pair, on the
// same kind of run time: the socket's own cost of a frame. Sealed, the
// sender seals the payload right before writing it and the receiver opens
// what it read, with nothing else around: a secured stream reduced to
// libsodium and the socket.
class RawLoop {
public:
    explicit RawLoop(bool sealed = false) : sealed_(sealed) {
        asio::ip::tcp::acceptor acceptor(pair_.context,
                                         asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        sender_.connect(acceptor.local_endpoint());
        receiver_.emplace(acceptor.accept());
        sender_.set_option(asio::ip::tcp::no_delay(true));
        if (sealed_) {
            wire_.resize(kFrame + crypto_secretbox_MACBYTES);
            into_.resize(wire_.size());
        }
    }

    bool frame() {
        bool ok = true;
        pair_.run(
            [](RawLoop& self, bool& ok) -> Task<void> {
                auto bytes = asio::buffer(self.payload_);
                if (self.sealed_) {
                    ++self.counter_;
                    std::memcpy(self.nonce_, &self.counter_, sizeof self.counter_);
                    crypto_secretbox_easy(self.wire_.data(), self.payload_.data(), self.payload_.size(), self.nonce_,
                                          self.key_);
                    bytes = asio::buffer(self.wire_);
                }
                auto [code, written] = co_await asio::async_write(self.sender_, bytes, kUseTuple);
                ok = ok && !code && written == bytes.size();
            }(*this, ok),
            [](RawLoop& self, bool& ok) -> Task<void> {
                auto [code, read] = co_await asio::async_read(*self.receiver_, asio::buffer(self.into_), kUseTuple);
                ok = ok && !code && read == self.into_.size();
                if (ok && self.sealed_) {
                    // In place, behind the tag, as the stream opens.
                    std::uint8_t* const text = self.into_.data() + crypto_secretbox_MACBYTES;
                    ok = crypto_secretbox_open_detached(text, text, self.into_.data(), kFrame, self.nonce_,
                                                        self.key_) == 0;
                    benchmark::DoNotOptimize(text);
                }
            }(*this, ok));
        return ok;
    }

private:
    Pair pair_;  // only for its run time
    Socket sender_{pair_.context};
    std::optional<Socket> receiver_;
    const bool sealed_;
    const std::vector<std::uint8_t> payload_ = std::vector<std::uint8_t>(kFrame, 0x5A);
    std::vector<std::uint8_t> into_ = std::vector<std::uint8_t>(kFrame);
    std::vector<std::uint8_t> wire_;
    std::uint8_t key_[crypto_secretbox_KEYBYTES] = {7};
    std::uint8_t nonce_[crypto_secretbox_NONCEBYTES] = {};
    std::uint64_t counter_ = 0;
};

void BM_RawLoopbackSocket(benchmark::State& state) {
    RawLoop loop;
    for (auto _ : state) {
        if (!loop.frame()) {
            state.SkipWithError("bytes lost");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame));
}

// The secured stream against seal + open, measured in turns in one run: each
// iteration is a round of kTurnFrames frames of each part (seal + open, the
// secured stream, the bare socket, seal + open around the bare socket), in an
// order that rotates every round, each timed in this thread's CPU time (the
// loopback's kernel work runs in it). The counters are medians over the
// rounds, per frame in microseconds, and as ratios: "ratio" is seal + open
// over the stream (the stream's rate as a share of the bare crypto's);
// "floor" is seal + open over the sealed bare socket, the ratio a stream with
// no cost of its own reaches; "sum_floor" is seal + open over seal + open plus
// the bare socket, which misses that the socket's kernel work costs more once
// the crypto has had the caches. A load that slows one round slows its parts
// alike, so the ratios hold where the separate rates move.
constexpr int kTurnFrames = 8;

void BM_SecuredStreamInTurns(benchmark::State& state) {
    SealOpen seal_open;
    FramedLoop stream(true);
    RawLoop socket;
    RawLoop sealed_socket(true);
    if (!stream.connected()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    // Seconds of kTurnFrames frames of `step`, or a negative value when one failed.
    auto turn = [](auto&& step) {
        const double start = cpu_seconds();
        for (int i = 0; i < kTurnFrames; ++i) {
            if (!step()) return -1.0;
        }
        return cpu_seconds() - start;
    };
    enum Part { kCrypto, kStream, kSocket, kSealedSocket, kParts };
    std::vector<double> times[kParts];
    std::vector<double> ratios;
    std::vector<double> floors;
    std::vector<double> sum_floors;
    bool ok = true;
    for (auto _ : state) {
        double round[kParts] = {};
        const int first = static_cast<int>(ratios.size() % kParts);
        for (int k = 0; k < kParts && ok; ++k) {
            const int part = (first + k) % kParts;
            switch (part) {
                case kCrypto: round[part] = turn([&] { return seal_open.frame(); }); break;
                case kStream: round[part] = turn([&] { return stream.frame(); }); break;
                case kSocket: round[part] = turn([&] { return socket.frame(); }); break;
                default: round[part] = turn([&] { return sealed_socket.frame(); }); break;
            }
            ok = round[part] >= 0;
        }
        if (!ok) {
            state.SkipWithError("frame lost");
            break;
        }
        for (int part = 0; part < kParts; ++part) {
            times[part].push_back(round[part]);
        }
        ratios.push_back(round[kCrypto] / round[kStream]);
        floors.push_back(round[kCrypto] / round[kSealedSocket]);
        sum_floors.push_back(round[kCrypto] / (round[kCrypto] + round[kSocket]));
    }
    if (!ok || ratios.empty()) return;
    const double per_frame_us = 1e6 / kTurnFrames;
    state.counters["ratio"] = quantile(ratios, 0.5);
    state.counters["floor"] = quantile(floors, 0.5);
    state.counters["sum_floor"] = quantile(sum_floors, 0.5);
    state.counters["seal_open_us"] = quantile(times[kCrypto], 0.5) * per_frame_us;
    state.counters["stream_us"] = quantile(times[kStream], 0.5) * per_frame_us;
    state.counters["socket_us"] = quantile(times[kSocket], 0.5) * per_frame_us;
    state.counters["sealed_socket_us"] = quantile(times[kSealedSocket], 0.5) * per_frame_us;
}

// Echoes of 64 KiB frames from the fixture echo server, directly or through
// the fixture CONNECT proxy, each on a fresh connection and run time.
std::optional<FramedStream> open_stream(asio::io_context& context, std::string target,
                                        const zun_common::proxy::Proxy* proxy) {
    std::optional<FramedStream> stream;
    auto open = [](std::optional<FramedStream>& stream, std::string target,
                   const zun_common::proxy::Proxy* proxy) -> Task<void> {
        if (proxy == nullptr) {
            auto direct = co_await FramedStream::connect_target(target, std::nullopt, 5000);
            if (direct) stream.emplace(std::move(*direct));
            co_return;
        }
        auto connect = zun_common::proxy::connect(*proxy, target, std::nullopt);
        auto tunnel = co_await std::move(connect);
        if (tunnel) stream.emplace(std::move(tunnel->stream), tunnel->local_addr);
    };
    asio::co_spawn(context, open(stream, std::move(target), proxy), asio::detached);
    context.run();
    context.restart();
    return stream;
}

// Batches of eight 64 KiB echoes on `stream` (a FramedStream or a WsStream),
// sent while the echoes are read, as a busy stream runs; sending the whole
// batch before reading would drain the pipe each time and measure the extra
// hops' latency rather than the transport's throughput.
template <typename S>
void echo_batches(benchmark::State& state, asio::io_context& context, S& stream) {
    const std::vector<std::uint8_t> payload(kFrame, 0x42);
    bool ok = true;
    constexpr int kInFlight = 8;
    auto send = [](S& stream, const std::vector<std::uint8_t>& payload, bool& ok) -> Task<void> {
        for (int i = 0; i < kInFlight && ok; ++i) {
            auto sent = co_await stream.send_bytes(payload);
            ok = sent.has_value();
        }
    };
    auto receive = [](S& stream, bool& ok) -> Task<void> {
        for (int i = 0; i < kInFlight && ok; ++i) {
            auto frame = co_await stream.next();
            ok = frame && *frame && (*frame)->size() == kFrame;
        }
    };
    for (auto _ : state) {
        asio::co_spawn(context, send(stream, payload, ok), asio::detached);
        asio::co_spawn(context, receive(stream, ok), asio::detached);
        context.run();
        context.restart();
        if (!ok) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame * kInFlight));
}

// tinyproxy on a free loopback port, for as long as it lives (when installed).
class PackagedProxy {
public:
    PackagedProxy() {
        if (!std::filesystem::exists("/usr/bin/tinyproxy")) return;
        asio::io_context probe_context;
        asio::ip::tcp::acceptor probe(probe_context, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        port_ = probe.local_endpoint().port();
        probe.close();
        config_ = std::filesystem::temp_directory_path() / ("bench-tinyproxy-" + std::to_string(::getpid()) + ".conf");
        std::ofstream(config_) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 4\nAllow 127.0.0.1\n"
                               << "LogLevel Critical\n";
        const std::string config_text = config_.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/bin/tinyproxy", "tinyproxy", "-d", "-c", config_text.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100; ++i) {
            asio::ip::tcp::socket socket(probe_context);
            boost::system::error_code error;
            socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port_), error);
            if (!error) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~PackagedProxy() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (!config_.empty()) std::filesystem::remove(config_);
    }
    bool running() const { return pid_ > 0; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::filesystem::path config_;
};

enum class Road { Direct, FixtureProxy, PackagedProxy };

void echo_loop(benchmark::State& state, Road road) {
    fixture::FramedServer echo(asio::ip::address_v4::loopback(), fixture::echo_handler(std::nullopt));
    std::optional<fixture::ConnectProxy> fixture_proxy;
    std::optional<PackagedProxy> packaged_proxy;
    std::string proxy_address;
    if (road == Road::FixtureProxy) {
        proxy_address = fixture_proxy.emplace().address();
    } else if (road == Road::PackagedProxy) {
        if (!packaged_proxy.emplace().running()) {
            state.SkipWithError("tinyproxy is not installed");
            return;
        }
        proxy_address = packaged_proxy->address();
    }
    const std::string target = "127.0.0.1:" + std::to_string(echo.endpoint().port());
    asio::io_context context(1);
    std::optional<zun_common::proxy::Proxy> proxy;
    if (road != Road::Direct) {
        auto parse = [](std::optional<zun_common::proxy::Proxy>& proxy, std::string address) -> Task<void> {
            auto parsed = co_await zun_common::proxy::ProxyScheme::parse("http://" + address, 5000);
            if (parsed) proxy.emplace(std::move(*parsed));
        };
        asio::co_spawn(context, parse(proxy, proxy_address), asio::detached);
        context.run();
        context.restart();
    }
    auto stream = open_stream(context, target, proxy ? &*proxy : nullptr);
    if (!stream) {
        state.SkipWithError("connect failed");
        return;
    }
    echo_batches(state, context, *stream);
}

// The same echoes as one binary WebSocket message each, from the test kit's
// WebSocket fixture, beside BM_EchoDirect (the framed stream, same bytes).
void BM_EchoWebSocket(benchmark::State& state) {
    kestrova::testkit::HttpFixture server;
    server.websocket("/ws/id", {});
    asio::io_context context(1);
    std::optional<zun_common::websocket::WsStream> stream;
    asio::co_spawn(
        context,
        [](std::optional<zun_common::websocket::WsStream>& stream, std::string url) -> Task<void> {
            auto connect = zun_common::websocket::connect(std::move(url), 5000);
            auto opened = co_await std::move(connect);
            if (opened) stream.emplace(std::move(*opened));
        }(stream, "ws://127.0.0.1:" + std::to_string(server.port()) + "/ws/id"),
        asio::detached);
    context.run();
    context.restart();
    if (!stream) {
        state.SkipWithError("connect failed");
        return;
    }
    echo_batches(state, context, *stream);
}

void BM_EchoDirect(benchmark::State& state) { echo_loop(state, Road::Direct); }
void BM_EchoThroughConnectProxy(benchmark::State& state) { echo_loop(state, Road::FixtureProxy); }
void BM_EchoThroughPackagedProxy(benchmark::State& state) { echo_loop(state, Road::PackagedProxy); }

// Five runs of each frame benchmark, and beside the median their fastest: on
// a machine that others load a run is only ever slowed down, so the ratios of
// the fastest runs are the ones that hold from one run to the next.
void repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BM_SodiumSealOpen)->Apply(repeated);
BENCHMARK(BM_SecuredFramedStream)->Apply(repeated);
BENCHMARK(BM_RawLoopbackSocket)->Apply(repeated);
BENCHMARK(BM_PlainFramedStream)->Apply(repeated);
BENCHMARK(BM_SecuredStreamInTurns)->MinTime(2.0);
BENCHMARK(BM_EchoDirect)->UseRealTime();
BENCHMARK(BM_EchoWebSocket)->UseRealTime();
BENCHMARK(BM_EchoThroughConnectProxy)->UseRealTime();
BENCHMARK(BM_EchoThroughPackagedProxy)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
