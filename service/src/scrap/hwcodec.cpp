#include "scrap/hwcodec.h"

#include "log/log.h"

namespace kestrova::scrap::common::hwcodec {

namespace {
constexpr const char* kTarget = "scrap::common::hwcodec";
}

void start_check() {
    ZLOG_WARN(kTarget, "start_check: the hardware-codec check is not built yet");
}

void set_config(std::string_view /*json*/) {
    ZLOG_WARN(kTarget, "set_config: the hardware-codec record is not built yet; nothing stored");
}

std::optional<HwCodecConfig> get_config() {
    ZLOG_WARN(kTarget, "get_config: the hardware-codec record is not built yet");
    return std::nullopt;
}

}  // namespace kestrova::scrap::common::hwcodec
