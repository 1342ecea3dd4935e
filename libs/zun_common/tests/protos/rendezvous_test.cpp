#include "protos/rendezvous.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zun_common::protos {
namespace {

Bytes hex(std::string_view text) {
    Bytes out;
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
        i += 2;
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes filled(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

RendezvousMessage decode(std::span<const std::uint8_t> bytes) {
    auto m = RendezvousMessage::parse_from_bytes(bytes);
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().message);
    return m ? *m : RendezvousMessage{};
}

TEST(RendezvousCodec, ReferenceEncodings) {
    KeyExchange reply;
    reply.keys = {filled(32, 0x11), filled(48, 0x22)};
    const auto v0 = RendezvousMessage(reply).write_to_bytes();
    EXPECT_EQ(v0, concat({hex("CA01 54 0A20"), filled(32, 0x11), hex("0A30"), filled(48, 0x22)}));
    EXPECT_EQ(v0.size(), 87u);

    reply.version = 1;
    const auto v1 = RendezvousMessage(reply).write_to_bytes();
    EXPECT_EQ(v1, concat({hex("CA01 56 0A20"), filled(32, 0x11), hex("0A30"), filled(48, 0x22), hex("1001")}));
    EXPECT_EQ(v1.size(), 89u);

    EXPECT_EQ(RendezvousMessage(TestNatRequest{.serial = 3}).write_to_bytes(), hex("A2 01 02 08 03"));
    EXPECT_EQ(decode(v1), RendezvousMessage(reply));
}

// Inputs that decode, what they decode to, and how they encode again.
TEST(RendezvousCodec, EdgeCases) {
    struct Case {
        const char* name;
        Bytes input;
        std::uint32_t member_field;
        Bytes reencoded;
    };
    const std::vector<Case> cases = {
        {"empty frame", {}, 0, {}},
        {"field 25 twice keeps the second", hex("CA01 03 0A0141 CA01 03 0A0142"), 25, hex("CA01 03 0A0142")},
        {"a later member replaces an earlier one", hex("A201 02 0803 CA01 02 1005"), 25, hex("CA01 02 1005")},
        {"field 25 with wire type 0 is unknown", hex("C801 07"), 0, hex("C801 07")},
        {"status -1 re-encodes in ten bytes", hex("E201 0B 08 FFFFFFFFFFFFFFFFFF01"), 28,
         hex("E201 0B 08 FFFFFFFFFFFFFFFFFF01")},
        {"bool member at false is an empty member", hex("3A 02 1000"), 7, hex("3A 00")},
        {"any non-zero bool is true", hex("3A 02 1005"), 7, hex("3A 02 1001")},
        {"unknown field of a member comes after its known fields", hex("A201 05 F80101 0803"), 20,
         hex("A201 05 0803 F80101")},
        {"unknown fixed widths and lengths are kept", hex("09 0102030405060708 15 01020304 1A 02 AABB"), 0,
         hex("09 0102030405060708 15 01020304 1A 02 AABB")},
        {"unknown groups are skipped", hex("0B 0801 13 0802 14 0C A201 02 0803"), 20, hex("A201 02 0803")},
        {"an inner union keeps the last of its fields", hex("5A 04 2801 3001"), 11, hex("5A 02 3001")},
        {"an inner union field goes after the rest", hex("9A01 06 2A01 41 1201 62"), 19, hex("9A01 06 1201 62 2A01 41")},
        {"an embedded message seen twice is replaced, not merged", hex("AA01 0D 1205 0801120161 1202 0802 0802"), 21,
         hex("AA01 06 0802 1202 0802")},
        {"repeated strings append", hex("72 06 1201 61 1201 62"), 14, hex("72 06 1201 61 1201 62")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = RendezvousMessage::parse_from_bytes(c.input);
        ASSERT_TRUE(m.has_value()) << m.error().message;
        EXPECT_EQ(m->member_field(), c.member_field);
        EXPECT_EQ(m->write_to_bytes(), c.reencoded);
    }

    auto negative = decode(hex("E201 0B 08 FFFFFFFFFFFFFFFFFF01"));
    EXPECT_EQ(negative.get_if<HttpProxyResponse>()->status, -1);
    auto nat = decode(hex("AA01 0D 1205 0801120161 1202 0802 0802"));
    const auto* response = nat.get_if<TestNatResponse>();
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->port, 2);
    ASSERT_TRUE(response->nested.has_value());
    EXPECT_EQ(response->nested->field1, 2);
    EXPECT_TRUE(response->nested->field2.empty());
}

TEST(RendezvousCodec, DecodeErrors) {
    std::string deep_groups;
    for (int i = 0; i < 100000; ++i) deep_groups += '\x0B';
    Bytes groups(deep_groups.begin(), deep_groups.end());
    // 101 members nested through unknown groups under the top message.
    Bytes hundred_one;
    for (int i = 0; i < 101; ++i) hundred_one.push_back(0x0B);
    for (int i = 0; i < 101; ++i) hundred_one.push_back(0x0C);

    struct Case {
        const char* name;
        Bytes input;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"truncated tag", hex("A2"), "truncated varint"},
        {"truncated length", hex("A201"), "truncated varint"},
        {"length past the end", hex("A201 05 0803"), "length-delimited field runs past the end of its message"},
        {"inner length past its message", hex("A201 02 1A05 00"), "length-delimited field runs past the end of its message"},
        {"field number 0", hex("02 00"), "field number 0"},
        {"wire type 6", hex("0E"), "invalid wire type 6"},
        {"wire type 7", hex("0F"), "invalid wire type 7"},
        {"tag over 32 bits", hex("8080808010"), "tag out of range"},
        {"varint over ten bytes", hex("08 FFFFFFFFFFFFFFFFFFFF01"), "varint longer than ten bytes"},
        {"truncated varint", hex("08 FF"), "truncated varint"},
        {"int32 above range", hex("E201 06 08 8080808008"), "int32 field out of range"},
        {"int32 below range", hex("E201 0B 08 FFFFFFFFF7FFFFFFFF01"), "int32 field out of range"},
        {"uint32 above range", hex("CA01 06 10 8080808010"), "uint32 field out of range"},
        {"invalid UTF-8 in a header value", hex("E201 09 12 07 0A0161 1202 C328"), "string field is not valid UTF-8"},
        {"invalid UTF-8 in a member string", hex("8A01 03 0A01 FF"), "string field is not valid UTF-8"},
        {"truncated fixed64", hex("09 0102"), "truncated fixed64 field"},
        {"truncated fixed32", hex("0D 01"), "truncated fixed32 field"},
        {"end-group on its own", hex("0C"), "end-group tag without a group"},
        {"end-group closing another group", hex("0B 14"), "end-group tag does not match its group"},
        {"unclosed group", hex("0B 0801"), "truncated group"},
        {"start-groups nested past the limit", groups, "messages nested deeper than 100"},
        {"101 nested groups", hundred_one, "messages nested deeper than 100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = RendezvousMessage::parse_from_bytes(c.input);
        ASSERT_FALSE(m.has_value());
        EXPECT_EQ(m.error().message, c.error);
    }

    Bytes hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back(0x0B);
    for (int i = 0; i < 100; ++i) hundred.push_back(0x0C);
    EXPECT_TRUE(RendezvousMessage::parse_from_bytes(hundred).has_value());
}

TEST(RendezvousCodec, KeyExchangeWithoutVersionWritesOnlyItsKeys) {
    KeyExchange kx;
    kx.keys = {hex("01"), hex("02")};
    EXPECT_EQ(RendezvousMessage(kx).write_to_bytes(), hex("CA01 06 0A0101 0A0102"));
}

// A frame handed out by the read buffer: the body is a view of it that keeps
// the storage alive after the buffer and the frame are gone; a plain span is
// copied. Both decodes give the same message, and a truncated body still fails.
TEST(RendezvousCodec, BodiesOfASharedFrameAreViewsOfIt) {
    HttpProxyResponse response{.status = 200, .body = filled(1000, 0x42), .error = "e"};
    const auto wire = RendezvousMessage(response).write_to_bytes();

    std::optional<RendezvousMessage> viewed;
    const std::uint8_t* frame_start = nullptr;
    {
        bytes_codec::BytesMut buffer;
        buffer.extend(std::span(wire.data(), wire.size()));
        const auto frame = buffer.split_to(buffer.size());
        frame_start = frame.data();
        auto decoded = RendezvousMessage::parse_from_bytes(frame);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        viewed = std::move(*decoded);
    }
    const auto& body = viewed->get_if<HttpProxyResponse>()->body;
    EXPECT_GE(body.data(), frame_start);
    EXPECT_LT(body.data(), frame_start + wire.size());
    EXPECT_EQ(body, filled(1000, 0x42));

    const auto copied = decode(std::span(wire.data(), wire.size()));
    EXPECT_EQ(*viewed, copied);
    EXPECT_NE(copied.get_if<HttpProxyResponse>()->body.data(), body.data());
    EXPECT_EQ(viewed->write_to_bytes(), wire);

    bytes_codec::BytesMut cut;
    cut.extend(std::span(wire.data(), wire.size() - 10));
    EXPECT_FALSE(RendezvousMessage::parse_from_bytes(cut.split_to(cut.size())).has_value());
}

// Every member round-trips with its fields set and unknown fields at each level.
TEST(RendezvousCodec, RoundTripsEveryMemberWithUnknownFields) {
    const Bytes unknown = hex("F8 3F 2A");  // field 1023, varint 42
    auto with_unknown = [&](auto m) {
        m.unknown_fields = unknown;
        return m;
    };
    std::vector<RendezvousMessage> messages;
    messages.emplace_back(with_unknown(RendezvousVariant6{.field1 = "id", .field2 = -7}));
    messages.emplace_back(with_unknown(RendezvousVariant7{.field2 = true}));
    messages.emplace_back(with_unknown(RendezvousVariant8{.field1 = "a", .field2 = 1, .field3 = "b", .field4 = 2,
                                                          .field5 = "c", .field6 = "d", .field7 = 3, .field8 = true,
                                                          .field9 = 4, .field10 = hex("0102"), .field11 = "e",
                                                          .field12 = "f"}));
    RendezvousVariant9 v9{.field1 = hex("AA"), .field2 = "x", .field3 = 1, .field4 = 2, .field5 = true, .field6 = 3,
                          .field7 = hex("BB"), .field8 = with_unknown(NestedInt64{.value = -5}),
                          .field9 = NestedText{.text = "t"}, .field10 = "y"};
    messages.emplace_back(with_unknown(v9));
    messages.emplace_back(with_unknown(RendezvousVariant10{.field1 = hex("01"), .field2 = "a", .field3 = "b",
                                                           .field4 = 4, .field5 = "c", .field6 = 6,
                                                           .field7 = hex("07"), .field8 = "h"}));
    RendezvousVariant11 v11{.field1 = hex("01"), .field2 = hex("02"), .field3 = 3, .field4 = "4", .field7 = "7",
                            .field8 = 8, .field9 = true, .field10 = 10, .field11 = hex("0B"), .field12 = "12"};
    v11.choice = std::int32_t{0};  // a set union member is written even at its default
    messages.emplace_back(with_unknown(v11));
    messages.emplace_back(with_unknown(RendezvousVariant12{.field1 = hex("01"), .field2 = "s", .field3 = hex("03"),
                                                           .field4 = NestedInt64{}, .field5 = NestedText{}}));
    messages.emplace_back(with_unknown(RendezvousVariant13{.field1 = hex("01"), .field2 = hex("02"), .field3 = "3",
                                                           .field4 = "4", .field5 = "5", .field6 = hex("06")}));
    messages.emplace_back(with_unknown(RendezvousVariant14{.field1 = 9, .field2 = {"a", "", "b"}}));
    messages.emplace_back(with_unknown(RendezvousVariant15{.field1 = "1", .field2 = hex("02"), .field3 = hex("03"),
                                                           .field4 = "4", .field5 = true}));
    messages.emplace_back(with_unknown(RendezvousVariant16{.field1 = INT32_MIN, .field2 = INT32_MAX}));
    messages.emplace_back(with_unknown(RendezvousVariant17{.field1 = "é"}));
    messages.emplace_back(with_unknown(RendezvousVariant18{.field1 = "1", .field2 = "2", .field3 = hex("03"),
                                                           .field4 = "4", .field5 = true, .field6 = "6", .field7 = 7,
                                                           .field8 = "8", .field9 = NestedInt64{.value = 1},
                                                           .field10 = NestedText{.text = "10"}, .field11 = "11"}));
    RendezvousVariant19 v19{.field1 = hex("01"), .field2 = "2", .field3 = "3", .field6 = "6", .field7 = "7",
                            .field9 = 9, .field10 = hex("0A"), .field11 = 11, .field12 = "12"};
    v19.choice = hex("05");
    messages.emplace_back(with_unknown(v19));
    messages.emplace_back(with_unknown(TestNatRequest{.serial = 4}));
    messages.emplace_back(with_unknown(TestNatResponse{.port = 21115, .nested = RendezvousVariant14{.field1 = 1}}));
    messages.emplace_back(with_unknown(RendezvousVariant22{.field1 = "1", .field2 = "2", .field3 = "3", .field4 = "4",
                                                           .field5 = "5", .field6 = "6", .field7 = "7"}));
    messages.emplace_back(with_unknown(RendezvousVariant23{.field1 = "1", .field2 = {"x", "y"}}));
    messages.emplace_back(with_unknown(RendezvousVariant24{.field1 = hex("FF00")}));
    messages.emplace_back(with_unknown(KeyExchange{.keys = {hex("01"), {}}, .version = 2, .signed_params = hex("03")}));
    messages.emplace_back(with_unknown(RendezvousVariant26{.field1 = "26"}));
    messages.emplace_back(with_unknown(HttpProxyRequest{
        .method = "POST", .path = "/api?x=1",
        .headers = {with_unknown(HeaderEntry{.name = "Content-Type", .value = "application/json"})},
        .body = hex("7B7D")}));
    messages.emplace_back(with_unknown(HttpProxyResponse{
        .status = 200, .headers = {HeaderEntry{.name = "a", .value = "b"}}, .body = hex("00"), .error = "e"}));
    messages.emplace_back(with_unknown(RendezvousVariant29{.field1 = "1", .field2 = hex("02"), .field3 = "3",
                                                           .field4 = "4"}));
    ASSERT_EQ(messages.size(), kMemberCount);

    for (std::size_t i = 0; i < messages.size(); ++i) {
        auto& message = messages[i];
        message.unknown_fields = unknown;
        SCOPED_TRACE("field " + std::to_string(message.member_field()));
        EXPECT_EQ(message.member_field(), kFirstMemberField + i);
        const auto bytes = message.write_to_bytes();
        auto back = RendezvousMessage::parse_from_bytes(bytes);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(*back, message);
        EXPECT_EQ(back->write_to_bytes(), bytes);
        // The top message's unknown field comes last.
        ASSERT_GE(bytes.size(), unknown.size());
        EXPECT_TRUE(std::equal(unknown.begin(), unknown.end(), bytes.end() - unknown.size()));
    }
}

TEST(RendezvousCodec, KeyExchangeParamsAndNatNames) {
    KeyExchangeParams params{.public_key = filled(32, 7), .version = 1};
    auto back = KeyExchangeParams::parse_from_bytes(params.write_to_bytes());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, params);
    EXPECT_FALSE(KeyExchangeParams::parse_from_bytes(hex("10 8080808010")).has_value());

    EXPECT_EQ(nat_type_name(0), "UNKNOWN_NAT");
    EXPECT_EQ(nat_type_name(1), "ASYMMETRIC");
    EXPECT_EQ(nat_type_name(2), "SYMMETRIC");
}

}  // namespace
}  // namespace zun_common::protos
