#include "ipc/hwcodec_messages.h"

#include <gtest/gtest.h>

namespace kestrova::ipc {
namespace {

namespace hw = scrap::common::hwcodec;

TEST(HwCodecJson, WritesTheRecordCompactly) {
    hw::HwCodecConfig empty;
    empty.signature = 7;
    EXPECT_EQ(hwcodec_config_json(empty), R"({"signature":7,"ram_encode":[],"ram_decode":[]})");

    hw::HwCodecConfig one;
    one.signature = 18446744073709551615ull;
    one.ram_encode = {{"e", hw::DataFormat::H264, 0, 6}};
    one.ram_decode = {{"d\"1", hw::DataFormat::AV1, -3, 3}, {"v", hw::DataFormat::VP9, 2, 0}};
    EXPECT_EQ(hwcodec_config_json(one),
              R"({"signature":18446744073709551615,"ram_encode":[{"name":"e","format":"H264","priority":0,)"
              R"("hwdevice":"AV_HWDEVICE_TYPE_VIDEOTOOLBOX"}],"ram_decode":[{"name":"d\"1","format":"AV1",)"
              R"("priority":-3,"hwdevice":"AV_HWDEVICE_TYPE_VAAPI"},{"name":"v","format":"VP9","priority":2,)"
              R"("hwdevice":"AV_HWDEVICE_TYPE_NONE"}]})");
}

TEST(HwCodecJson, ValuesPastTheTablesTakeTheLastName) {
    hw::HwCodecConfig odd;
    odd.ram_encode = {{"x", static_cast<hw::DataFormat>(9), 1, 40}};
    EXPECT_EQ(hwcodec_config_json(odd),
              R"({"signature":0,"ram_encode":[{"name":"x","format":"AV1","priority":1,)"
              R"("hwdevice":"AV_HWDEVICE_TYPE_VULKAN"}],"ram_decode":[]})");
}

}  // namespace
}  // namespace kestrova::ipc
