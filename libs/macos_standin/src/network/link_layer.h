#pragma once

// The link-layer (hardware) addresses of the network interfaces, in the order
// the system lists them. On this machine: getifaddrs with AF_PACKET entries.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace macos_standin::network {

using HardwareAddress = std::array<std::uint8_t, 6>;

struct LinkLayerEntry {
    std::string interface_name;
    std::optional<HardwareAddress> address;  // absent when the entry has none
};

std::expected<std::vector<LinkLayerEntry>, std::string> link_layer_addresses();

// The first address that is present and not all zero.
std::optional<HardwareAddress> first_nonzero_address();

namespace testing {
// Replaces the system list (nullopt: back to the system; an error text: the list cannot be read).
void set_link_layer_addresses(std::optional<std::expected<std::vector<LinkLayerEntry>, std::string>> list);
}  // namespace testing

}  // namespace macos_standin::network
