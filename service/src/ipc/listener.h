#pragma once

// The listening socket of one endpoint, made so that a shared /tmp cannot be
// used against it (see endpoint.h for the folder rules).

#include <boost/asio/local/stream_protocol.hpp>

#include <chrono>
#include <expected>
#include <string_view>

#include "common/runtime.h"
#include "ipc/error.h"

namespace kestrova::ipc {

inline constexpr std::string_view kTarget = "libkestrova::ipc";

using Listener = boost::asio::local::stream_protocol::acceptor;

inline constexpr int kListenBacklog = 1024;

struct ListenerOptions {
    // How long each liveness probe may take to connect and to be answered.
    std::chrono::milliseconds probe_timeout{1000};
};

// True for "_service" and for postfixes of at least eight bytes beginning "_uinput_".
bool is_protected_postfix(std::string_view postfix);

// Prepares the folder, refuses to replace a live server, removes a stale
// socket, binds, listens, sets the socket's mode and writes the pid file.
common::Task<std::expected<Listener, Error>> new_listener(std::string_view postfix, ListenerOptions options = {});

}  // namespace kestrova::ipc
