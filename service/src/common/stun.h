#pragma once

// The small part of STUN that the public-address check needs: a binding
// request carrying a SOFTWARE attribute, and reading the address a server
// reports in its binding success response (XOR-MAPPED-ADDRESS, else
// MAPPED-ADDRESS). Pure functions over byte spans; every length is checked.

#include <boost/asio/ip/address.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::common::stun {

inline constexpr std::uint32_t kMagicCookie = 0x2112A442;
inline constexpr std::size_t kHeaderLength = 20;
// Larger answers are not read; a binding response is far smaller.
inline constexpr std::size_t kMaxMessageLength = 1500;

using TransactionId = std::array<std::uint8_t, 12>;

struct MappedAddress {
    boost::asio::ip::address address;
    std::uint16_t port = 0;
};

// A binding request with `software` as its SOFTWARE attribute (padded to 4).
std::vector<std::uint8_t> binding_request(const TransactionId& id, std::string_view software);

// The address in a binding success response for `id`. Fails for anything else:
// another message type or transaction, a wrong cookie, a length that does not
// fit, or no address attribute.
std::expected<MappedAddress, std::string> parse_binding_response(std::span<const std::uint8_t> message,
                                                                 const TransactionId& id);

}  // namespace kestrova::common::stun
