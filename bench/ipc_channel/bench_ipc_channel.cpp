// Frame codec throughput beside memcpy of the same bytes, and a small-message
// round trip through two IPC connections beside a raw socketpair ping-pong.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/local/connect_pair.hpp>

#include <cstring>
#include <thread>
#include <vector>

#include "../common/page_aligned.h"
#include "bytes_codec/bytes_codec.h"
#include "common/runtime.h"
#include "ipc/connection.h"
#include "ipc/server.h"

namespace {

using zun_common::bytes_codec::BytesCodec;
using zun_common::bytes_codec::BytesMut;

void BM_Memcpy(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const kestrova::bench::PageAlignedBytes source(size, 0x5A);
    kestrova::bench::PageAlignedBytes target(size);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// One frame written into the buffer and split off again, as a connection does.
void BM_CodecEncodeDecode(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> payload(size, 0x5A);
    BytesCodec codec;
    BytesMut buffer(BytesCodec::kInitialBufferCapacity);
    for (auto _ : state) {
        if (!codec.encode(payload, buffer)) {
            state.SkipWithError("encode failed");
            break;
        }
        auto frame = codec.decode(buffer);
        if (!frame || !frame->has_value() || (*frame)->size() != size) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize((*frame)->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK(BM_Memcpy)->Arg(64)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_CodecEncodeDecode)->Arg(64)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20);

constexpr std::string_view kSmallMessage = R"({"t":"SyncConfig","c":null})";

// Baseline: the same bytes bounced between two threads over a raw socketpair.
void BM_RawSocketpairPingPong(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    constexpr std::size_t size = kSmallMessage.size() + 1;
    std::thread echo([fd = fds[1]] {
        std::vector<char> buffer(size);
        for (;;) {
            std::size_t got = 0;
            while (got < size) {
                const ssize_t n = ::read(fd, buffer.data() + got, size - got);
                if (n <= 0) {
                    return;
                }
                got += static_cast<std::size_t>(n);
            }
            if (::write(fd, buffer.data(), size) != static_cast<ssize_t>(size)) {
                return;
            }
        }
    });
    std::vector<char> message(size, 'm');
    std::vector<char> reply(size);
    for (auto _ : state) {
        if (::write(fds[0], message.data(), size) != static_cast<ssize_t>(size)) {
            state.SkipWithError("write failed");
            break;
        }
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fds[0], reply.data() + got, size - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fds[0]);
    echo.join();
    ::close(fds[1]);
}

// The server side answers every message with the same message.
class Echo final : public kestrova::ipc::DataHandler {
public:
    kestrova::common::Task<void> handle_data(kestrova::ipc::Connection& connection, kestrova::ipc::Data message) override {
        co_await connection.send(message);
    }
};

kestrova::common::Task<void> serve_one(kestrova::ipc::Socket socket, Echo& echo) {
    co_await kestrova::ipc::handle_connection(kestrova::ipc::Connection(std::move(socket)), "_bench", echo);
}

// The timed loop runs inside one task, so only the exchange itself is measured.
kestrova::common::Task<void> round_trips(benchmark::State& state, kestrova::ipc::Socket socket) {
    kestrova::ipc::Connection client(std::move(socket));
    const kestrova::ipc::Data message = *kestrova::ipc::read_message(kSmallMessage);
    for (auto _ : state) {
        auto sent = co_await client.send(message);
        if (!sent) {
            state.SkipWithError("send failed");
            break;
        }
        auto answer = co_await client.next();
        if (!answer || !answer->has_value()) {
            state.SkipWithError("no answer");
            break;
        }
    }
}  // closing the client ends the server's connection loop

// One message out and its answer back through the IPC connection, the server
// loop on its own run time in another thread, as in another process.
void BM_IpcRoundTrip(benchmark::State& state) {
    auto server_runtime = std::move(*kestrova::common::Runtime::build());
    auto client_runtime = std::move(*kestrova::common::Runtime::build());
    kestrova::ipc::Socket server_end(server_runtime->context());
    kestrova::ipc::Socket client_end(client_runtime->context());
    {
        kestrova::ipc::Socket a(client_runtime->context());
        kestrova::ipc::Socket b(client_runtime->context());
        boost::asio::local::connect_pair(a, b);
        client_end = std::move(a);
        server_end.assign(boost::asio::local::stream_protocol(), b.release());
    }
    Echo echo;
    std::thread server([&] { server_runtime->block_on(serve_one(std::move(server_end), echo)); });
    client_runtime->block_on(round_trips(state, std::move(client_end)));
    server.join();
}

BENCHMARK(BM_RawSocketpairPingPong)->UseRealTime();
BENCHMARK(BM_IpcRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
