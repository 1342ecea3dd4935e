#include "machine/device_facts.h"

#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace macos_standin::machine {
namespace {

struct Overrides {
    std::mutex mutex;
    std::map<std::string, std::optional<std::int64_t>, std::less<>> integers;
    std::map<std::string, std::optional<std::string>, std::less<>> strings;
    std::map<std::string, std::optional<std::vector<std::uint8_t>>, std::less<>> properties;
};

Overrides& overrides() {
    static Overrides o;
    return o;
}

std::string cpuinfo_value(std::string_view line) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    auto value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
}

std::optional<std::int64_t> physical_cores() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    std::set<std::pair<std::string, std::string>> cores;
    std::string physical;
    while (std::getline(in, line)) {
        if (line.starts_with("physical id")) physical = cpuinfo_value(line);
        if (line.starts_with("core id")) cores.emplace(physical, cpuinfo_value(line));
    }
    if (cores.empty()) return std::nullopt;
    return static_cast<std::int64_t>(cores.size());
}

std::optional<std::string> brand_string() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("model name")) return cpuinfo_value(line);
    }
    return std::nullopt;
}

std::optional<std::int64_t> cpu_frequency_hz() {
    std::ifstream in("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    std::int64_t khz = 0;
    if (in >> khz && khz > 0) return khz * 1000;
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> sysctl_integer(std::string_view name) {
    {
        auto& o = overrides();
        std::lock_guard guard(o.mutex);
        if (auto it = o.integers.find(name); it != o.integers.end()) return it->second;
    }
    if (name == "hw.ncpu") {
        long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        return n > 0 ? std::optional<std::int64_t>(n) : std::nullopt;
    }
    if (name == "hw.physicalcpu") return physical_cores();
    if (name == "hw.cpufrequency") return cpu_frequency_hz();
    return std::nullopt;
}

namespace {
// The system's product version: here the distribution's VERSION_ID.
std::optional<std::string> product_version() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("VERSION_ID=")) continue;
        std::string value = line.substr(11);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}
}  // namespace

std::optional<std::string> sysctl_string(std::string_view name) {
    {
        auto& o = overrides();
        std::lock_guard guard(o.mutex);
        if (auto it = o.strings.find(name); it != o.strings.end()) return it->second;
    }
    if (name == "machdep.cpu.brand_string") return brand_string();
    if (name == "kern.osproductversion") return product_version();
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ioregistry_property(std::string_view, std::string_view,
                                                             std::string_view property) {
    auto& o = overrides();
    std::lock_guard guard(o.mutex);
    if (auto it = o.properties.find(property); it != o.properties.end()) return it->second;
    return std::nullopt;
}

namespace testing {
void set_sysctl_integer(std::string_view name, std::optional<std::int64_t> value) {
    auto& o = overrides();
    std::lock_guard guard(o.mutex);
    o.integers.insert_or_assign(std::string(name), value);
}
void set_sysctl_string(std::string_view name, std::optional<std::string> value) {
    auto& o = overrides();
    std::lock_guard guard(o.mutex);
    o.strings.insert_or_assign(std::string(name), std::move(value));
}
void set_ioregistry_property(std::string_view property, std::optional<std::vector<std::uint8_t>> value) {
    auto& o = overrides();
    std::lock_guard guard(o.mutex);
    o.properties.insert_or_assign(std::string(property), std::move(value));
}
void reset_device_facts() {
    auto& o = overrides();
    std::lock_guard guard(o.mutex);
    o.integers.clear();
    o.strings.clear();
    o.properties.clear();
}
}  // namespace testing

}  // namespace macos_standin::machine
