#pragma once

// The daemon as launchd runs it: from the application bundle under a sandbox
// root, beside the application it admits (its sibling executable only).

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "e2e/process.h"

namespace e2e {

// The line of the daemon's log once its protected endpoint serves.
inline constexpr const char* kDaemonServes = "Started protected ipc service server: postfix=_service";

// Lays out root/Applications/Kestrova.app/Contents/MacOS with `daemon` as
// "service" and `application` as "Kestrova" (every folder up to the root
// 0755, as an installed bundle is), the root's tmp, and a machine identifier
// in etc/machine-id (the sealed fields are bound to it). Answers the folder.
std::filesystem::path layOutBundle(const std::filesystem::path& root, const std::filesystem::path& daemon,
                                   const std::filesystem::path& application, const std::string& machineId);

// The daemon's log under its home.
std::filesystem::path daemonLog(const std::filesystem::path& home);

// Starts the bundle's daemon and waits until its log says it serves (the
// `times`-th such line: a restarted daemon logs it again). A daemon that does
// not come up is a failure of the test.
std::unique_ptr<Child> startDaemon(const std::filesystem::path& bundle, const std::filesystem::path& home,
                                   std::size_t times = 1, std::chrono::milliseconds limit = std::chrono::seconds(10));

// What a client program of the daemon's endpoint printed when the endpoint
// hung up without answering: no "answer: " line, and an "error: " line of a
// clean end ("reset by the peer"), a reset while its question was still
// unread, or a broken pipe when the endpoint closed before it was written.
bool closedWithoutAnswer(const std::string& output);

}  // namespace e2e
