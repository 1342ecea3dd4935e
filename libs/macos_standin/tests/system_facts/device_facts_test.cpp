#include <gtest/gtest.h>

#include "machine/device_facts.h"
#include "network/link_layer.h"

namespace {

namespace machine = macos_standin::machine;
namespace network = macos_standin::network;

TEST(DeviceFactsTest, LinuxFactsAndOverrides) {
    EXPECT_GE(machine::sysctl_integer("hw.ncpu").value_or(0), 1);
    EXPECT_EQ(machine::sysctl_integer("hw.unknown"), std::nullopt);
    EXPECT_EQ(machine::ioregistry_property("AppleARMIODevice", "pmgr", "voltage-states5-sram"), std::nullopt);

    machine::testing::set_sysctl_integer("hw.physicalcpu", std::nullopt);
    machine::testing::set_sysctl_string("machdep.cpu.brand_string", "Test CPU");
    EXPECT_EQ(machine::sysctl_integer("hw.physicalcpu"), std::nullopt);
    EXPECT_EQ(machine::sysctl_string("machdep.cpu.brand_string"), "Test CPU");
    machine::testing::reset_device_facts();
}

TEST(LinkLayerTest, SystemListAndFirstNonZeroAddress) {
    auto list = network::link_layer_addresses();
    ASSERT_TRUE(list.has_value()) << list.error();
    network::testing::set_link_layer_addresses(std::vector<network::LinkLayerEntry>{
        {"lo", network::HardwareAddress{}}, {"gif0", std::nullopt}, {"en0", network::HardwareAddress{1, 2, 3, 4, 5, 6}}});
    EXPECT_EQ(network::first_nonzero_address(), (network::HardwareAddress{1, 2, 3, 4, 5, 6}));
    network::testing::set_link_layer_addresses(
        std::expected<std::vector<network::LinkLayerEntry>, std::string>(std::unexpected("denied")));
    EXPECT_EQ(network::first_nonzero_address(), std::nullopt);
    network::testing::set_link_layer_addresses(std::nullopt);
}

}  // namespace
