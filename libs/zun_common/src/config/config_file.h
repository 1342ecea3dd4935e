#pragma once

// Reading and writing one record file: the text is read whole and parsed, and
// a store writes a private temporary file beside the target and renames it
// over the target, so a reader sees the old file or the new one, never a mix.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "config/records.h"
#include "config/toml_writer.h"

namespace toml {
inline namespace v3 {
class table;
}
}  // namespace toml

namespace zun_common::config {

// One kind per failing step; shown by a fixed text only.
class ConfigFileError {
public:
    enum class Kind {
        open_for_read,     // "Failed to load configuration file"
        read_text,         // "Failed to read configuration file"
        bad_toml,          // "Bad TOML data"
        bad_directory,     // "Bad configuration directory: \"<path>\" is a root or prefix"
        create_directory,  // "Failed to create directory"
        serialize,         // "Failed to serialize configuration data into TOML"
        open_temporary,    // "Failed to open configuration file"
        set_permissions,   // "Failed to set configuration file permissions"
        write,             // "Failed to write configuration file"
    };

    ConfigFileError(Kind kind, std::error_code system = {}, std::filesystem::path path = {})
        : kind_(kind), system_(system), path_(std::move(path)) {}

    Kind kind() const { return kind_; }
    std::error_code system_error() const { return system_; }
    std::string text() const;

    // The open failed because the file does not exist.
    bool is_not_found() const;
    // The text could not be read because it is not UTF-8.
    bool is_invalid_data() const;

private:
    Kind kind_;
    std::error_code system_;
    std::filesystem::path path_;
};

// What tells one version of a file from the next without reading it: a
// store puts a new file (a new inode) in place, and a change in place gives
// the file a new size or modification time, and a new change time, which no
// program can set back.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    std::int64_t changed_seconds = 0;
    std::int64_t changed_nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` now; nothing when it cannot be examined.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// Steps 1 and 2 of a load: the file's whole text, checked as UTF-8, with a
// leading byte-order mark removed.
std::expected<std::string, ConfigFileError> read_config_text(const std::filesystem::path& path);
// The same with the identity of the file the text came from; nothing there
// when the file changed while it was read.
std::expected<std::pair<std::string, std::optional<FileIdentity>>, ConfigFileError> read_config_text_identified(
    const std::filesystem::path& path);

// Parses TOML text; nothing on a syntax error or a key given twice.
std::expected<toml::table, ConfigFileError> parse_toml(std::string_view text);

// Writes `text` to `path` through a temporary file created exclusively
// (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) beside it, written whole and synced
// to disk before the rename; every step is checked. Temporary files of the
// same target left by processes that are gone are removed first. The one
// replace-a-file routine of every store that links this library.
std::expected<void, ConfigFileError> store_text(const std::filesystem::path& path, std::string_view text);

// store_text of a record's TOML text. A text that is not UTF-8 (a key or a
// value of the record is not) is refused as "Failed to serialize
// configuration data into TOML" and nothing is written: no reader takes
// such a file, and every other field of it would be lost at the next load.
// The folder steps come first: a path with no parent, or a folder that cannot
// be made, is reported as such whatever the text holds.
std::expected<void, ConfigFileError> store_toml_text(const std::filesystem::path& path, std::string_view text);

// The temporary name beside `target` for this process, thread and stamp.
std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::uint64_t stamp);

// Writes a record made with TomlWriter to config_file_path(suffix); a failure
// is logged as "Failed to store <suffix> config: ..." and reported.
std::expected<void, ConfigFileError> store_record(std::string_view suffix, const TomlWriter& record);

namespace testing {
// Called after the temporary file is written and before the rename; returning
// false makes the store fail there, as a crash at that moment would.
void set_before_rename_hook(std::function<bool(const std::filesystem::path& temporary)> hook);
// Replaces the time stamp of temporary names (given the attempt number, from 1).
void set_stamp_source(std::function<std::uint64_t(std::uint64_t attempt)> source);
}  // namespace testing

}  // namespace zun_common::config
