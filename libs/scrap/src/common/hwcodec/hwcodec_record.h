#pragma once

// The hardware-codec probe result and its JSON forms.
//
// Reading is strict: the record is an object ("signature", "ram_encode",
// "ram_decode", each optional) or the array of those values in that order;
// each item is an object with the required "name", "format", "priority" and
// "hwdevice" (or the array of those four). Unknown keys are skipped, any key
// given twice fails, "signature" is an integer in 0..2^64-1, "priority" an
// integer within 32 bits, and the names of formats and devices match exactly.
// "mc_name" is never read and never written.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_error.h"

namespace scrap::common::hwcodec {

enum class HwVideoFormat : std::uint8_t { H264, H265, VP8, VP9, AV1 };

// Named after the hardware device types of the codec library the probe uses.
enum class HwDeviceKind : std::uint8_t {
    None, Vdpau, Cuda, Vaapi, Dxva2, Qsv, VideoToolbox, D3d11va, Drm, OpenCl, MediaCodec, Vulkan,
};

inline constexpr std::array<std::string_view, 5> kHwVideoFormatNames = {"H264", "H265", "VP8", "VP9", "AV1"};
inline constexpr std::array<std::string_view, 12> kHwDeviceKindNames = {
    "AV_HWDEVICE_TYPE_NONE",     "AV_HWDEVICE_TYPE_VDPAU",        "AV_HWDEVICE_TYPE_CUDA",
    "AV_HWDEVICE_TYPE_VAAPI",    "AV_HWDEVICE_TYPE_DXVA2",        "AV_HWDEVICE_TYPE_QSV",
    "AV_HWDEVICE_TYPE_VIDEOTOOLBOX", "AV_HWDEVICE_TYPE_D3D11VA",  "AV_HWDEVICE_TYPE_DRM",
    "AV_HWDEVICE_TYPE_OPENCL",   "AV_HWDEVICE_TYPE_MEDIACODEC",   "AV_HWDEVICE_TYPE_VULKAN",
};

// The name of a value; a value past the table (never made by the reader)
// takes the table's last name.
std::string_view name_of(HwVideoFormat format);
std::string_view name_of(HwDeviceKind kind);

struct CodecInfo {
    std::string name;
    std::optional<std::string> mc_name;  // not part of the JSON form
    HwVideoFormat format = HwVideoFormat::H264;
    std::int32_t priority = 0;
    HwDeviceKind hwdevice = HwDeviceKind::None;
    bool operator==(const CodecInfo&) const = default;
};

struct HwCodecConfig {
    std::uint64_t signature = 0;  // carried unchanged, never interpreted
    std::vector<CodecInfo> ram_encode;
    std::vector<CodecInfo> ram_decode;
    bool operator==(const HwCodecConfig&) const = default;
};

// Reads one whole text (whitespace only may follow the record).
std::expected<HwCodecConfig, kestrova::json::Error> read_config(std::string_view text);

// The form of the record file: two-space indent, one member per line.
std::string write_pretty(const HwCodecConfig& config);
// The form of IPC answers: no whitespace.
std::string write_compact(const HwCodecConfig& config);

// Every field by name, `mc_name` included, for debug lines:
// HwCodecConfig { signature: 1, ram_encode: [CodecInfo { name: "x", ... }], ram_decode: [] }
std::string describe(const HwCodecConfig& config);

}  // namespace scrap::common::hwcodec
