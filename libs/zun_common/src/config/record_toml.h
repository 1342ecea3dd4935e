#pragma once

// The TOML form of the three records: the written layout and the lenient
// reading rules (a wrong value gives that field's default; only `socks` and
// whole-file syntax errors fail a file).

#include <expected>
#include <filesystem>
#include <string>

#include "config/config_file.h"
#include "config/records.h"

namespace zun_common::config {

std::string to_toml(const Config& record);
std::string to_toml(const Config2& record);
std::string to_toml(const LocalConfig& record);

std::expected<Config, ConfigFileError> config_from_toml(std::string_view text);
std::expected<Config2, ConfigFileError> config2_from_toml(std::string_view text);
std::expected<LocalConfig, ConfigFileError> local_config_from_toml(std::string_view text);

// load_path: open, read as UTF-8, parse and read the record.
std::expected<Config, ConfigFileError> load_config_path(const std::filesystem::path& path);
std::expected<Config2, ConfigFileError> load_config2_path(const std::filesystem::path& path);
std::expected<LocalConfig, ConfigFileError> load_local_config_path(const std::filesystem::path& path);

// store_path: serialise and write through the temporary file and rename.
std::expected<void, ConfigFileError> store_path(const std::filesystem::path& path, const Config& record);
std::expected<void, ConfigFileError> store_path(const std::filesystem::path& path, const Config2& record);
std::expected<void, ConfigFileError> store_path(const std::filesystem::path& path, const LocalConfig& record);

}  // namespace zun_common::config
