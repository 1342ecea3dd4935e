#include "common/hwcodec/hwcodec_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace scrap::common::hwcodec {
namespace {

using json_kind = kestrova::json::ErrorKind;

CodecInfo info(std::string name, HwVideoFormat format, std::int32_t priority, HwDeviceKind device) {
    return CodecInfo{std::move(name), std::nullopt, format, priority, device};
}

HwCodecConfig two_codecs() {
    HwCodecConfig config;
    config.signature = 18446744073709551615ull;
    config.ram_encode = {info("h264_videotoolbox", HwVideoFormat::H264, 0, HwDeviceKind::VideoToolbox)};
    config.ram_decode = {info("hevc \"main\"", HwVideoFormat::H265, -3, HwDeviceKind::Vaapi)};
    return config;
}

TEST(HwCodecRecord, NameTablesInTheirOrder) {
    EXPECT_EQ(name_of(HwVideoFormat::AV1), "AV1");
    EXPECT_EQ(name_of(HwDeviceKind::None), "AV_HWDEVICE_TYPE_NONE");
    EXPECT_EQ(name_of(HwDeviceKind::VideoToolbox), "AV_HWDEVICE_TYPE_VIDEOTOOLBOX");
    EXPECT_EQ(name_of(HwDeviceKind::Vulkan), "AV_HWDEVICE_TYPE_VULKAN");
    EXPECT_EQ(kHwDeviceKindNames.size(), static_cast<std::size_t>(HwDeviceKind::Vulkan) + 1);
    EXPECT_EQ(kHwVideoFormatNames.size(), static_cast<std::size_t>(HwVideoFormat::AV1) + 1);
}

TEST(HwCodecRecord, WritesTheRecordCompactly) {
    HwCodecConfig empty;
    empty.signature = 7;
    EXPECT_EQ(write_compact(empty), R"({"signature":7,"ram_encode":[],"ram_decode":[]})");

    HwCodecConfig one;
    one.signature = 18446744073709551615ull;
    one.ram_encode = {info("e", HwVideoFormat::H264, 0, HwDeviceKind::VideoToolbox)};
    one.ram_decode = {info("d\"1", HwVideoFormat::AV1, -3, HwDeviceKind::Vaapi),
                      info("v", HwVideoFormat::VP9, 2, HwDeviceKind::None)};
    one.ram_decode[1].mc_name = "never written";
    EXPECT_EQ(write_compact(one),
              R"({"signature":18446744073709551615,"ram_encode":[{"name":"e","format":"H264","priority":0,)"
              R"("hwdevice":"AV_HWDEVICE_TYPE_VIDEOTOOLBOX"}],"ram_decode":[{"name":"d\"1","format":"AV1",)"
              R"("priority":-3,"hwdevice":"AV_HWDEVICE_TYPE_VAAPI"},{"name":"v","format":"VP9","priority":2,)"
              R"("hwdevice":"AV_HWDEVICE_TYPE_NONE"}]})");
}

TEST(HwCodecRecord, ValuesPastTheTablesTakeTheLastName) {
    HwCodecConfig odd;
    odd.ram_encode = {info("x", static_cast<HwVideoFormat>(9), 1, static_cast<HwDeviceKind>(40))};
    EXPECT_EQ(write_compact(odd),
              R"({"signature":0,"ram_encode":[{"name":"x","format":"AV1","priority":1,)"
              R"("hwdevice":"AV_HWDEVICE_TYPE_VULKAN"}],"ram_decode":[]})");
}

TEST(HwCodecRecord, PrettyTextOfATwoCodecRecord) {
    EXPECT_EQ(write_pretty(two_codecs()),
              "{\n"
              "  \"signature\": 18446744073709551615,\n"
              "  \"ram_encode\": [\n"
              "    {\n"
              "      \"name\": \"h264_videotoolbox\",\n"
              "      \"format\": \"H264\",\n"
              "      \"priority\": 0,\n"
              "      \"hwdevice\": \"AV_HWDEVICE_TYPE_VIDEOTOOLBOX\"\n"
              "    }\n"
              "  ],\n"
              "  \"ram_decode\": [\n"
              "    {\n"
              "      \"name\": \"hevc \\\"main\\\"\",\n"
              "      \"format\": \"H265\",\n"
              "      \"priority\": -3,\n"
              "      \"hwdevice\": \"AV_HWDEVICE_TYPE_VAAPI\"\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(write_pretty(HwCodecConfig{}),
              "{\n  \"signature\": 0,\n  \"ram_encode\": [],\n  \"ram_decode\": []\n}");
    // Both layouts read back to the record, and a general parser agrees.
    EXPECT_EQ(read_config(write_pretty(two_codecs())), two_codecs());
    EXPECT_EQ(read_config(write_compact(two_codecs())), two_codecs());
    EXPECT_EQ(nlohmann::json::parse(write_pretty(two_codecs())), nlohmann::json::parse(write_compact(two_codecs())));
}

TEST(HwCodecRecord, AcceptedForms) {
    const auto one = info("n", HwVideoFormat::VP8, -2147483648, HwDeviceKind::Vulkan);
    const struct {
        const char* text;
        HwCodecConfig expected;
    } cases[] = {
        {"{}", {}},
        {" [] ", {}},
        {R"({"signature":5})", {5, {}, {}}},
        {R"({"ram_decode":[],"extra":{"deep":[1,2,{"x":null}]},"signature":18446744073709551615})",
         {18446744073709551615ull, {}, {}}},
        {R"({"ram_encode":[{"hwdevice":"AV_HWDEVICE_TYPE_VULKAN","priority":-2147483648,"format":"VP8","name":"n"}]})",
         {0, {one}, {}}},
        {R"({"ram_encode":[{"name":"n","mc_name":"kept out","format":"VP8","priority":-2147483648,)"
         R"("hwdevice":"AV_HWDEVICE_TYPE_VULKAN"}]})",
         {0, {one}, {}}},
        {R"([9,[["n","VP8",-2147483648,"AV_HWDEVICE_TYPE_VULKAN"]],[]])", {9, {one}, {}}},
        {R"([9,[{"name":"n","format":"VP8","priority":-2147483648,"hwdevice":"AV_HWDEVICE_TYPE_VULKAN"}]])",
         {9, {one}, {}}},
        {"[3]", {3, {}, {}}},
    };
    for (const auto& c : cases) {
        auto read = read_config(c.text);
        ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
        EXPECT_EQ(*read, c.expected) << c.text;
        for (const auto& item : read->ram_encode) EXPECT_EQ(item.mc_name, std::nullopt);
    }
}

TEST(HwCodecRecord, RejectedForms) {
    const std::string item_tail = R"("priority":1,"hwdevice":"AV_HWDEVICE_TYPE_NONE"})";
    const struct {
        std::string text;
        json_kind kind;
    } cases[] = {
        {"garbage", json_kind::syntax},
        {"", json_kind::eof},
        {"{} trailing", json_kind::trailing_characters},
        {R"({"signature":-1})", json_kind::invalid_value},
        {R"({"signature":1.5})", json_kind::invalid_type},
        {R"({"signature":1e3})", json_kind::invalid_type},
        {R"({"signature":18446744073709551616})", json_kind::invalid_type},
        {R"({"signature":"5"})", json_kind::invalid_type},
        {R"({"signature":1,"signature":1})", json_kind::duplicate_field},
        {R"({"x":1,"x":2})", json_kind::duplicate_field},
        {R"({"ram_encode":[{"name":"n","format":"h264",)" + item_tail + "]}", json_kind::unknown_variant},
        {R"({"ram_encode":[{"name":"n","format":"H264","priority":1,"hwdevice":"AV_HWDEVICE_TYPE_none"}]})",
         json_kind::unknown_variant},
        {R"({"ram_encode":[{"name":"n","format":"H264","hwdevice":"AV_HWDEVICE_TYPE_NONE"}]})",
         json_kind::missing_field},
        {R"({"ram_encode":[{"name":"n","format":"H264","priority":2147483648,"hwdevice":"AV_HWDEVICE_TYPE_NONE"}]})",
         json_kind::invalid_value},
        {R"({"ram_encode":[{"name":"n","format":"H264","priority":-2147483649,"hwdevice":"AV_HWDEVICE_TYPE_NONE"}]})",
         json_kind::invalid_value},
        {R"({"ram_encode":[{"name":"n","name":"m","format":"H264",)" + item_tail + "]}", json_kind::duplicate_field},
        {R"({"ram_encode":[{"name":7,"format":"H264",)" + item_tail + "]}", json_kind::invalid_type},
        {R"({"ram_encode":[{"name":"n","format":0,)" + item_tail + "]}", json_kind::invalid_type},
        {R"({"ram_encode":{}})", json_kind::invalid_type},
        {R"([1,[["n","H264",1]]])", json_kind::invalid_length},
        {R"([1,[],[],4])", json_kind::invalid_length},
        {R"("text")", json_kind::invalid_type},
    };
    for (const auto& c : cases) {
        auto read = read_config(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error().kind, c.kind) << c.text << ": " << read.error().to_string();
    }
}

TEST(HwCodecRecord, DiagnosticRenderingNamesEveryField) {
    auto config = two_codecs();
    config.ram_decode.clear();
    config.ram_encode[0].mc_name = "vt";
    config.ram_encode.push_back(info("av1", HwVideoFormat::AV1, 4, HwDeviceKind::None));
    EXPECT_EQ(describe(config),
              "HwCodecConfig { signature: 18446744073709551615, ram_encode: ["
              "CodecInfo { name: \"h264_videotoolbox\", mc_name: Some(\"vt\"), format: H264, priority: 0, "
              "hwdevice: AV_HWDEVICE_TYPE_VIDEOTOOLBOX }, "
              "CodecInfo { name: \"av1\", mc_name: None, format: AV1, priority: 4, hwdevice: AV_HWDEVICE_TYPE_NONE }"
              "], ram_decode: [] }");
}

}  // namespace
}  // namespace scrap::common::hwcodec
