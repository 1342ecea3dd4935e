#pragma once

// CONFIG2: the second record (rendezvous server, NAT type, serial, unlock PIN,
// trusted-device grants, proxy, main options) behind its reader-writer lock.
// A store never writes the trusted-device fields from memory: it carries over
// what the file holds; only store_trusted_device_fields changes them on disk.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "config/config_file.h"
#include "config/holder.h"
#include "config/records.h"

namespace zun_common::config {

// Errors returned to callers of the file-reading operations.
inline constexpr std::string_view kInvalidConfigurationFile = "Invalid configuration file";
inline constexpr std::string_view kInvalidGrantsField = "Invalid trusted-device grants field";

// The record as the file at `path` holds it (secrets in stored form); the
// defaults when the file does not exist.
std::expected<Config2, std::string> load_config2_from(const std::filesystem::path& path);

// Replaces the whole record; true when it differed and the file was written.
// A failed store leaves the record in memory as it was.
bool set_config2(Config2 record);

// A copy of CONFIG2.
Config2 get_config2();

// (trusted_devices_v2 text, trusted_devices) as the file holds them.
std::expected<std::pair<std::string, std::string>, std::string> read_trusted_device_fields();
std::expected<bool, std::string> has_trusted_device_grants();
// Writes the two trusted-device fields of `wanted` into the file (every other
// field as the file has it) and into memory.
std::expected<void, std::string> store_trusted_device_fields(const Config2& wanted);

namespace detail {
struct Config2Holder : Holder<Config2> {
    using Holder<Config2>::Holder;
};
Config2Holder& config2_holder();
}  // namespace detail

// Runs `f` on CONFIG2 under its read or write lock.
template <typename F>
auto with_config2_read(F&& f) {
    return detail::config2_holder().read(std::forward<F>(f));
}
template <typename F>
auto with_config2_write(F&& f) {
    return detail::config2_holder().write(std::forward<F>(f));
}

}  // namespace zun_common::config
