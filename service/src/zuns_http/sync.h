#pragma once

// Registration of switch grants with the API server.

#include <string>

#include "common/runtime.h"

namespace kestrova::zuns_http::sync {

// Tells the API server that this device grants the switch named by `code`;
// the outcome is only logged.
common::Task<void> register_switch_grant(std::string code);

}  // namespace kestrova::zuns_http::sync
