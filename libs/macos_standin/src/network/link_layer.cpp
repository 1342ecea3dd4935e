#include "network/link_layer.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace macos_standin::network {
namespace {

struct Override {
    std::mutex mutex;
    std::optional<std::expected<std::vector<LinkLayerEntry>, std::string>> list;
};

Override& override_cell() {
    static Override o;
    return o;
}

}  // namespace

std::expected<std::vector<LinkLayerEntry>, std::string> link_layer_addresses() {
    {
        auto& o = override_cell();
        std::lock_guard guard(o.mutex);
        if (o.list) return *o.list;
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::unexpected(std::string("Failed to list network interfaces: ") + std::strerror(errno));
    }
    std::vector<LinkLayerEntry> out;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
        LinkLayerEntry entry;
        entry.interface_name = it->ifa_name != nullptr ? it->ifa_name : "";
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        if (ll->sll_halen >= 6) {
            HardwareAddress address{};
            std::copy_n(ll->sll_addr, 6, address.begin());
            entry.address = address;
        }
        out.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    return out;
}

std::optional<HardwareAddress> first_nonzero_address() {
    auto list = link_layer_addresses();
    if (!list) return std::nullopt;
    for (const auto& entry : *list) {
        if (entry.address && std::any_of(entry.address->begin(), entry.address->end(), [](auto b) { return b != 0; })) {
            return entry.address;
        }
    }
    return std::nullopt;
}

namespace testing {
void set_link_layer_addresses(std::optional<std::expected<std::vector<LinkLayerEntry>, std::string>> list) {
    auto& o = override_cell();
    std::lock_guard guard(o.mutex);
    o.list = std::move(list);
}
}  // namespace testing

}  // namespace macos_standin::network
