#pragma once

// Injected input that must not outlive the process.

namespace kestrova::server::input_service {

// Releases every key that injected input still holds down; runs at most once.
void fix_key_down_timeout_at_exit();

}  // namespace kestrova::server::input_service
