#pragma once

// The staged copy of a new application bundle and the checks that decide
// whether it may replace the installed one. Everything here runs system
// tools and waits for them, so only on the updater's thread.

#include <filesystem>
#include <optional>
#include <string>

#include "updater/error.h"

namespace kestrova::platform::macos {

inline constexpr const char* kUpdateTarget = "libkestrova::platform::macos";

// Copies mount + "/<APP_NAME>.app" to staging + "/<APP_NAME>.app" with ditto,
// then detaches the image and removes the mount folder whatever happened.
updater::Result<void> copy_app_from_image(const std::filesystem::path& mount, const std::filesystem::path& staging);

// Walks `path` without following links: directories, regular files, and links
// that resolve inside the nearest enclosing ".framework" folder (`framework_root`)
// pass; anything else ends the walk with its error.
updater::Result<void> check_update_bundle(const std::filesystem::path& path,
                                          const std::optional<std::filesystem::path>& framework_root = std::nullopt);

// "CFBundleIdentifier" of bundle + "/Contents/Info.plist", trimmed.
updater::Result<std::string> read_bundle_plist_value(const std::filesystem::path& bundle);
// "CFBundleShortVersionString" of the property list at `plist`, trimmed.
updater::Result<std::string> read_staged_bundle_version(const std::filesystem::path& plist);

// Copies the installed property list (a regular file, never a link) with its
// mode to `backup`, replacing an earlier backup.
updater::Result<void> backup_installed_plist(const std::filesystem::path& installed, const std::filesystem::path& backup);

// A system error as the updater words it: "<text> (os error N)".
std::string os_error_text(int error);

}  // namespace kestrova::platform::macos
