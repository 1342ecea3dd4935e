#include <fstream>

#include <gtest/gtest.h>

#include "machine/machine_id.h"
#include "system_tools/tool_runner.h"
#include "testkit/sandbox.h"

namespace {

namespace machine = macos_standin::machine;
const std::filesystem::path kFixtures = KESTROVA_FIXTURE_TOOLS;

class MachineIdTest : public testkit::SandboxTest {
protected:
    ~MachineIdTest() override { macos_standin::system_tools::testing::reset_tool_paths(); }
};

TEST_F(MachineIdTest, IoregOutputParser) {
    EXPECT_EQ(machine::parse_ioreg_platform_uuid("  \"IOPlatformUUID\" = \"ABC-123\"\n"), "ABC-123");
    EXPECT_EQ(machine::parse_ioreg_platform_uuid("\"IOPlatformUUID\" =   \"X\"  "), "X");
    EXPECT_FALSE(machine::parse_ioreg_platform_uuid("\"IOPlatformSerialNumber\" = \"C02\"\n").has_value());
    EXPECT_FALSE(machine::parse_ioreg_platform_uuid("\"IOPlatformUUID\"\n = \"X\"").has_value());
    EXPECT_FALSE(machine::parse_ioreg_platform_uuid("\"IOPlatformUUID\" = \"\"\n").has_value());
}

TEST_F(MachineIdTest, IoregThroughTheToolTable) {
    macos_standin::system_tools::testing::set_tool_path("ioreg", kFixtures / "ioreg");
    EXPECT_EQ(machine::read_uuid_with_ioreg(), "5A2C7D9E-11B3-4F6A-8C0D-2E4F6A8B0C1D");
    macos_standin::system_tools::testing::set_tool_path("ioreg", kFixtures / "route-without-interface");
    EXPECT_FALSE(machine::read_uuid_with_ioreg().has_value());
}

TEST_F(MachineIdTest, LinuxMachineIdUnderTheSandboxRoot) {
    EXPECT_FALSE(machine::read_linux_machine_id().has_value());
    std::filesystem::create_directories(root() / "etc");
    std::ofstream(root() / "etc/machine-id") << "0123456789abcdef0123456789abcdef\n";
    EXPECT_EQ(machine::read_linux_machine_id(), "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(machine::read_platform_uuid(), "01234567-89AB-CDEF-0123-456789ABCDEF");

    machine::testing::set_platform_uuid_source([] { return std::expected<std::string, std::string>("fake"); });
    EXPECT_EQ(machine::read_platform_uuid(), "fake");
    machine::testing::set_platform_uuid_source(nullptr);
}

}  // namespace
