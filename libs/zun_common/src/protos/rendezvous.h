#pragma once

// The messages of the rendezvous protocol and their wire form: proto3 on the
// wire, decoded and encoded by our own codec (the schemas in rendezvous.cpp,
// the engine that follows them in message_engine.h). Its rules are those the
// server speaks, which differ from a stock protobuf library in two ways that
// matter: an embedded message seen twice replaces the first (no
// merge), and fields a message does not know are kept at every level and
// written back after its known fields.
//
// Fields are plain public members; a field equal to its default (0, false,
// empty) is not written, an embedded message is written whenever it is set.
// The members the service never builds nor reads carry numbered field names.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bytes_codec/bytes.h"

namespace zun_common::protos {

using Bytes = std::vector<std::uint8_t>;

// The output of an encode: a buffer of exactly the encoded size, written once
// (a vector would zero it first). Compares equal to a Bytes of the same bytes.
class EncodedBytes {
public:
    using value_type = std::uint8_t;
    using iterator = const std::uint8_t*;
    using const_iterator = const std::uint8_t*;

    EncodedBytes() = default;
    explicit EncodedBytes(std::size_t size)
        : data_(size == 0 ? nullptr : std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {}

    std::uint8_t* mutable_data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* begin() const { return data_.get(); }
    const std::uint8_t* end() const { return data_.get() + size_; }
    Bytes to_bytes() const { return Bytes(begin(), end()); }

    friend bool operator==(const EncodedBytes& a, const EncodedBytes& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const EncodedBytes& a, const Bytes& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

// A bytes field that may be large: the body of an HTTP request or answer carried
// over the rendezvous connection. Decoded from a shared frame it is a view of
// the frame's storage, so the body is not copied on its way through; built by
// a caller it owns its bytes. Reads like a vector of bytes.
class Payload {
public:
    using value_type = std::uint8_t;
    using iterator = const std::uint8_t*;
    using const_iterator = const std::uint8_t*;

    Payload() = default;
    Payload(Bytes bytes) : bytes_(bytes_codec::Bytes::from_vector(std::move(bytes))) {}  // NOLINT: reads as a vector
    Payload(std::initializer_list<std::uint8_t> bytes) : Payload(Bytes(bytes)) {}
    explicit Payload(bytes_codec::Bytes shared) : bytes_(std::move(shared)) {}

    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    const std::uint8_t* begin() const { return bytes_.data(); }
    const std::uint8_t* end() const { return bytes_.data() + bytes_.size(); }
    std::span<const std::uint8_t> span() const { return bytes_.span(); }
    std::string_view as_string_view() const { return bytes_.as_string_view(); }
    Bytes to_bytes() const { return Bytes(begin(), end()); }

    friend bool operator==(const Payload& a, const Payload& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const Payload& a, const Bytes& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    bytes_codec::Bytes bytes_;
};

// Why a frame did not decode; the whole decode fails, nothing partial is kept.
struct DecodeError {
    std::string message{};
    const std::string& to_string() const { return message; }
    bool operator==(const DecodeError&) const = default;
};

// Embedded messages remember their size between the two passes of an encode.
// It never takes part in comparisons.
struct CachedSize {
    mutable std::size_t value = 0;
    bool operator==(const CachedSize&) const { return true; }
};

#define ZUN_PROTO_TAIL(Type)                                                                                          \
    Bytes unknown_fields{}; /* raw tag-and-value bytes of unknown fields, in the order met */                           \
    CachedSize cached_size{};                                                                                         \
    bool operator==(const Type&) const = default

struct NestedInt64 {
    std::int64_t value = 0;
    ZUN_PROTO_TAIL(NestedInt64);
};

struct NestedText {
    std::string text{};
    ZUN_PROTO_TAIL(NestedText);
};

struct HeaderEntry {
    std::string name{};
    std::string value{};
    ZUN_PROTO_TAIL(HeaderEntry);
};

struct RendezvousVariant6 {
    std::string field1{};
    std::int32_t field2 = 0;
    ZUN_PROTO_TAIL(RendezvousVariant6);
};

struct RendezvousVariant7 {
    bool field2 = false;
    ZUN_PROTO_TAIL(RendezvousVariant7);
};

struct RendezvousVariant8 {
    std::string field1{};
    std::int32_t field2 = 0;
    std::string field3{};
    std::int32_t field4 = 0;
    std::string field5{};
    std::string field6{};
    std::int32_t field7 = 0;
    bool field8 = false;
    std::int32_t field9 = 0;
    Bytes field10{};
    std::string field11{};
    std::string field12{};
    ZUN_PROTO_TAIL(RendezvousVariant8);
};

struct RendezvousVariant9 {
    Bytes field1{};
    std::string field2{};
    std::int32_t field3 = 0;
    std::int32_t field4 = 0;
    bool field5 = false;
    std::int32_t field6 = 0;
    Bytes field7{};
    std::optional<NestedInt64> field8{};
    std::optional<NestedText> field9{};
    std::string field10{};
    ZUN_PROTO_TAIL(RendezvousVariant9);
};

struct RendezvousVariant10 {
    Bytes field1{};
    std::string field2{};
    std::string field3{};
    std::int32_t field4 = 0;
    std::string field5{};
    std::int32_t field6 = 0;
    Bytes field7{};
    std::string field8{};
    ZUN_PROTO_TAIL(RendezvousVariant10);
};

struct RendezvousVariant11 {
    Bytes field1{};
    Bytes field2{};
    std::int32_t field3 = 0;
    std::string field4{};
    std::string field7{};
    std::int32_t field8 = 0;
    bool field9 = false;
    std::int32_t field10 = 0;
    Bytes field11{};
    std::string field12{};
    // The inner union: field 5 (int32) or field 6 (bool); written last.
    std::variant<std::monostate, std::int32_t, bool> choice{};
    ZUN_PROTO_TAIL(RendezvousVariant11);
};

struct RendezvousVariant12 {
    Bytes field1{};
    std::string field2{};
    Bytes field3{};
    std::optional<NestedInt64> field4{};
    std::optional<NestedText> field5{};
    ZUN_PROTO_TAIL(RendezvousVariant12);
};

struct RendezvousVariant13 {
    Bytes field1{};
    Bytes field2{};
    std::string field3{};
    std::string field4{};
    std::string field5{};
    Bytes field6{};
    ZUN_PROTO_TAIL(RendezvousVariant13);
};

struct RendezvousVariant14 {
    std::int32_t field1 = 0;
    std::vector<std::string> field2{};
    ZUN_PROTO_TAIL(RendezvousVariant14);
};

struct RendezvousVariant15 {
    std::string field1{};
    Bytes field2{};
    Bytes field3{};
    std::string field4{};
    bool field5 = false;
    ZUN_PROTO_TAIL(RendezvousVariant15);
};

struct RendezvousVariant16 {
    std::int32_t field1 = 0;
    std::int32_t field2 = 0;
    ZUN_PROTO_TAIL(RendezvousVariant16);
};

struct RendezvousVariant17 {
    std::string field1{};
    ZUN_PROTO_TAIL(RendezvousVariant17);
};

struct RendezvousVariant18 {
    std::string field1{};
    std::string field2{};
    Bytes field3{};
    std::string field4{};
    bool field5 = false;
    std::string field6{};
    std::int32_t field7 = 0;
    std::string field8{};
    std::optional<NestedInt64> field9{};
    std::optional<NestedText> field10{};
    std::string field11{};
    ZUN_PROTO_TAIL(RendezvousVariant18);
};

struct RendezvousVariant19 {
    Bytes field1{};
    std::string field2{};
    std::string field3{};
    std::string field6{};
    std::string field7{};
    std::int32_t field9 = 0;
    Bytes field10{};
    std::int32_t field11 = 0;
    std::string field12{};
    // The inner union: field 4 (string) or field 5 (bytes); written last.
    std::variant<std::monostate, std::string, Bytes> choice{};
    ZUN_PROTO_TAIL(RendezvousVariant19);
};

struct TestNatRequest {
    std::int32_t serial = 0;
    ZUN_PROTO_TAIL(TestNatRequest);
};

struct TestNatResponse {
    std::int32_t port = 0;
    std::optional<RendezvousVariant14> nested{};
    ZUN_PROTO_TAIL(TestNatResponse);
};

struct RendezvousVariant22 {
    std::string field1{};
    std::string field2{};
    std::string field3{};
    std::string field4{};
    std::string field5{};
    std::string field6{};
    std::string field7{};
    ZUN_PROTO_TAIL(RendezvousVariant22);
};

struct RendezvousVariant23 {
    std::string field1{};
    std::vector<std::string> field2{};
    ZUN_PROTO_TAIL(RendezvousVariant23);
};

struct RendezvousVariant24 {
    Bytes field1{};
    ZUN_PROTO_TAIL(RendezvousVariant24);
};

struct KeyExchange {
    std::vector<Bytes> keys{};
    std::uint32_t version = 0;
    Bytes signed_params{};
    ZUN_PROTO_TAIL(KeyExchange);
};

struct RendezvousVariant26 {
    std::string field1{};
    ZUN_PROTO_TAIL(RendezvousVariant26);
};

struct HttpProxyRequest {
    std::string method{};
    std::string path{};
    std::vector<HeaderEntry> headers{};
    Payload body{};
    ZUN_PROTO_TAIL(HttpProxyRequest);
};

struct HttpProxyResponse {
    std::int32_t status = 0;
    std::vector<HeaderEntry> headers{};
    Payload body{};
    std::string error{};
    ZUN_PROTO_TAIL(HttpProxyResponse);
};

struct RendezvousVariant29 {
    std::string field1{};
    Bytes field2{};
    std::string field3{};
    std::string field4{};
    ZUN_PROTO_TAIL(RendezvousVariant29);
};

// The union of RendezvousMessage; alternative i lives in field 5 + i.
using RendezvousMember =
    std::variant<std::monostate, RendezvousVariant6, RendezvousVariant7, RendezvousVariant8, RendezvousVariant9,
                 RendezvousVariant10, RendezvousVariant11, RendezvousVariant12, RendezvousVariant13,
                 RendezvousVariant14, RendezvousVariant15, RendezvousVariant16, RendezvousVariant17,
                 RendezvousVariant18, RendezvousVariant19, TestNatRequest, TestNatResponse, RendezvousVariant22,
                 RendezvousVariant23, RendezvousVariant24, KeyExchange, RendezvousVariant26, HttpProxyRequest,
                 HttpProxyResponse, RendezvousVariant29>;

inline constexpr std::uint32_t kFirstMemberField = 6;
inline constexpr std::size_t kMemberCount = std::variant_size_v<RendezvousMember> - 1;
static_assert(kMemberCount == 24);

template <typename T>
concept RendezvousMemberType = !std::is_same_v<T, std::monostate> && requires(RendezvousMember m) {
    std::get<T>(m);
};

class RendezvousMessage {
public:
    RendezvousMessage() = default;
    // Building a message from one member is spelled out at the call site.
    template <RendezvousMemberType T>
    explicit RendezvousMessage(T value) : member(std::move(value)) {}

    // Decodes one whole frame; an empty frame is a message without a member.
    static std::expected<RendezvousMessage, DecodeError> parse_from_bytes(std::span<const std::uint8_t> bytes);
    static std::expected<RendezvousMessage, DecodeError> parse_from_bytes(std::string_view bytes);
    // As above, but the payload fields share the frame's storage instead of copying it.
    static std::expected<RendezvousMessage, DecodeError> parse_from_bytes(const bytes_codec::Bytes& frame);
    // Sizes first, then one write into a buffer of exactly that size.
    EncodedBytes write_to_bytes() const;

    template <RendezvousMemberType T>
    void set(T value) {
        member = std::move(value);
    }
    template <RendezvousMemberType T>
    bool has() const {
        return std::holds_alternative<T>(member);
    }
    template <RendezvousMemberType T>
    const T* get_if() const {
        return std::get_if<T>(&member);
    }
    template <RendezvousMemberType T>
    T* get_if() {
        return std::get_if<T>(&member);
    }
    // The field number of the present member, 0 when there is none.
    std::uint32_t member_field() const {
        return member.index() == 0 ? 0 : static_cast<std::uint32_t>(member.index()) + kFirstMemberField - 1;
    }
    void clear_member() { member = std::monostate{}; }

    RendezvousMember member;
    ZUN_PROTO_TAIL(RendezvousMessage);
};

// The signed parameters of the key exchange, after their label: the server's
// public key (field 1, bytes) and the offered version (field 2, uint32).
struct KeyExchangeParams {
    Bytes public_key{};
    std::uint32_t version = 0;
    ZUN_PROTO_TAIL(KeyExchangeParams);

    static std::expected<KeyExchangeParams, DecodeError> parse_from_bytes(std::span<const std::uint8_t> bytes);
    EncodedBytes write_to_bytes() const;
};

#undef ZUN_PROTO_TAIL

// The NAT types the protocol names.
enum class NatType : std::int32_t { UnknownNat = 0, Asymmetric = 1, Symmetric = 2 };

// "UNKNOWN_NAT", "ASYMMETRIC", "SYMMETRIC"; other values read "UNKNOWN_NAT".
std::string_view nat_type_name(std::int32_t value);

// The deepest nesting of embedded messages (and unknown groups) a decode takes.
inline constexpr int kMaxNesting = 100;

}  // namespace zun_common::protos
