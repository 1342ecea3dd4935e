#pragma once

// The close request: release held keys, turn privacy mode off in the
// per-user server process, and in the application's main process free the
// main endpoint and start a fresh instance of the bundle; then end.

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ipc/connection.h"

namespace kestrova::ipc {

struct StartRole {
    bool server = false;  // first argument exactly "--server"
    bool main = false;    // no first argument, or one not starting with "--"
};
StartRole role_from_arguments(std::span<const std::string> args);
// The role of this process, read once from its command line.
StartRole process_role();

// What the sequence does to the world, so tests can watch it.
struct CloseActions {
    std::function<void()> release_keys;
    std::function<void()> privacy_off;
    std::function<void(const std::string& path)> remove_file;
    std::function<Task<void>(std::chrono::milliseconds)> wait;
    std::function<void(const std::string& program, const std::vector<std::string>& args)> start_program;
    std::function<void()> terminate_app;
    std::function<void(int status)> exit;  // does not return in the daemon
};
CloseActions process_close_actions();

Task<void> run_close_sequence(StartRole role, CloseActions& actions);
// Entered for `Close`; never returns.
Task<void> handle_close();

}  // namespace kestrova::ipc
