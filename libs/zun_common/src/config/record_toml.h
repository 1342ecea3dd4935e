#pragma once

// The TOML form of the three records: the written layout and the lenient
// reading rules (a wrong value gives that field's default; only `socks` and
// whole-file syntax errors fail a file).

#include <expected>
#include <filesystem>
#include <memory>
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

// load_path: open, read as UTF-8, parse and read the record. The second
// record is kept as last read or stored with its text: it serves while the
// file is known by its identity (see FileIdentity) or found to hold that text.
std::expected<Config, ConfigFileError> load_config_path(const std::filesystem::path& path);
std::expected<Config2, ConfigFileError> load_config2_path(const std::filesystem::path& path);
std::expected<LocalConfig, ConfigFileError> load_local_config_path(const std::filesystem::path& path);
// The same record without a copy: the kept one itself when the file did not
// change, for a store that only takes a few fields from it.
std::expected<std::shared_ptr<const Config2>, ConfigFileError> load_config2_shared(const std::filesystem::path& path);

// store_path: serialise and write through the temporary file and rename.
std::expected<void, ConfigFileError> store_path(const std::filesystem::path& path, const Config& record);
std::expected<void, ConfigFileError> store_path(const std::filesystem::path& path, const Config2& record);
std::expected<void, ConfigFileError> store_path(const std::filesystem::path& path, const LocalConfig& record);
// store_path of a record the caller gives up, kept without a copy.
std::expected<void, ConfigFileError> store_config2_path(const std::filesystem::path& path, Config2 record);
std::expected<void, ConfigFileError> store_config2_path(const std::filesystem::path& path,
                                                        std::shared_ptr<Config2> record);
// An object for the next version of the second record: the kept record itself
// when nothing else holds it, taken out of the entry so that a store that
// assigns into it reuses its options' nodes and strings; a new one otherwise.
std::shared_ptr<Config2> config2_for_rewrite();

namespace testing {
// Forgets the kept record, so that the next load reads the file.
void forget_kept_records();
}  // namespace testing

}  // namespace zun_common::config
