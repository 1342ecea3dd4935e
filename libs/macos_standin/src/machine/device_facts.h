#pragma once

// Kernel settings (sysctl names) and I/O-registry properties the daemon reads
// about the machine. On this machine they come from /proc, /sys and sysconf;
// tests replace single facts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace macos_standin::machine {

// Known names: "hw.ncpu", "hw.physicalcpu", "hw.cpufrequency" (Hz).
std::optional<std::int64_t> sysctl_integer(std::string_view name);
// Known names: "machdep.cpu.brand_string", "kern.osproductversion".
std::optional<std::string> sysctl_string(std::string_view name);

// A property of the first registry entry of `service_class` named
// `entry_name`; absent when there is none (always so on this machine).
std::optional<std::vector<std::uint8_t>> ioregistry_property(std::string_view service_class,
                                                             std::string_view entry_name,
                                                             std::string_view property);

namespace testing {
// A value for one name (nullopt: the name reads as missing); reset drops all.
void set_sysctl_integer(std::string_view name, std::optional<std::int64_t> value);
void set_sysctl_string(std::string_view name, std::optional<std::string> value);
void set_ioregistry_property(std::string_view property, std::optional<std::vector<std::uint8_t>> value);
void reset_device_facts();
}  // namespace testing

}  // namespace macos_standin::machine
