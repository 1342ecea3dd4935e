// The hardware-codec messages through the handler: a record in, the record
// out as compact JSON, and the probe asked for at most once.
#include <gtest/gtest.h>

#include "exchange.h"
#include "ipc/message.h"

namespace handler_test {
namespace {

class HwCodecMessages : public HandlerTest {};

constexpr const char* kRecord =
    R"({"signature":3,"ram_encode":[{"name":"h264_videotoolbox","format":"H264","priority":0,)"
    R"("hwdevice":"AV_HWDEVICE_TYPE_VIDEOTOOLBOX"}],"ram_decode":[]})";

std::string hwcodec_message(const char* json_text) {
    return kestrova::ipc::Data(kestrova::ipc::data::HwCodecConfig{std::string(json_text)}).serialize();
}

TEST_F(HwCodecMessages, ARecordInIsTheRecordOutInCompactForm) {
    EXPECT_EQ(answer_to(R"({"t":"HwCodecConfig","c":null})"), R"({"t":"HwCodecConfig","c":null})");
    const std::string spaced = R"({ "ram_decode": [], "signature": 3, "ram_encode": [ { "name": "h264_videotoolbox",)"
                               R"( "mc_name": "x", "format": "H264", "priority": 0,)"
                               R"( "hwdevice": "AV_HWDEVICE_TYPE_VIDEOTOOLBOX" } ] })";
    EXPECT_EQ(answer_to(hwcodec_message(spaced.c_str())), "<none>");
    EXPECT_EQ(answer_to(R"({"t":"HwCodecConfig","c":null})"), hwcodec_message(kRecord));
    // Text that is no record leaves the held one.
    EXPECT_EQ(answer_to(hwcodec_message("{\"signature\":1.5}")), "<none>");
    EXPECT_EQ(answer_to(R"({"t":"HwCodecConfig","c":null})"), hwcodec_message(kRecord));
}

TEST_F(HwCodecMessages, CheckHwcodecAsksForOneProbeUntilARecordIsHeld) {
    EXPECT_EQ(answer_to(R"({"t":"CheckHwcodec"})"), "<none>");
    EXPECT_EQ(answer_to(R"({"t":"CheckHwcodec"})"), "<none>");
    EXPECT_EQ(probe_children, 1);
}

}  // namespace
}  // namespace handler_test
