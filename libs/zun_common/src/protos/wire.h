#pragma once

// The proto3 wire primitives under the rendezvous codec: varints, tags,
// bounded readers and unchecked writers into a buffer sized beforehand.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>

#include "protos/rendezvous.h"

namespace zun_common::protos::wire {

enum class WireType : std::uint32_t { Varint = 0, Fixed64 = 1, Len = 2, StartGroup = 3, EndGroup = 4, Fixed32 = 5 };

constexpr std::uint32_t make_tag(std::uint32_t number, WireType type) {
    return (number << 3) | static_cast<std::uint32_t>(type);
}

inline std::unexpected<DecodeError> fail(std::string message) { return std::unexpected(DecodeError{std::move(message)}); }

// A view of the bytes still to be read in the current message.
struct Reader {
    const std::uint8_t* pos;
    const std::uint8_t* end;
    // The shared frame the bytes lie in, when payload fields may borrow it.
    const bytes_codec::Bytes* frame = nullptr;

    bool done() const { return pos == end; }
    std::size_t remaining() const { return static_cast<std::size_t>(end - pos); }
};

inline std::expected<std::uint64_t, DecodeError> read_varint(Reader& r) {
    std::uint64_t value = 0;
    for (int i = 0; i < 10; ++i) {
        if (r.pos == r.end) return fail("truncated varint");
        const std::uint8_t byte = *r.pos++;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) return value;
    }
    return fail("varint longer than ten bytes");
}

// A tag with its field number and wire type checked.
inline std::expected<std::uint32_t, DecodeError> read_tag(Reader& r) {
    auto raw = read_varint(r);
    if (!raw) return std::unexpected(raw.error());
    if (*raw > 0xFFFFFFFFu) return fail("tag out of range");
    const auto tag = static_cast<std::uint32_t>(*raw);
    if ((tag >> 3) == 0) return fail("field number 0");
    const auto type = tag & 7;
    if (type == 6 || type == 7) return fail("invalid wire type " + std::to_string(type));
    return tag;
}

// The length of a length-delimited value, checked against what is left.
inline std::expected<std::size_t, DecodeError> read_length(Reader& r) {
    auto length = read_varint(r);
    if (!length) return std::unexpected(length.error());
    if (*length > r.remaining()) return fail("length-delimited field runs past the end of its message");
    return static_cast<std::size_t>(*length);
}

constexpr std::size_t varint_size(std::uint64_t value) {
    std::size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

inline std::uint8_t* write_varint(std::uint64_t value, std::uint8_t* out) {
    while (value >= 0x80) {
        *out++ = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<std::uint8_t>(value);
    return out;
}

inline std::uint8_t* write_raw(const void* data, std::size_t size, std::uint8_t* out) {
    if (size != 0) std::memcpy(out, data, size);
    return out + size;
}

}  // namespace zun_common::protos::wire
