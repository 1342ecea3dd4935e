#include "protos/rendezvous.h"

#include <array>
#include <utility>
#include <variant>

#include "protos/message_engine.h"

// The schemas of the rendezvous messages; the engine that reads and writes
// them by these lists is message_engine.h.
namespace zun_common::protos {

namespace engine {

#define ZUN_SCHEMA(Type, ...)        \
    template <>                      \
    struct Schema<Type> {            \
        using T = Type;              \
        using type = Fields<__VA_ARGS__>; \
    }

using S = StringKind;
using B = BytesKind;
using P = PayloadKind;
using I32 = Int32Kind;
using U32 = Uint32Kind;
using I64 = Int64Kind;
using Bool = BoolKind;

ZUN_SCHEMA(NestedInt64, Single<1, &T::value, I64>);
ZUN_SCHEMA(NestedText, Single<1, &T::text, S>);
ZUN_SCHEMA(HeaderEntry, Single<1, &T::name, S>, Single<2, &T::value, S>);
ZUN_SCHEMA(RendezvousVariant6, Single<1, &T::field1, S>, Single<2, &T::field2, I32>);
ZUN_SCHEMA(RendezvousVariant7, Single<2, &T::field2, Bool>);
ZUN_SCHEMA(RendezvousVariant8, Single<1, &T::field1, S>, Single<2, &T::field2, I32>, Single<3, &T::field3, S>,
           Single<4, &T::field4, I32>, Single<5, &T::field5, S>, Single<6, &T::field6, S>,
           Single<7, &T::field7, I32>, Single<8, &T::field8, Bool>, Single<9, &T::field9, I32>,
           Single<10, &T::field10, B>, Single<11, &T::field11, S>, Single<12, &T::field12, S>);
ZUN_SCHEMA(RendezvousVariant9, Single<1, &T::field1, B>, Single<2, &T::field2, S>, Single<3, &T::field3, I32>,
           Single<4, &T::field4, I32>, Single<5, &T::field5, Bool>, Single<6, &T::field6, I32>,
           Single<7, &T::field7, B>, Embedded<8, &T::field8>, Embedded<9, &T::field9>, Single<10, &T::field10, S>);
ZUN_SCHEMA(RendezvousVariant10, Single<1, &T::field1, B>, Single<2, &T::field2, S>, Single<3, &T::field3, S>,
           Single<4, &T::field4, I32>, Single<5, &T::field5, S>, Single<6, &T::field6, I32>,
           Single<7, &T::field7, B>, Single<8, &T::field8, S>);
ZUN_SCHEMA(RendezvousVariant11, Single<1, &T::field1, B>, Single<2, &T::field2, B>, Single<3, &T::field3, I32>,
           Single<4, &T::field4, S>, Single<7, &T::field7, S>, Single<8, &T::field8, I32>,
           Single<9, &T::field9, Bool>, Single<10, &T::field10, I32>, Single<11, &T::field11, B>,
           Single<12, &T::field12, S>, Choice<&T::choice, 5, I32, 6, Bool>);
ZUN_SCHEMA(RendezvousVariant12, Single<1, &T::field1, B>, Single<2, &T::field2, S>, Single<3, &T::field3, B>,
           Embedded<4, &T::field4>, Embedded<5, &T::field5>);
ZUN_SCHEMA(RendezvousVariant13, Single<1, &T::field1, B>, Single<2, &T::field2, B>, Single<3, &T::field3, S>,
           Single<4, &T::field4, S>, Single<5, &T::field5, S>, Single<6, &T::field6, B>);
ZUN_SCHEMA(RendezvousVariant14, Single<1, &T::field1, I32>, Repeated<2, &T::field2, S>);
ZUN_SCHEMA(RendezvousVariant15, Single<1, &T::field1, S>, Single<2, &T::field2, B>, Single<3, &T::field3, B>,
           Single<4, &T::field4, S>, Single<5, &T::field5, Bool>);
ZUN_SCHEMA(RendezvousVariant16, Single<1, &T::field1, I32>, Single<2, &T::field2, I32>);
ZUN_SCHEMA(RendezvousVariant17, Single<1, &T::field1, S>);
ZUN_SCHEMA(RendezvousVariant18, Single<1, &T::field1, S>, Single<2, &T::field2, S>, Single<3, &T::field3, B>,
           Single<4, &T::field4, S>, Single<5, &T::field5, Bool>, Single<6, &T::field6, S>,
           Single<7, &T::field7, I32>, Single<8, &T::field8, S>, Embedded<9, &T::field9>,
           Embedded<10, &T::field10>, Single<11, &T::field11, S>);
ZUN_SCHEMA(RendezvousVariant19, Single<1, &T::field1, B>, Single<2, &T::field2, S>, Single<3, &T::field3, S>,
           Single<6, &T::field6, S>, Single<7, &T::field7, S>, Single<9, &T::field9, I32>,
           Single<10, &T::field10, B>, Single<11, &T::field11, I32>, Single<12, &T::field12, S>,
           Choice<&T::choice, 4, S, 5, B>);
ZUN_SCHEMA(TestNatRequest, Single<1, &T::serial, I32>);
ZUN_SCHEMA(TestNatResponse, Single<1, &T::port, I32>, Embedded<2, &T::nested>);
ZUN_SCHEMA(RendezvousVariant22, Single<1, &T::field1, S>, Single<2, &T::field2, S>, Single<3, &T::field3, S>,
           Single<4, &T::field4, S>, Single<5, &T::field5, S>, Single<6, &T::field6, S>,
           Single<7, &T::field7, S>);
ZUN_SCHEMA(RendezvousVariant23, Single<1, &T::field1, S>, Repeated<2, &T::field2, S>);
ZUN_SCHEMA(RendezvousVariant24, Single<1, &T::field1, B>);
ZUN_SCHEMA(KeyExchange, Repeated<1, &T::keys, B>, Single<2, &T::version, U32>, Single<3, &T::signed_params, B>);
ZUN_SCHEMA(RendezvousVariant26, Single<1, &T::field1, S>);
ZUN_SCHEMA(HttpProxyRequest, Single<1, &T::method, S>, Single<2, &T::path, S>, RepeatedEmbedded<3, &T::headers>,
           Single<4, &T::body, P>);
ZUN_SCHEMA(HttpProxyResponse, Single<1, &T::status, I32>, RepeatedEmbedded<2, &T::headers>, Single<3, &T::body, P>,
           Single<4, &T::error, S>);
ZUN_SCHEMA(RendezvousVariant29, Single<1, &T::field1, S>, Single<2, &T::field2, B>, Single<3, &T::field3, S>,
           Single<4, &T::field4, S>);
// The union of RendezvousMessage: fields 6 to 29, each an embedded member.
// Its members' schemas come first: its size and write bodies use them.
struct MemberUnion {
    static bool matches(std::uint32_t tag) {
        const std::uint32_t number = tag >> 3;
        return (tag & 7) == static_cast<std::uint32_t>(WireType::Len) && number >= kFirstMemberField &&
               number < kFirstMemberField + kMemberCount;
    }

    template <std::size_t I>
    static Result read_alternative(RendezvousMessage& m, Reader& r, int depth) {
        std::variant_alternative_t<I, RendezvousMember> value{};
        auto ok = read_embedded(r, value, depth);
        if (ok) m.member.template emplace<I>(std::move(value));  // the last member wins
        return ok;
    }

    template <std::size_t... I>
    static constexpr auto readers(std::index_sequence<I...>) {
        using Fn = Result (*)(RendezvousMessage&, Reader&, int);
        return std::array<Fn, sizeof...(I)>{&read_alternative<I + 1>...};
    }

    static Result read(RendezvousMessage& m, std::uint32_t tag, Reader& r, int depth) {
        static constexpr auto kReaders = readers(std::make_index_sequence<kMemberCount>{});
        return kReaders[(tag >> 3) - kFirstMemberField](m, r, depth);
    }

    static std::uint32_t tag_of(const RendezvousMessage& m) { return wire::make_tag(m.member_field(), WireType::Len); }

    static std::size_t size(const RendezvousMessage& m) {
        return std::visit(
            [&](const auto& v) -> std::size_t {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
                    return 0;
                } else {
                    return tag_size(tag_of(m)) + embedded_size(v);
                }
            },
            m.member);
    }
    static std::uint8_t* write(const RendezvousMessage& m, std::uint8_t* out) {
        return std::visit(
            [&](const auto& v) -> std::uint8_t* {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
                    return out;
                } else {
                    return write_embedded(v, wire::write_varint(tag_of(m), out));
                }
            },
            m.member);
    }
};

ZUN_SCHEMA(RendezvousMessage, MemberUnion);
ZUN_SCHEMA(KeyExchangeParams, Single<1, &T::public_key, B>, Single<2, &T::version, U32>);

#undef ZUN_SCHEMA

}  // namespace engine

std::expected<RendezvousMessage, DecodeError> RendezvousMessage::parse_from_bytes(std::span<const std::uint8_t> bytes) {
    return engine::parse_top<RendezvousMessage>(bytes);
}

std::expected<RendezvousMessage, DecodeError> RendezvousMessage::parse_from_bytes(std::string_view bytes) {
    return engine::parse_top<RendezvousMessage>({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::expected<RendezvousMessage, DecodeError> RendezvousMessage::parse_from_bytes(const bytes_codec::Bytes& frame) {
    return engine::parse_top<RendezvousMessage>(frame.span(), &frame);
}

EncodedBytes RendezvousMessage::write_to_bytes() const { return engine::write_top(*this); }

std::expected<KeyExchangeParams, DecodeError> KeyExchangeParams::parse_from_bytes(std::span<const std::uint8_t> bytes) {
    return engine::parse_top<KeyExchangeParams>(bytes);
}

EncodedBytes KeyExchangeParams::write_to_bytes() const { return engine::write_top(*this); }

std::string_view nat_type_name(std::int32_t value) {
    switch (value) {
        case 1: return "ASYMMETRIC";
        case 2: return "SYMMETRIC";
        default: return "UNKNOWN_NAT";
    }
}

}  // namespace zun_common::protos
