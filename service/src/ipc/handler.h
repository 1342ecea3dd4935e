#pragma once

// The server side of every IPC question: one call acts on one message and
// answers on the same connection where the variant asks for it. Blocking
// configuration work runs on the run time's pool while the call waits.

#include <source_location>

#include "ipc/connection.h"
#include "ipc/server.h"

namespace kestrova::ipc {

// Acts on one message; no error leaves it (a failed answer is logged at debug
// level). `Close` ends the process.
Task<void> handle_data(Connection& connection, Data message);

// The handler that the daemon serves "_service" with.
DataHandler& service_data_handler();

// Writes one answer; a failure is logged at debug level with the place of the send.
Task<void> send_answer(Connection& connection, const Data& answer,
                       std::source_location where = std::source_location::current());

}  // namespace kestrova::ipc
