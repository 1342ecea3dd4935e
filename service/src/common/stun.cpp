#include "common/stun.h"

#include <algorithm>
#include <optional>

namespace kestrova::common::stun {

namespace {

constexpr std::uint16_t kBindingRequest = 0x0001;
constexpr std::uint16_t kBindingSuccess = 0x0101;
constexpr std::uint16_t kMappedAddress = 0x0001;
constexpr std::uint16_t kXorMappedAddress = 0x0020;
constexpr std::uint16_t kSoftware = 0x8022;
// SOFTWARE is at most 763 bytes.
constexpr std::size_t kMaxSoftware = 763;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// An address attribute's value: reserved byte, family, port, address.
std::optional<MappedAddress> read_address(std::span<const std::uint8_t> value, bool xored, const TransactionId& id) {
    if (value.size() < 4) return std::nullopt;
    const std::uint8_t family = value[1];
    std::uint16_t port = be16(value.data() + 2);
    std::array<std::uint8_t, 16> mask{0x21, 0x12, 0xA4, 0x42};
    std::copy(id.begin(), id.end(), mask.begin() + 4);
    if (xored) port ^= static_cast<std::uint16_t>(kMagicCookie >> 16);
    if (family == 0x01 && value.size() == 8) {
        boost::asio::ip::address_v4::bytes_type bytes{};
        for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value[4 + i] ^ (xored ? mask[i] : 0));
        return MappedAddress{boost::asio::ip::address_v4(bytes), port};
    }
    if (family == 0x02 && value.size() == 20) {
        boost::asio::ip::address_v6::bytes_type bytes{};
        for (std::size_t i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(value[4 + i] ^ (xored ? mask[i] : 0));
        return MappedAddress{boost::asio::ip::address_v6(bytes), port};
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> binding_request(const TransactionId& id, std::string_view software) {
    software = software.substr(0, kMaxSoftware);
    const std::size_t padded = (software.size() + 3) / 4 * 4;
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderLength + 4 + padded);
    put16(out, kBindingRequest);
    put16(out, static_cast<std::uint16_t>(software.empty() ? 0 : 4 + padded));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(kMagicCookie >> shift));
    out.insert(out.end(), id.begin(), id.end());
    if (!software.empty()) {
        put16(out, kSoftware);
        put16(out, static_cast<std::uint16_t>(software.size()));
        out.insert(out.end(), software.begin(), software.end());
        out.resize(kHeaderLength + 4 + padded, 0);
    }
    return out;
}

std::expected<MappedAddress, std::string> parse_binding_response(std::span<const std::uint8_t> message,
                                                                 const TransactionId& id) {
    if (message.size() < kHeaderLength) return std::unexpected("STUN message shorter than its header");
    if (message.size() > kMaxMessageLength) return std::unexpected("STUN message too long");
    if ((message[0] & 0xC0) != 0) return std::unexpected("not a STUN message");
    if (be16(message.data()) != kBindingSuccess) return std::unexpected("not a STUN binding success response");
    const std::size_t length = be16(message.data() + 2);
    if (length % 4 != 0 || kHeaderLength + length != message.size()) {
        return std::unexpected("STUN message length does not match");
    }
    if (be32(message.data() + 4) != kMagicCookie) return std::unexpected("wrong STUN magic cookie");
    if (!std::equal(id.begin(), id.end(), message.begin() + 8)) return std::unexpected("wrong STUN transaction id");

    std::optional<MappedAddress> mapped;
    std::optional<MappedAddress> xor_mapped;
    std::size_t at = kHeaderLength;
    while (at < message.size()) {
        if (message.size() - at < 4) return std::unexpected("truncated STUN attribute");
        const std::uint16_t type = be16(message.data() + at);
        const std::size_t value_length = be16(message.data() + at + 2);
        const std::size_t padded = (value_length + 3) / 4 * 4;
        if (message.size() - at - 4 < padded) return std::unexpected("truncated STUN attribute");
        const auto value = message.subspan(at + 4, value_length);
        if (type == kXorMappedAddress && !xor_mapped) xor_mapped = read_address(value, true, id);
        if (type == kMappedAddress && !mapped) mapped = read_address(value, false, id);
        at += 4 + padded;
    }
    if (xor_mapped) return *xor_mapped;
    if (mapped) return *mapped;
    return std::unexpected("STUN response without a mapped address");
}

}  // namespace kestrova::common::stun
