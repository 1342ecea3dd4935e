// Feeds arbitrary bytes to the rendezvous message decoder and checks the round
// trip: a frame that decodes must encode to bytes that decode to the same
// message and encode to the same bytes again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "protos/rendezvous.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zun_common::protos::KeyExchangeParams;
    using zun_common::protos::RendezvousMessage;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)KeyExchangeParams::parse_from_bytes(bytes);
    auto message = RendezvousMessage::parse_from_bytes(bytes);
    if (!message) {
        if (message.error().message.empty()) fail("decode error without a message");
        return 0;
    }
    const auto written = message->write_to_bytes();
    auto again = RendezvousMessage::parse_from_bytes(written);
    if (!again) fail("written bytes do not decode");
    if (!(*again == *message)) fail("decoded a different message");
    if (again->write_to_bytes() != written) fail("second encode differs");
    return 0;
}
