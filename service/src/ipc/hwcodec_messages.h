#pragma once

// The hardware-codec messages: start a probe, store a probe result, ask for
// the one held (answered as compact JSON).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/connection.h"
#include "scrap/hwcodec.h"

namespace kestrova::ipc {

Task<void> handle_check_hwcodec();
Task<void> handle_hwcodec_config(Connection& connection, const data::HwCodecConfig& message);

std::optional<std::string> hwcodec_config_json(const scrap::common::hwcodec::HwCodecConfig& config);
void write_codec_info_list(std::string& out, std::string_view member,
                           const std::vector<scrap::common::hwcodec::CodecInfo>& list);

}  // namespace kestrova::ipc
