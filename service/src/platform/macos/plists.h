#pragma once

// The launchd property lists of an installation, carried in the executable
// and rewritten for the installed client's names, and the atomic file
// replacement they are written with.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrova::platform::macos {

// The bytes of an embedded resource ("agent.plist", "daemon.plist"); names
// compare as relative paths, so repeated or trailing "/" do not matter.
std::optional<std::string_view> embedded_resource(std::string_view name);

// The template with the running bundle's identifier, the lower-cased and the
// plain application name put in for the stock ones.
std::string correct_app_name(std::string_view text, const std::optional<std::string>& bundle_identifier,
                             std::string_view app_name);
std::string correct_app_name(std::string_view text);

// Writes the launch daemon, then the launch agent property list.
std::expected<void, std::string> write_plists();

// Replaces `path` with `contents` (mode 0644): a temporary file beside it,
// flushed to storage and renamed over it; the temporary is removed on failure.
std::expected<void, std::error_code> write_file_atomically(const std::string& path,
                                                           std::span<const std::uint8_t> contents);

// Whether a name may go into property-list paths and XML as it is.
bool is_safe_app_name(std::string_view name);
bool is_safe_bundle_identifier(std::string_view identifier);

}  // namespace kestrova::platform::macos
