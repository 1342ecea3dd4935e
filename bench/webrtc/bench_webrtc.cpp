// The WebRTC fragment layer on 1 MiB frames beside memcpy of the same bytes,
// and a real data channel (two webrtcbin peers on 127.0.0.1) beside the
// framed TCP stream on loopback, both moving 1 MiB frames.
#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "../common/page_aligned.h"
#include "tcp/framed_stream.h"
#include "webrtc/fragment.h"
#include "webrtc/ice_servers.h"
#include "webrtc/session.h"
#include "webrtc/webrtc_stream.h"

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using zun_common::runtime::Task;
using zun_common::webrtc::WebRtcStream;

constexpr std::size_t kFrame = 1 << 20;

void BM_Memcpy1MiB(benchmark::State& state) {
    const kestrova::bench::PageAlignedBytes from(kFrame, 0x5a);
    kestrova::bench::PageAlignedBytes to(kFrame);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kFrame);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame));
}

void BM_FragmentAndReassemble1MiB(benchmark::State& state) {
    std::vector<std::uint8_t> frame(kFrame, 0x5a);
    zun_common::webrtc::Reassembler reassembler;
    std::vector<std::uint8_t> message;
    for (auto _ : state) {
        zun_common::webrtc::FragmentWriter writer(frame);
        std::optional<zun_common::webrtc::BytesMut> whole;
        while (!writer.done()) {
            // What the channel carries: the header byte and the payload as one
            // message, which the stack itself copies.
            const auto fragment = writer.next();
            message.resize(fragment.payload.size() + 1);
            message[0] = fragment.header;
            std::memcpy(message.data() + 1, fragment.payload.data(), fragment.payload.size());
            auto pushed = reassembler.push(message);
            if (!pushed) {
                state.SkipWithError("reassembly failed");
                return;
            }
            if (*pushed) {
                whole = std::move(**pushed);
            }
        }
        if (!whole || whole->size() != kFrame) {
            state.SkipWithError("frame lost");
            return;
        }
        benchmark::DoNotOptimize(whole->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame));
}

template <typename T>
std::optional<T> run(asio::io_context& context, Task<T> task) {
    std::optional<T> result;
    // Other tasks (the candidate carriers) may outlive this one.
    asio::co_spawn(context, zun_common::runtime::detail::as_optional(std::move(task)),
                   [&](std::exception_ptr, std::optional<T> value) {
                       result = std::move(value);
                       context.stop();
                   });
    context.run_for(std::chrono::seconds(30));
    context.restart();
    return result;
}

Task<void> carry(WebRtcStream from, WebRtcStream to) {
    while (auto candidate = co_await from.next_local_candidate()) {
        (void)co_await to.add_remote_candidate(*candidate);
    }
}

struct WebRtcPair {
    WebRtcStream offer;
    WebRtcStream answer;
};

Task<std::optional<WebRtcPair>> connect_pair() {
    // Named texts only: g++ 12 mishandles a temporary text built inside a co_await.
    std::string none;
    auto offer = co_await zun_common::webrtc::setup_on_io_runtime(std::move(none), 20'000, false);
    if (!offer) {
        co_return std::nullopt;
    }
    std::string endpoint = offer->local_endpoint();
    auto answer = co_await zun_common::webrtc::setup_on_io_runtime(std::move(endpoint), 20'000, false);
    if (!answer) {
        co_return std::nullopt;
    }
    std::string answer_endpoint = answer->local_endpoint();
    auto accepted = co_await offer->accept_answer(std::move(answer_endpoint));
    if (!accepted) {
        co_return std::nullopt;
    }
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, carry(*offer, *answer), asio::detached);
    asio::co_spawn(executor, carry(*answer, *offer), asio::detached);
    co_return WebRtcPair{*offer, *answer};
}

void BM_DataChannelLoopback1MiB(benchmark::State& state) {
    asio::io_context context(1);
    auto pair = run(context, connect_pair());
    if (!pair || !*pair) {
        state.SkipWithError("no WebRTC connection");
        return;
    }
    const std::vector<std::uint8_t> payload(kFrame, 0x5a);
    for (auto _ : state) {
        auto moved = run(context, [](WebRtcPair& streams, const std::vector<std::uint8_t>& payload) -> Task<bool> {
            auto [sent, frame] = co_await (streams.offer.send_bytes(payload) && streams.answer.next());
            co_return sent.has_value() && frame && *frame && (*frame)->size() == kFrame;
        }(**pair, payload));
        if (!moved || !*moved) {
            state.SkipWithError("frame lost");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame));
    // Each run ends its sessions, so none outlives the run that made it.
    zun_common::webrtc::spawn_close((*pair)->offer.session()->peer);
    zun_common::webrtc::spawn_close((*pair)->answer.session()->peer);
    for (int i = 0; i < 400 && zun_common::webrtc::testing::cache_size() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void BM_FramedTcpLoopback1MiB(benchmark::State& state) {
    using zun_common::tcp::FramedStream;
    asio::io_context context(1);
    asio::ip::tcp::acceptor acceptor(context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto client = run(context, FramedStream::connect(acceptor.local_endpoint(), std::nullopt, 2000));
    asio::ip::tcp::socket accepted = acceptor.accept();
    if (!client || !*client) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const auto local = accepted.local_endpoint();
    FramedStream server(std::make_unique<zun_common::tcp::TcpTransport>(std::move(accepted)), local);
    FramedStream& sender = **client;
    const std::vector<std::uint8_t> payload(kFrame, 0x5a);
    for (auto _ : state) {
        auto moved = run(context,
                         [](FramedStream& sender, FramedStream& server,
                            const std::vector<std::uint8_t>& payload) -> Task<bool> {
                             auto [sent, frame] = co_await (sender.send_bytes(payload) && server.next());
                             co_return sent.has_value() && frame && *frame && (*frame)->size() == kFrame;
                         }(sender, server, payload));
        if (!moved || !*moved) {
            state.SkipWithError("frame lost");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame));
}

BENCHMARK(BM_Memcpy1MiB);
BENCHMARK(BM_FragmentAndReassemble1MiB);
BENCHMARK(BM_FramedTcpLoopback1MiB)->UseRealTime();
BENCHMARK(BM_DataChannelLoopback1MiB)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // A private HOME and root: the set-up reads its options from the
    // configuration store, which must not be the user's. Candidates stay on
    // loopback and no public STUN server is asked.
    char scratch[] = "/tmp/kestrova-bench-webrtc-XXXXXX";
    if (::mkdtemp(scratch) == nullptr) {
        return 1;
    }
    ::setenv("HOME", scratch, 1);
    ::setenv("KESTROVA_ROOT", scratch, 1);
    ::setenv("GST_REGISTRY", KESTROVA_GST_REGISTRY, 1);
    zun_common::webrtc::testing::set_local_addresses(
        std::vector<asio::ip::address>{asio::ip::make_address("127.0.0.1")});
    zun_common::webrtc::testing::set_builtin_stun_servers(zun_common::webrtc::IceServer{{"stun:127.0.0.1:9"}, {}, {}});

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    std::_Exit(0);  // the "webrtc-io" threads live until the process ends
}
