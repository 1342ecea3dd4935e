#pragma once

// The daemon's main path and the few platform facts it and the IPC handler use.

#include <optional>
#include <string>

namespace kestrova::platform::macos {

// Logs the user, starts the update thread, then serves "_service" on this
// thread until the server returns.
void run_service();

// The login name of the effective user; "unknown" when the user database gives none.
std::string user_name();

// The running application bundle's identifier, if it has one. A missing
// NSBundle class or an exception of the object run time stops the process.
std::optional<std::string> main_bundle_identifier();

// Asks the shared application object to terminate.
void terminate_app();

}  // namespace kestrova::platform::macos
