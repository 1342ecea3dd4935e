#pragma once

// The hardware-codec messages: start a probe, store a probe result, ask for
// the one held (answered as compact JSON).

#include "ipc/connection.h"

namespace kestrova::ipc {

Task<void> handle_check_hwcodec();
Task<void> handle_hwcodec_config(Connection& connection, const data::HwCodecConfig& message);

}  // namespace kestrova::ipc
