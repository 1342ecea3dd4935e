#pragma once

// The client side of an endpoint: connect within a time limit, then speak
// through an ipc::Connection. Every exchange opens a fresh connection.

#include <cstdint>
#include <expected>
#include <string_view>

#include "ipc/connection.h"

namespace kestrova::ipc {

// Connects to the endpoint of `postfix` for this process's effective user
// (the root daemon reaches uid 0's folder, never a logged-in user's).
Task<std::expected<Connection, Error>> connect(std::uint64_t timeout_ms, std::string_view postfix);

// Connects to the socket at `path`. A missing, refusing or forbidden socket
// fails at once with the system error; a connect still pending at the
// deadline fails with a time-out error.
Task<std::expected<Connection, Error>> connect_with_timeout(std::string_view path, std::uint64_t timeout_ms);

}  // namespace kestrova::ipc
