#include "ipc/hwcodec_messages.h"

#include <array>

#include "json/json_writer.h"
#include "ipc/handler.h"

namespace kestrova::ipc {

namespace hw = scrap::common::hwcodec;

namespace {

constexpr std::array<std::string_view, 5> kFormats = {"H264", "H265", "VP8", "VP9", "AV1"};
constexpr std::array<std::string_view, 12> kDevices = {
    "AV_HWDEVICE_TYPE_NONE",         "AV_HWDEVICE_TYPE_VDPAU",   "AV_HWDEVICE_TYPE_CUDA",
    "AV_HWDEVICE_TYPE_VAAPI",        "AV_HWDEVICE_TYPE_DXVA2",   "AV_HWDEVICE_TYPE_QSV",
    "AV_HWDEVICE_TYPE_VIDEOTOOLBOX", "AV_HWDEVICE_TYPE_D3D11VA", "AV_HWDEVICE_TYPE_DRM",
    "AV_HWDEVICE_TYPE_OPENCL",       "AV_HWDEVICE_TYPE_MEDIACODEC", "AV_HWDEVICE_TYPE_VULKAN",
};

// Values past the table stand for its last entry.
template <std::size_t N>
std::string_view name_of(const std::array<std::string_view, N>& table, std::size_t value) {
    return table[value < N ? value : N - 1];
}

void write_string(std::string& out, std::string_view text) {
    json::append_string(out, text);
}

}  // namespace

void write_codec_info_list(std::string& out, std::string_view member, const std::vector<hw::CodecInfo>& list) {
    out += ',';
    write_string(out, member);
    out += ":[";
    bool first = true;
    for (const auto& info : list) {
        if (!first) out += ',';
        first = false;
        out += "{\"name\":";
        write_string(out, info.name);
        out += ",\"format\":";
        write_string(out, name_of(kFormats, static_cast<std::size_t>(info.format)));
        out += ",\"priority\":" + std::to_string(info.priority);
        out += ",\"hwdevice\":";
        write_string(out, name_of(kDevices, info.hwdevice));
        out += '}';
    }
    out += ']';
}

std::optional<std::string> hwcodec_config_json(const hw::HwCodecConfig& config) {
    std::string out;
    out.reserve(128);
    out += "{\"signature\":" + std::to_string(config.signature);
    write_codec_info_list(out, "ram_encode", config.ram_encode);
    write_codec_info_list(out, "ram_decode", config.ram_decode);
    out += '}';
    return out;
}

Task<void> handle_check_hwcodec() {
    hw::start_check();
    co_return;
}

Task<void> handle_hwcodec_config(Connection& connection, const data::HwCodecConfig& message) {
    if (message.value) {
        hw::set_config(*message.value);
        co_return;
    }
    data::HwCodecConfig content;
    if (auto held = hw::get_config()) {
        content.value = hwcodec_config_json(*held).value_or(std::string());
    }
    const Data answer(std::move(content));
    co_await send_answer(connection, answer);
}

}  // namespace kestrova::ipc
