#pragma once

// Naming values and the per-application paths of the service: configuration
// directory, record files, log directory and IPC endpoints.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zun_common::config {

// The application name, "Kestrova" until the custom-client settings replace it.
// Every path below reads the value current at the time of the call.
std::string app_name();
void set_app_name(std::string name);

// The organisation text "com.pellwin".
std::string org();

// The home directory: $HOME when set and not empty, else the user database
// entry of the real user (moved under the sandbox root when one is set).
// Empty when neither gives one.
std::filesystem::path home_dir();

// `name` inside the configuration directory
// (<home>/Library/Preferences/<org>.<app name>/); the empty path without a home.
std::filesystem::path config_path(const std::filesystem::path& name);

// The file of a record: <app name><suffix>.toml inside the configuration directory.
std::filesystem::path config_file_path(std::string_view suffix);

// The log directory: <home>/Library/Logs/<app name>; empty without a home.
std::filesystem::path log_path();

// Makes `folder` and its missing parents, each new one mode 0700 whatever the
// umask: what the service keeps is its owner's alone. Folders that exist are
// left as they are.
std::error_code make_private_folders(const std::filesystem::path& folder);

// True for the endpoints only root may reach: "_service" and "_uinput_*".
bool is_protected_ipc_postfix(std::string_view postfix);

// The directory of an IPC endpoint: /tmp/<app name>-service for protected
// postfixes, /tmp/<app name>-<uid> otherwise (under the sandbox root when set).
std::string ipc_dir(std::uint32_t uid, std::string_view postfix);

// The socket path of an endpoint of the current effective user:
// ipc_dir(euid, postfix) + "/ipc" + postfix; empty when not valid UTF-8.
std::string ipc_path(std::string_view postfix);

}  // namespace zun_common::config
