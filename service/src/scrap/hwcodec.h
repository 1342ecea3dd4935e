#pragma once

// The hardware-codec configuration: the probe result record, its cache, and
// the probe launcher.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::scrap::common::hwcodec {

enum class DataFormat : std::uint8_t { H264 = 0, H265 = 1, VP8 = 2, VP9 = 3, AV1 = 4 };

struct CodecInfo {
    std::string name;
    DataFormat format = DataFormat::H264;
    std::int32_t priority = 0;
    std::uint8_t hwdevice = 0;  // 0 NONE ... 11 VULKAN
    bool operator==(const CodecInfo&) const = default;
};

struct HwCodecConfig {
    std::uint64_t signature = 0;
    std::vector<CodecInfo> ram_encode;
    std::vector<CodecInfo> ram_decode;
    bool operator==(const HwCodecConfig&) const = default;
};

// Starts the probe (at most once per process); returns at once.
void start_check();
// Stores the record held by `json` (cache and file) when it parses.
void set_config(std::string_view json);
// The held record; none until one is set.
std::optional<HwCodecConfig> get_config();

}  // namespace kestrova::scrap::common::hwcodec
