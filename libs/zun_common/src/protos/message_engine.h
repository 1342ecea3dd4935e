#pragma once

// The proto3 message engine under the rendezvous codec: how a value of each
// field type is read, sized and written, the field descriptors a message's
// schema lists, and decoding, sizing and writing of a whole message by its
// schema. A message type T is known to the engine by a specialisation of
// Schema<T> whose `type` is Fields<...> of its descriptors in writing order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "protos/rendezvous.h"
#include "protos/wire.h"
#include "text/utf8.h"

namespace zun_common::protos::engine {

using wire::Reader;
using wire::WireType;
using Result = std::expected<void, DecodeError>;

// --- value kinds: how one value of a field type is read, sized and written ---
// (read takes the nesting depth, which only embedded messages count)

// The length-delimited kinds differ only in how they read; a value of each
// has data() and size().
template <typename V>
struct LengthDelimited {
    using value_type = V;
    static constexpr WireType kWire = WireType::Len;
    static bool is_default(const V& v) { return v.empty(); }
    static std::size_t size(const V& v) { return wire::varint_size(v.size()) + v.size(); }
    static std::uint8_t* write(const V& v, std::uint8_t* out) {
        return wire::write_raw(v.data(), v.size(), wire::write_varint(v.size(), out));
    }
};

struct StringKind : LengthDelimited<std::string> {
    static Result read(Reader& r, value_type& out, int /*depth*/) {
        auto length = wire::read_length(r);
        if (!length) return std::unexpected(length.error());
        std::string_view text(reinterpret_cast<const char*>(r.pos), *length);
        if (!text::is_valid_utf8(text)) return wire::fail("string field is not valid UTF-8");
        out.assign(text);
        r.pos += *length;
        return {};
    }
};

struct BytesKind : LengthDelimited<Bytes> {
    static Result read(Reader& r, value_type& out, int /*depth*/) {
        auto length = wire::read_length(r);
        if (!length) return std::unexpected(length.error());
        out.assign(r.pos, r.pos + *length);
        r.pos += *length;
        return {};
    }
};

struct Int32Kind {
    using value_type = std::int32_t;
    static constexpr WireType kWire = WireType::Varint;
    static bool is_default(value_type v) { return v == 0; }
    static Result read(Reader& r, value_type& out, int /*depth*/) {
        auto raw = wire::read_varint(r);
        if (!raw) return std::unexpected(raw.error());
        const auto value = static_cast<std::int64_t>(*raw);
        if (value < INT32_MIN || value > INT32_MAX) return wire::fail("int32 field out of range");
        out = static_cast<std::int32_t>(value);
        return {};
    }
    // Negative values go out sign-extended to 64 bits: ten bytes.
    static std::size_t size(value_type v) { return wire::varint_size(static_cast<std::uint64_t>(std::int64_t{v})); }
    static std::uint8_t* write(value_type v, std::uint8_t* out) {
        return wire::write_varint(static_cast<std::uint64_t>(std::int64_t{v}), out);
    }
};

struct Uint32Kind {
    using value_type = std::uint32_t;
    static constexpr WireType kWire = WireType::Varint;
    static bool is_default(value_type v) { return v == 0; }
    static Result read(Reader& r, value_type& out, int /*depth*/) {
        auto raw = wire::read_varint(r);
        if (!raw) return std::unexpected(raw.error());
        if (*raw > UINT32_MAX) return wire::fail("uint32 field out of range");
        out = static_cast<std::uint32_t>(*raw);
        return {};
    }
    static std::size_t size(value_type v) { return wire::varint_size(v); }
    static std::uint8_t* write(value_type v, std::uint8_t* out) { return wire::write_varint(v, out); }
};

struct Int64Kind {
    using value_type = std::int64_t;
    static constexpr WireType kWire = WireType::Varint;
    static bool is_default(value_type v) { return v == 0; }
    static Result read(Reader& r, value_type& out, int /*depth*/) {
        auto raw = wire::read_varint(r);
        if (!raw) return std::unexpected(raw.error());
        out = static_cast<std::int64_t>(*raw);
        return {};
    }
    static std::size_t size(value_type v) { return wire::varint_size(static_cast<std::uint64_t>(v)); }
    static std::uint8_t* write(value_type v, std::uint8_t* out) {
        return wire::write_varint(static_cast<std::uint64_t>(v), out);
    }
};

struct BoolKind {
    using value_type = bool;
    static constexpr WireType kWire = WireType::Varint;
    static bool is_default(value_type v) { return !v; }
    static Result read(Reader& r, value_type& out, int /*depth*/) {
        auto raw = wire::read_varint(r);
        if (!raw) return std::unexpected(raw.error());
        out = *raw != 0;
        return {};
    }
    static std::size_t size(value_type) { return 1; }
    static std::uint8_t* write(value_type v, std::uint8_t* out) {
        *out++ = v ? 1 : 0;
        return out;
    }
};

// A payload field: a view of the frame when decoding a shared frame, else a copy.
struct PayloadKind : LengthDelimited<Payload> {
    static Result read(Reader& r, value_type& out, int /*depth*/) {
        auto length = wire::read_length(r);
        if (!length) return std::unexpected(length.error());
        if (r.frame != nullptr) {
            out = Payload(r.frame->slice(static_cast<std::size_t>(r.pos - r.frame->data()), *length));
        } else {
            out = Payload(Bytes(r.pos, r.pos + *length));
        }
        r.pos += *length;
        return {};
    }
};

// --- the message engine ---

template <typename T>
struct Schema;

template <typename T>
Result decode_message(T& message, Reader r, int depth);
template <typename T>
std::size_t message_size(const T& message);
template <typename T>
std::uint8_t* write_message(const T& message, std::uint8_t* out);

// An embedded message of type M: its tag has been read; reads length and body.
template <typename M>
Result read_embedded(Reader& r, M& out, int depth) {
    if (depth + 1 > kMaxNesting) return wire::fail("messages nested deeper than 100");
    auto length = wire::read_length(r);
    if (!length) return std::unexpected(length.error());
    M fresh{};
    auto decoded = decode_message(fresh, Reader{r.pos, r.pos + *length, r.frame}, depth + 1);
    if (!decoded) return decoded;
    r.pos += *length;
    out = std::move(fresh);
    return {};
}

template <typename M>
std::size_t embedded_size(const M& m) {
    const std::size_t body = message_size(m);
    return wire::varint_size(body) + body;
}

template <typename M>
std::uint8_t* write_embedded(const M& m, std::uint8_t* out) {
    return write_message(m, wire::write_varint(m.cached_size.value, out));
}

constexpr std::size_t tag_size(std::uint32_t tag) { return wire::varint_size(tag); }

// An embedded message of type M, as a value kind: its length, then its body.
template <typename M>
struct MessageKind {
    using value_type = M;
    static constexpr WireType kWire = WireType::Len;
    static Result read(Reader& r, value_type& out, int depth) { return read_embedded(r, out, depth); }
    static std::size_t size(const M& m) { return embedded_size(m); }
    static std::uint8_t* write(const M& m, std::uint8_t* out) { return write_embedded(m, out); }
};

// An optional embedded message: written whenever it is set, at its default
// too; a second occurrence replaces the first (no merge).
template <typename M>
struct OptionalMessageKind {
    using value_type = std::optional<M>;
    static constexpr WireType kWire = WireType::Len;
    static bool is_default(const value_type& v) { return !v; }
    static Result read(Reader& r, value_type& out, int depth) {
        M value{};
        auto ok = read_embedded(r, value, depth);
        if (ok) out = std::move(value);
        return ok;
    }
    static std::size_t size(const value_type& v) { return embedded_size(*v); }
    static std::uint8_t* write(const value_type& v, std::uint8_t* out) { return write_embedded(*v, out); }
};

// --- field descriptors: one per field of a message, in writing order ---

template <std::uint32_t N, auto Member, typename Kind>
struct Single {
    static constexpr std::uint32_t kTag = wire::make_tag(N, Kind::kWire);
    static bool matches(std::uint32_t tag) { return tag == kTag; }
    template <typename T>
    static Result read(T& m, std::uint32_t, Reader& r, int depth) {
        return Kind::read(r, m.*Member, depth);
    }
    template <typename T>
    static std::size_t size(const T& m) {
        const auto& v = m.*Member;
        return Kind::is_default(v) ? 0 : tag_size(kTag) + Kind::size(v);
    }
    template <typename T>
    static std::uint8_t* write(const T& m, std::uint8_t* out) {
        const auto& v = m.*Member;
        return Kind::is_default(v) ? out : Kind::write(v, wire::write_varint(kTag, out));
    }
};

template <std::uint32_t N, auto Member, typename Kind>
struct Repeated {
    static constexpr std::uint32_t kTag = wire::make_tag(N, Kind::kWire);
    static bool matches(std::uint32_t tag) { return tag == kTag; }
    template <typename T>
    static Result read(T& m, std::uint32_t, Reader& r, int depth) {
        typename Kind::value_type value{};
        auto ok = Kind::read(r, value, depth);
        if (ok) (m.*Member).push_back(std::move(value));
        return ok;
    }
    template <typename T>
    static std::size_t size(const T& m) {
        std::size_t n = 0;
        for (const auto& v : m.*Member) n += tag_size(kTag) + Kind::size(v);
        return n;
    }
    template <typename T>
    static std::uint8_t* write(const T& m, std::uint8_t* out) {
        for (const auto& v : m.*Member) out = Kind::write(v, wire::write_varint(kTag, out));
        return out;
    }
};

// The type of a member, from its pointer.
template <typename C, typename V>
V member_type_of(V C::*);
template <auto Member>
using MemberType = decltype(member_type_of(Member));

// An embedded message held in an optional member, and a list of them.
template <std::uint32_t N, auto Member>
using Embedded = Single<N, Member, OptionalMessageKind<typename MemberType<Member>::value_type>>;
template <std::uint32_t N, auto Member>
using RepeatedEmbedded = Repeated<N, Member, MessageKind<typename MemberType<Member>::value_type>>;

// An inner union of two fields held in a variant<monostate, A, B>; a set
// member is written even at its default, and the last one read wins.
template <auto Member, std::uint32_t N1, typename Kind1, std::uint32_t N2, typename Kind2>
struct Choice {
    static constexpr std::uint32_t kTag1 = wire::make_tag(N1, Kind1::kWire);
    static constexpr std::uint32_t kTag2 = wire::make_tag(N2, Kind2::kWire);
    static bool matches(std::uint32_t tag) { return tag == kTag1 || tag == kTag2; }
    template <typename T>
    static Result read(T& m, std::uint32_t tag, Reader& r, int depth) {
        if (tag == kTag1) {
            typename Kind1::value_type value{};
            auto ok = Kind1::read(r, value, depth);
            if (ok) (m.*Member).template emplace<1>(std::move(value));
            return ok;
        }
        typename Kind2::value_type value{};
        auto ok = Kind2::read(r, value, depth);
        if (ok) (m.*Member).template emplace<2>(std::move(value));
        return ok;
    }
    template <typename T>
    static std::size_t size(const T& m) {
        const auto& v = m.*Member;
        if (v.index() == 1) return tag_size(kTag1) + Kind1::size(std::get<1>(v));
        if (v.index() == 2) return tag_size(kTag2) + Kind2::size(std::get<2>(v));
        return 0;
    }
    template <typename T>
    static std::uint8_t* write(const T& m, std::uint8_t* out) {
        const auto& v = m.*Member;
        if (v.index() == 1) return Kind1::write(std::get<1>(v), wire::write_varint(kTag1, out));
        if (v.index() == 2) return Kind2::write(std::get<2>(v), wire::write_varint(kTag2, out));
        return out;
    }
};

template <typename... F>
struct Fields {};

// Stores an unknown field, tag and value as read, in the message's list
// (message_engine.cpp); an unknown group is stepped over and not kept.
Result keep_unknown(Bytes& unknown, const std::uint8_t* field_start, std::uint32_t tag, Reader& r, int depth);

template <typename T, typename... F>
Result decode_fields(T& message, Reader& r, int depth, Fields<F...>) {
    while (!r.done()) {
        const std::uint8_t* field_start = r.pos;
        auto tag = wire::read_tag(r);
        if (!tag) return std::unexpected(tag.error());
        Result result;
        bool known = false;
        ((!known && F::matches(*tag) ? (known = true, result = F::read(message, *tag, r, depth), 0) : 0), ...);
        if (!known) result = keep_unknown(message.unknown_fields, field_start, *tag, r, depth);
        if (!result) return result;
    }
    return {};
}

template <typename T>
Result decode_message(T& message, Reader r, int depth) {
    return decode_fields(message, r, depth, typename Schema<T>::type{});
}

template <typename T, typename... F>
std::size_t size_fields(const T& message, Fields<F...>) {
    return (std::size_t{0} + ... + F::size(message)) + message.unknown_fields.size();
}

template <typename T>
std::size_t message_size(const T& message) {
    const std::size_t size = size_fields(message, typename Schema<T>::type{});
    message.cached_size.value = size;
    return size;
}

template <typename T, typename... F>
std::uint8_t* write_fields(const T& message, std::uint8_t* out, Fields<F...>) {
    ((out = F::write(message, out)), ...);
    return wire::write_raw(message.unknown_fields.data(), message.unknown_fields.size(), out);
}

template <typename T>
std::uint8_t* write_message(const T& message, std::uint8_t* out) {
    return write_fields(message, out, typename Schema<T>::type{});
}

template <typename T>
std::expected<T, DecodeError> parse_top(std::span<const std::uint8_t> bytes, const bytes_codec::Bytes* frame = nullptr) {
    T message{};
    auto decoded = decode_message(message, Reader{bytes.data(), bytes.data() + bytes.size(), frame}, 0);
    if (!decoded) return std::unexpected(decoded.error());
    return message;
}

template <typename T>
EncodedBytes write_top(const T& message) {
    EncodedBytes out(message_size(message));
    [[maybe_unused]] auto* end = write_message(message, out.mutable_data());
    return out;
}

}  // namespace zun_common::protos::engine
