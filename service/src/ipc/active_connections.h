#pragma once

// The root updater's question to every user with a graphical session: does
// that user's `--server` process of the application have no active
// connection? Asked over the user's main endpoint, one user after another,
// each peer checked before anything is written to it.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "process/process_info.h"

namespace kestrova::ipc {

inline constexpr std::uint64_t kActiveConnectionsConnectMs = 1000;
inline constexpr std::uint64_t kActiveConnectionsAnswerMs = 1000;

// "/Applications/<app>.app/Contents/MacOS/<app>" (under the sandbox root when set).
std::string expected_server_program();

// True when every user answered that it has no active connection, false
// when one has one (later users are not asked); the error names the user
// and the cause.
common::Task<std::expected<bool, std::string>> query_active_connections();
// The same for `uids`, with the peer facts taken from `info`.
common::Task<std::expected<bool, std::string>> query_active_connections_with(
    std::vector<std::uint32_t> uids, const macos_standin::process::ProcessInfo& info);

}  // namespace kestrova::ipc
