#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/app_paths.h"
#include "config/config_file.h"
#include "config/runtime.h"
#include "config/settings.h"
#include "log/log.h"
#include "machine/machine_id.h"
#include "network/host_name.h"
#include "network/link_layer.h"
#include "testkit/sandbox.h"
#include "testkit/virtual_clock.h"

namespace config_test {

inline constexpr const char* kMachineUuid = "8F1C2A44-0B6E-4C1D-9E57-3A2B1C0D9E8F";

// A private HOME and root, a fixed machine identifier and hardware address,
// a virtual clock, and a store that loads its records afresh.
class ConfigSandbox : public testkit::SandboxTest {
protected:
    ConfigSandbox() {
        zun_common::config::testing::set_store_clock(&clock_);
        macos_standin::machine::testing::set_platform_uuid_source([] {
            return std::expected<std::string, std::string>(kMachineUuid);
        });
        set_hardware_address(macos_standin::network::HardwareAddress{0x3C, 0x22, 0xFB, 0x12, 0x34, 0x56});
        macos_standin::network::testing::set_host_name(std::expected<std::string, std::string>("test-host"));
        fresh_store();
    }

    ~ConfigSandbox() override {
        zun_common::config::testing::reset_store();
        zun_common::config::testing::reset_settings();
        zun_common::config::testing::set_before_rename_hook(nullptr);
        zun_common::config::testing::set_stamp_source(nullptr);
        zun_common::config::set_app_name("Kestrova");
        zun_common::config::testing::set_store_clock(nullptr);
        macos_standin::machine::testing::set_platform_uuid_source(nullptr);
        macos_standin::network::testing::set_link_layer_addresses(std::nullopt);
        macos_standin::network::testing::set_host_name(std::nullopt);
    }

    // Forget every loaded record (as a new process would).
    static void fresh_store() {
        zun_common::config::testing::reset_store();
        zun_common::config::testing::reset_settings();
        zun_common::config::set_app_name("Kestrova");
    }

    static void set_hardware_address(std::optional<macos_standin::network::HardwareAddress> address) {
        std::vector<macos_standin::network::LinkLayerEntry> list;
        list.push_back({"lo", macos_standin::network::HardwareAddress{}});
        if (address) list.push_back({"en0", *address});
        macos_standin::network::testing::set_link_layer_addresses(list);
    }

    std::filesystem::path prefs_dir() const { return home() / "Library/Preferences/com.pellwin.Kestrova"; }

    static std::string read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    static void write_file(const std::filesystem::path& path, std::string_view text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    testkit::VirtualClock clock_;
    zun_common::log::Capture log_;
};

}  // namespace config_test
