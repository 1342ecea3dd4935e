#pragma once

// The host's "keys=CODE,CODE..." set-up step: injector keys recorded as held
// down (1-75 a control key, 9999 + c the character c) before the host serves,
// as a session's key-downs would leave them.

#include <expected>
#include <string>
#include <string_view>

namespace e2e_host {

// Prints one line on standard output for every event posted from then on
// (flushed at once: a `Close` ends the process with _Exit):
//   "key-report: <down|up> code N marker <yes|no> <passed|dropped|untapped>"
// the last word telling what the event taps did with it.
std::expected<void, std::string> set_up_held_keys(std::string_view codes);

}  // namespace e2e_host
