#pragma once

// The settings the stand-in core keeps across restarts beside the options:
// the permanent password (hash form only), the unlock PIN and the proxy in
// zun_common's records, a changed ID in the main record (for the daemon) and
// in a small record of its own ("changed_id"), and the defaults
// of new sessions in a record of the core's own next to the configuration
// files ("user_default_options.json", written to a 0600 temporary file and
// renamed over the old one).

#include <filesystem>
#include <string>
#include <unordered_map>

#include "native_core/store.h"

namespace native_core {

// A user-default record larger than this is not read.
inline constexpr std::uintmax_t kMaxUserDefaultBytes = 1024 * 1024;

// Puts the stored handlers over the in-memory ones; loads the stored ID and
// user defaults into the store.
void register_settings_store_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& handlers);

// Reads the stored ID and user defaults into the store (at start and after a reset).
void load_settings_store(NativeCore::Store& store);

// Keeps a changed ID in the main record.
void persist_changed_id(const std::string& id);

std::filesystem::path user_default_record_path();
// The ID the user set with main_change_id, beside the configuration files.
std::filesystem::path changed_id_record_path();

}  // namespace native_core
