// Feeds arbitrary bytes to the message reader and checks the round trip
// write(read(x)): a message that reads must write a text that reads back to
// the same message and writes the same text again.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "json/json_reader.h"
#include "ipc/data.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

// A cursor coordinate beyond the float range reads as infinite and is written
// as null, which no reader takes back: such a message has no round trip.
bool has_non_finite_float(const kestrova::ipc::Data& d) {
    const auto* w = d.get_if<kestrova::ipc::data::Whiteboard>();
    if (!w) return false;
    const auto& event = std::get<1>(w->value);
    const auto* cursor = std::get_if<kestrova::ipc::CustomEvent::CursorVariant>(&event.value);
    return cursor && (!std::isfinite(cursor->value.x) || !std::isfinite(cursor->value.y));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)kestrova::json::parse(text);
    auto message = kestrova::ipc::Data::deserialize(text);
    if (!message) {
        if (message.error().message.empty()) fail("read error without a message", text);
        return 0;
    }
    const std::string written = message->serialize();
    auto again = kestrova::ipc::Data::deserialize(written);
    if (!again) {
        if (has_non_finite_float(*message)) return 0;
        fail("written text does not read back", written);
    }
    if (!(*again == *message)) fail("read back a different message", written);
    if (again->serialize() != written) fail("second write differs", written);
    return 0;
}
