#pragma once

// The host's "privacy=CONN" set-up step: privacy mode on for connection CONN
// over two stand-in displays before the host serves.

#include <expected>
#include <string>
#include <string_view>

namespace e2e_host {

// Lines it prints on standard output (flushed at once: a `Close` ends the
// process with _Exit), one per event, as it happens:
//   "privacy-report: display N loaded saved tables" (or "zero tables", "other tables")
//   "privacy-report: colour sync restored"
// After switching on it changes display 2's mode and resets its gamma, as the
// system may, so once the host serves, the blackout monitor on the main queue
// finds it and blacks it out again ("Gamma was restored by system, reapplying
// blackout" in the system log on standard error).
std::expected<void, std::string> set_up_privacy(std::string_view connection);

}  // namespace e2e_host
