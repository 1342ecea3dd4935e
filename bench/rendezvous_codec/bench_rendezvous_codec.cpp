// The rendezvous codec beside memcpy: decode plus encode of an HTTP response
// carrying a 64 KiB body against copying the same bytes, and the per-message
// cost of the key-exchange reply. The frame is decoded as the stream hands it
// out (a shared buffer the body stays a view of); the copying decode of a
// plain span is shown beside it.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../common/page_aligned.h"
#include "bytes_codec/bytes.h"
#include "protos/rendezvous.h"

namespace {

using zun_common::protos::Bytes;
using zun_common::protos::HeaderEntry;
using zun_common::protos::HttpProxyResponse;
using zun_common::protos::KeyExchange;
using zun_common::protos::RendezvousMessage;

constexpr std::size_t kBody = 64 * 1024;

zun_common::protos::EncodedBytes http_response_frame() {
    HttpProxyResponse response;
    response.status = 200;
    response.headers = {HeaderEntry{.name = "Content-Type", .value = "application/json"}};
    response.body = Bytes(kBody, 0x5A);
    return RendezvousMessage(response).write_to_bytes();
}

// The frame as a read buffer hands it out.
zun_common::bytes_codec::Bytes received_frame() {
    const auto frame = http_response_frame();
    zun_common::bytes_codec::BytesMut buffer;
    buffer.extend(std::span(frame.data(), frame.size()));
    return buffer.split_to(buffer.size());
}

void BM_Memcpy64KiB(benchmark::State& state) {
    const auto encoded = http_response_frame();
    kestrova::bench::PageAlignedBytes frame(encoded.size());
    std::memcpy(frame.data(), encoded.data(), encoded.size());
    kestrova::bench::PageAlignedBytes out(frame.size());
    for (auto _ : state) {
        std::memcpy(out.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_Memcpy64KiB);

void BM_DecodeEncodeHttpResponse64KiB(benchmark::State& state) {
    const auto frame = received_frame();
    for (auto _ : state) {
        auto message = RendezvousMessage::parse_from_bytes(frame);
        auto out = message->write_to_bytes();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_DecodeEncodeHttpResponse64KiB);

void BM_CopyingDecodeEncodeHttpResponse64KiB(benchmark::State& state) {
    const auto frame = http_response_frame();
    for (auto _ : state) {
        auto message = RendezvousMessage::parse_from_bytes(std::span(frame.data(), frame.size()));
        auto out = message->write_to_bytes();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_CopyingDecodeEncodeHttpResponse64KiB);

void BM_KeyExchangeReply(benchmark::State& state) {
    KeyExchange reply;
    reply.keys = {Bytes(32, 1), Bytes(48, 2)};
    const auto frame = RendezvousMessage(reply).write_to_bytes();  // the 87-byte reply
    for (auto _ : state) {
        auto message = RendezvousMessage::parse_from_bytes(frame);
        auto out = message->write_to_bytes();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::to_string(frame.size()) + " bytes");
}
BENCHMARK(BM_KeyExchangeReply);

}  // namespace

BENCHMARK_MAIN();
