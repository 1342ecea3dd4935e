#pragma once

// The accept loop and the per-connection loop of an IPC endpoint, and the
// blocking entry that builds the run time and serves one endpoint on it.

#include <expected>
#include <string>
#include <string_view>

#include "common/runtime.h"
#include "ipc/connection.h"
#include "ipc/error.h"
#include "ipc/listener.h"

namespace kestrova::ipc {

// What the connection loop hands each message to. It may answer on the
// connection; the loop reads the next frame only after it returns. It must
// not throw: an exception ends the process.
class DataHandler {
public:
    virtual ~DataHandler() = default;
    virtual Task<void> handle_data(Connection& connection, Data message) = 0;
};

// The handler in force until the configuration handler is installed: it
// answers a configuration query or sync with SecurityConfigError (so peers and
// liveness probes get a definite answer and nothing is stored) and drops
// everything else with a debug line.
DataHandler& unavailable_data_handler();

// Serves one endpoint for ever; returns only when the listener cannot be
// created, with that error.
Task<std::expected<void, Error>> start_server(std::string postfix, DataHandler& handler,
                                              ListenerOptions options = {});

// Reads one message after another and hands each to `handler`; on "_service"
// only configuration syncs go through and anything else ends the connection.
Task<void> handle_connection(Connection connection, std::string postfix, DataHandler& handler);

// Whether the way to the rendezvous server is direct enough for a NAT-type
// test: no SOCKS proxy configured and "allow-websocket" not "Y".
bool nat_test_applicable();

// Builds a single-threaded run time on this thread, runs start_server on it and
// gives its result. A run time that cannot be built stops the process.
std::expected<void, Error> run_server_blocking(std::string_view postfix,
                                               DataHandler& handler = unavailable_data_handler());

}  // namespace kestrova::ipc
