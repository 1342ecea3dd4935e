#pragma once

// The file calls of the stand-in core and the controls of the peer's files.

#include <expected>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "native_core/native_core.h"
#include "native_core/peer_files.h"

namespace native_core {

void register_file_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h);

// The peer's files of the core (made at first use) and how they behave; a
// reset of the core returns them to the defaults.
PeerFiles& peer_files(NativeCore& core);
void configure_peer_files(NativeCore& core, FilePeerSettings settings);
// Session hooks: a file-transfer session is up (its peer's unfinished job is
// announced), or a session closed (its jobs stop).
void peer_files_session_ready(NativeCore& core, const std::string& session, const std::string& peer);
void peer_files_session_closed(NativeCore& core, const std::string& session);

// The "files" object of a scenario file: "folder", "jobs_dir", "windows",
// "rate" (bytes per second), "one_way" ("upload" or "download"),
// "fail_at_file", "drop_after_bytes", "hostile"; strict like the rest.
std::expected<FilePeerSettings, std::string> parse_peer_files_settings(const nlohmann::json& files);

}  // namespace native_core
