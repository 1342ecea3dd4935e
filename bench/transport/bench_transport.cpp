// The framed TCP stream over loopback, sender and receiver on one run time,
// beside its baselines in the same run: secured frames beside libsodium's seal
// and open of the same bytes in one thread, plain frames beside raw socket
// writes and reads of the same bytes, and echoed frames through the fixture
// CONNECT proxy beside the same echoes without it.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "framed_server/framed_server.h"
#include "proxy/connect.h"
#include "proxy/proxy_fixtures.h"
#include "tcp/framed_stream.h"

namespace {

namespace asio = boost::asio;
using zun_common::runtime::Task;
using zun_common::tcp::FramedStream;
using zun_common::tcp::Key;
using zun_common::tcp::SessionKeys;
using Socket = asio::ip::tcp::socket;

constexpr std::size_t kFrame = 64 << 10;
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

void BM_SodiumSealOpen(benchmark::State& state) {
    std::vector<std::uint8_t> payload(kFrame, 0x5A);
    std::vector<std::uint8_t> sealed(kFrame + crypto_secretbox_MACBYTES);
    std::vector<std::uint8_t> opened(kFrame);
    std::uint8_t key[crypto_secretbox_KEYBYTES] = {7};
    std::uint8_t nonce[crypto_secretbox_NONCEBYTES] = {};
    std::uint64_t counter = 0;
    for (auto _ : state) {
        ++counter;
        std::memcpy(nonce, &counter, sizeof counter);
        crypto_secretbox_easy(sealed.data(), payload.data(), payload.size(), nonce, key);
        if (crypto_secretbox_open_easy(opened.data(), sealed.data(), sealed.size(), nonce, key) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(opened.data());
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

void framed_loop(benchmark::State& state, bool secured) {
    Pair pair;
    if (!pair.client || !pair.server) {
        state.SkipWithError("no loopback connection");
        return;
    }
    FramedStream& sender = *pair.client;
    FramedStream receiver = wrap(std::move(*pair.server));
    if (secured) {
        Key key{};
        key.fill(7);
        sender.set_keys(SessionKeys::single(key));
        receiver.set_keys(SessionKeys::single(key));
    }
    const std::vector<std::uint8_t> payload(kFrame, 0x5A);
    bool ok = true;
    for (auto _ : state) {
        pair.run(
            [&]() -> Task<void> {
                auto sent = co_await sender.send_bytes(payload);
                ok = ok && sent.has_value();
            }(),
            [&]() -> Task<void> {
                auto frame = co_await receiver.next();
                ok = ok && frame && *frame && (*frame)->size() == kFrame;
            }());
        if (!ok) {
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

void BM_RawLoopbackSocket(benchmark::State& state) {
    Pair pair;  // only for its run time
    asio::ip::tcp::acceptor acceptor(pair.context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    Socket sender(pair.context);
    sender.connect(acceptor.local_endpoint());
    Socket receiver = acceptor.accept();
    sender.set_option(asio::ip::tcp::no_delay(true));
    const std::vector<std::uint8_t> payload(kFrame, 0x5A);
    std::vector<std::uint8_t> into(kFrame);
    bool ok = true;
    for (auto _ : state) {
        pair.run(
            [&]() -> Task<void> {
                auto [code, written] = co_await asio::async_write(sender, asio::buffer(payload), kUseTuple);
                ok = ok && !code && written == kFrame;
            }(),
            [&]() -> Task<void> {
                auto [code, read] = co_await asio::async_read(receiver, asio::buffer(into), kUseTuple);
                ok = ok && !code && read == kFrame;
            }());
        if (!ok) {
            state.SkipWithError("bytes lost");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame));
}

// Echoes of 64 KiB frames from the fixture echo server, directly or through
// the fixture CONNECT proxy, each on a fresh connection and run time.
std::optional<FramedStream> open_stream(asio::io_context& context, std::string target,
                                        const zun_common::proxy::Proxy* proxy) {
    std::optional<FramedStream> stream;
    auto open = [&]() -> Task<void> {
        if (proxy == nullptr) {
            auto direct = co_await FramedStream::connect_target(target, std::nullopt, 5000);
            if (direct) stream.emplace(std::move(*direct));
            co_return;
        }
        auto connect = zun_common::proxy::connect(*proxy, target, std::nullopt);
        auto tunnel = co_await std::move(connect);
        if (tunnel) stream.emplace(std::move(tunnel->stream), tunnel->local_addr);
    };
    asio::co_spawn(context, open(), asio::detached);
    context.run();
    context.restart();
    return stream;
}

void echo_loop(benchmark::State& state, bool through_proxy) {
    fixture::FramedServer echo(asio::ip::address_v4::loopback(), fixture::echo_handler(std::nullopt));
    fixture::ConnectProxy connect_proxy;
    const std::string target = "127.0.0.1:" + std::to_string(echo.endpoint().port());
    asio::io_context context(1);
    std::optional<zun_common::proxy::Proxy> proxy;
    if (through_proxy) {
        auto parse = [&]() -> Task<void> {
            auto parsed = co_await zun_common::proxy::ProxyScheme::parse("http://" + connect_proxy.address(), 5000);
            if (parsed) proxy.emplace(std::move(*parsed));
        };
        asio::co_spawn(context, parse(), asio::detached);
        context.run();
        context.restart();
    }
    auto stream = open_stream(context, target, proxy ? &*proxy : nullptr);
    if (!stream) {
        state.SkipWithError("connect failed");
        return;
    }
    const std::vector<std::uint8_t> payload(kFrame, 0x42);
    bool ok = true;
    // Eight frames in flight, as a busy stream has: latency alone would
    // measure the extra hops rather than the tunnel's throughput.
    constexpr int kInFlight = 8;
    auto one = [&]() -> Task<void> {
        for (int i = 0; i < kInFlight && ok; ++i) {
            auto sent = co_await stream->send_bytes(payload);
            ok = sent.has_value();
        }
        for (int i = 0; i < kInFlight && ok; ++i) {
            auto frame = co_await stream->next();
            ok = frame && *frame && (*frame)->size() == kFrame;
        }
    };
    for (auto _ : state) {
        asio::co_spawn(context, one(), asio::detached);
        context.run();
        context.restart();
        if (!ok) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame * kInFlight));
}

void BM_EchoDirect(benchmark::State& state) { echo_loop(state, false); }
void BM_EchoThroughConnectProxy(benchmark::State& state) { echo_loop(state, true); }

BENCHMARK(BM_SodiumSealOpen);
BENCHMARK(BM_SecuredFramedStream);
BENCHMARK(BM_RawLoopbackSocket);
BENCHMARK(BM_PlainFramedStream);
BENCHMARK(BM_EchoDirect)->UseRealTime();
BENCHMARK(BM_EchoThroughConnectProxy)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
