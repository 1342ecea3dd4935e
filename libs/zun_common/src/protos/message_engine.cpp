#include "protos/message_engine.h"

namespace zun_common::protos::engine {

namespace {

// Steps over one varint, fixed-width or length-delimited value.
Result skip_value(Reader& r, WireType type) {
    switch (type) {
        case WireType::Varint: {
            auto v = wire::read_varint(r);
            if (!v) return std::unexpected(v.error());
            return {};
        }
        case WireType::Fixed64:
            if (r.remaining() < 8) return wire::fail("truncated fixed64 field");
            r.pos += 8;
            return {};
        case WireType::Fixed32:
            if (r.remaining() < 4) return wire::fail("truncated fixed32 field");
            r.pos += 4;
            return {};
        case WireType::Len: {
            auto length = wire::read_length(r);
            if (!length) return std::unexpected(length.error());
            r.pos += *length;
            return {};
        }
        default:
            return wire::fail("invalid wire type");
    }
}

// Skips an unknown group whose start tag was read, without recursion: nested
// groups are counted on a bounded stack and count toward the nesting limit.
Result skip_group(Reader& r, std::uint32_t start_tag, int depth) {
    std::array<std::uint32_t, kMaxNesting> open{};
    std::size_t count = 0;
    if (depth + 1 > kMaxNesting) return wire::fail("messages nested deeper than 100");
    open[count++] = start_tag >> 3;
    while (count > 0) {
        if (r.done()) return wire::fail("truncated group");
        auto tag = wire::read_tag(r);
        if (!tag) return std::unexpected(tag.error());
        switch (static_cast<WireType>(*tag & 7)) {
            case WireType::StartGroup:
                if (depth + static_cast<int>(count) + 1 > kMaxNesting) {
                    return wire::fail("messages nested deeper than 100");
                }
                open[count++] = *tag >> 3;
                break;
            case WireType::EndGroup:
                if (open[count - 1] != (*tag >> 3)) return wire::fail("end-group tag does not match its group");
                --count;
                break;
            default: {
                auto skipped = skip_value(r, static_cast<WireType>(*tag & 7));
                if (!skipped) return skipped;
                break;
            }
        }
    }
    return {};
}

}  // namespace

// Stores an unknown field, tag and value as read, in the message's list.
Result keep_unknown(Bytes& unknown, const std::uint8_t* field_start, std::uint32_t tag, Reader& r, int depth) {
    const auto type = static_cast<WireType>(tag & 7);
    if (type == WireType::StartGroup) return skip_group(r, tag, depth);
    if (type == WireType::EndGroup) return wire::fail("end-group tag without a group");
    auto skipped = skip_value(r, type);
    if (!skipped) return skipped;
    unknown.insert(unknown.end(), field_start, r.pos);
    return {};
}

}  // namespace zun_common::protos::engine
