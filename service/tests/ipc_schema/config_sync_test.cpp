// The configuration pair of a sync: skip rules when written, tolerant and
// strict fields when read, and the JSON form of the raw TOML value.

#include <gtest/gtest.h>

#include "samples.h"
#include "test_util.h"

namespace kestrova::ipc {
namespace {

using json::ErrorKind;
using testing::expect_cases;
using testing::must_read;
using testing::reads;
using namespace zun_common::config;

std::string sync(std::string_view config, std::string_view config2) {
    return R"({"t":"SyncConfig","c":[)" + std::string(config) + "," + std::string(config2) + "]}";
}

ConfigPair pair_of(const Data& d) {
    const auto* s = d.get_if<data::SyncConfig>();
    EXPECT_TRUE(s && s->value);
    return s && s->value ? **s->value : ConfigPair{};
}

TEST(ConfigSync, NoRecords) {
    EXPECT_FALSE(must_read(R"({"t":"SyncConfig","c":null})").get_if<data::SyncConfig>()->value);
    EXPECT_FALSE(must_read(R"({"t":"SyncConfig"})").get_if<data::SyncConfig>()->value);
    EXPECT_EQ(Data(data::SyncConfig{}).serialize(), R"({"t":"SyncConfig","c":null})");
}

TEST(ConfigSync, SkipRulesWhenWritten) {
    ConfigPair p;
    p.config.enc_id = "e";
    const std::string text = Data(data::SyncConfig{Box<ConfigPair>(p)}).serialize();
    EXPECT_EQ(text,
              R"({"t":"SyncConfig","c":[{"enc_id":"e","password":"","salt":"","key_pair":[[],[]],)"
              R"("key_confirmed":false,"keys_confirmed":{}},{"rendezvous_server":"","nat_type":0,"serial":0,)"
              R"("unlock_pin":"","socks":null,"options":{}}]})");
}

TEST(ConfigSync, FullPairRoundTrips) {
    const ConfigPair p = testing::full_config_pair();
    const std::string text = Data(data::SyncConfig{Box<ConfigPair>(p)}).serialize();
    EXPECT_EQ(pair_of(must_read(text)), p);
    // The table members come in three passes: plain values, arrays of tables, tables.
    EXPECT_NE(text.find(R"("trusted_devices_v2":{"a":1,"d":{"$__toml_private_datetime":"1979-05-27T07:32:00Z"},)"
                        R"("e":[true,"s",-0.0],"c":[{"x":2.5}],"b":{}})"),
              std::string::npos)
        << text;
}

TEST(ConfigSync, PairShape) {
    expect_cases({
        {sync("{}", "{}"), reads},
        {R"({"t":"SyncConfig","c":[]})", ErrorKind::invalid_length},
        {R"({"t":"SyncConfig","c":[{}]})", ErrorKind::invalid_length},
        {R"({"t":"SyncConfig","c":[{},{},{}]})", ErrorKind::invalid_length},
        {R"({"t":"SyncConfig","c":{}})", ErrorKind::invalid_type},
        {sync("null", "{}"), ErrorKind::invalid_type},
        {sync("5", "{}"), ErrorKind::invalid_type},
        {sync(R"(["id"])", "{}"), reads},
        {sync(R"(["id","e","p","s",[[],[]],false,{},8])", "{}"), ErrorKind::invalid_length},
        {sync(R"({"salt":"a","salt":"b"})", "{}"), ErrorKind::duplicate_field},
        {sync(R"({"other":{"x":[1,{}]}})", "{}"), reads},
    });
    EXPECT_EQ(pair_of(must_read(sync("{}", "{}"))), ConfigPair{});
    EXPECT_EQ(pair_of(must_read(sync(R"(["id"])", "{}"))).config.id, "id");
}

TEST(ConfigSync, TolerantFieldsTakeTheirDefaults) {
    struct Case {
        std::string config;
        std::string config2;
    } cases[] = {
        {R"({"id":5})", "{}"},
        {R"({"id":null})", "{}"},
        {R"({"id":[1,{"a":[]}]})", "{}"},
        {R"({"key_confirmed":"true"})", "{}"},
        {R"({"key_pair":[[1,2]]})", "{}"},
        {R"({"key_pair":[[1,256],[]]})", "{}"},
        {R"({"key_pair":[[],[],[]]})", "{}"},
        {R"({"key_pair":"ab"})", "{}"},
        {R"({"keys_confirmed":{"a":true,"b":1}})", "{}"},
        {"{}", R"({"nat_type":2147483648})"},
        {"{}", R"({"nat_type":1.5})"},
        {"{}", R"({"nat_type":"1"})"},
        {"{}", R"({"serial":-2147483649})"},
        {"{}", R"({"options":{"a":"1","b":2}})"},
        {"{}", R"({"options":[]})"},
        {"{}", R"({"unlock_pin":{}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pair_of(must_read(sync(c.config, c.config2))), ConfigPair{}) << c.config << c.config2;
    }
    auto kc = pair_of(must_read(sync(R"({"keys_confirmed":{"a":true,"a":false}})", R"({"options":{"k":"1","k":"2"}})")));
    EXPECT_EQ(kc.config.keys_confirmed, (std::map<std::string, bool>{{"a", false}}));
    EXPECT_EQ(kc.config2.options.at("k"), "2");
    auto nat = pair_of(must_read(sync("{}", R"({"nat_type":-2147483648,"serial":7})")));
    EXPECT_EQ(nat.config2.nat_type, -2147483647 - 1);
    EXPECT_EQ(nat.config2.serial, 7);
}

TEST(ConfigSync, StrictFields) {
    expect_cases({
        {sync("{}", R"({"socks":5})"), ErrorKind::invalid_type},
        {sync("{}", R"({"socks":null})"), reads},
        {sync("{}", R"({"socks":{"proxy":"p","proxy":"q"}})"), ErrorKind::duplicate_field},
        {sync("{}", R"({"trusted_devices_v2":null})"), reads},
        {sync("{}", R"({"trusted_devices_v2":"sealed"})"), reads},
        {sync("{}", R"({"trusted_devices_v2":9223372036854775807})"), reads},
        {sync("{}", R"({"trusted_devices_v2":9223372036854775808})"), ErrorKind::invalid_value},
        {sync("{}", R"({"trusted_devices_v2":18446744073709551616})"), reads},
        {sync("{}", R"({"trusted_devices_v2":[1,null]})"), ErrorKind::invalid_type},
        {sync("{}", R"({"trusted_devices_v2":{"a":1,"a":2}})"), ErrorKind::duplicate_field},
        {sync("{}", R"({"trusted_devices_v2":{"$__toml_private_datetime":"1979-05-27T07:32:00Z"}})"), reads},
        {sync("{}", R"({"trusted_devices_v2":{"$__toml_private_datetime":"1979-05-27T07:32:00Z","b":1}})"),
         ErrorKind::invalid_value},
        {sync("{}", R"({"trusted_devices_v2":{"$__toml_private_datetime":"yesterday"}})"), ErrorKind::invalid_value},
        {sync("{}", R"({"trusted_devices_v2":{"$__toml_private_datetime":5}})"), ErrorKind::invalid_type},
        {sync("{}", R"({"trusted_devices_v2":1e400})"), ErrorKind::out_of_range},
        // A tolerant field converts what it reads: beyond the double range is
        // out of range there too, as it is when the content is held.
        {sync("{}", R"({"nat_type":1e400})"), ErrorKind::out_of_range},
        {sync(R"({"key_pair":[[1e400],[]]})", "{}"), ErrorKind::out_of_range},
    });
    auto v2 = [](std::string_view value) {
        return pair_of(must_read(sync("{}", R"({"trusted_devices_v2":)" + std::string(value) + "}")))
            .config2.trusted_devices_v2;
    };
    EXPECT_EQ(v2("\"sealed\""), TomlValue(std::string("sealed")));
    EXPECT_EQ(v2("9223372036854775807"), TomlValue(std::int64_t{9223372036854775807}));
    EXPECT_EQ(v2("18446744073709551616"), TomlValue(18446744073709551616.0));
    EXPECT_EQ(v2("-0"), TomlValue(-0.0));
    EXPECT_EQ(v2("{}"), TomlValue(TomlTable{}));
    EXPECT_EQ(v2(R"({"x":{"$__toml_private_datetime":"1979-05-27"}})"),
              TomlValue(TomlTable{{"x", TomlValue(TomlDatetime{"1979-05-27"})}}));
    EXPECT_FALSE(v2("null"));
}

// The datetime member name is reserved: a table that holds it anywhere but as
// a datetime's only member would be written with it first and read back as a
// datetime that goes on, so no reader would take the daemon's answer.
TEST(ConfigSync, TheDatetimeNameIsReservedInTablesAtAnyDepth) {
    const std::string dt = R"("$__toml_private_datetime":"1979-05-27T07:32:00Z")";
    std::vector<testing::Case> cases;
    for (const std::string& value : {
             "{\"a\":1," + dt + "}",
             "{\"x\":{\"b\":true," + dt + "}}",
             "[{\"c\":2.5," + dt + "}]",
             "{\"y\":[1,{\"z\":\"s\"," + dt + "}]}",
         }) {
        const std::string config2 = R"({"trusted_devices_v2":)" + value + "}";
        cases.push_back({sync("{}", config2), ErrorKind::invalid_value});
        // The same when "c" comes before "t" and the content is read from the held tree.
        cases.push_back({R"({"c":[{},)" + config2 + R"(],"t":"SyncConfig"})", ErrorKind::invalid_value});
    }
    // A datetime where the name stands alone still reads, as does a table beside it.
    cases.push_back({sync("{}", R"({"trusted_devices_v2":{"a":{)" + dt + R"(},"b":1}})"), testing::reads});
    expect_cases(cases);
    auto d = Data::deserialize(sync("{}", R"({"trusted_devices_v2":{"a":1,)" + dt + "}}"));
    ASSERT_FALSE(d);
    EXPECT_NE(d.error().to_string().find("reserved for a datetime"), std::string::npos) << d.error().to_string();
}

TEST(ConfigSync, TableMembersAreWrittenInThreePasses) {
    auto p = pair_of(must_read(sync("{}", R"({"trusted_devices_v2":{"b":{},"a":1,"c":[{}]}})")));
    const std::string text = serialize_config_pair(p);
    EXPECT_NE(text.find(R"("trusted_devices_v2":{"a":1,"c":[{}],"b":{}})"), std::string::npos) << text;
}

TEST(ConfigSync, TomlFloatsWrittenWithAFractionOrExponent) {
    ConfigPair p;
    for (auto [value, text] : {std::pair{1.0, "1.0"}, {0.0, "0.0"}, {1e300, "1e300"}, {0.5, "0.5"}}) {
        p.config2.trusted_devices_v2 = TomlValue(value);
        EXPECT_NE(serialize_config_pair(p).find(std::string(R"("trusted_devices_v2":)") + text + ","),
                  std::string::npos)
            << text;
    }
    p.config2.trusted_devices_v2 = TomlValue(std::numeric_limits<double>::infinity());
    EXPECT_NE(serialize_config_pair(p).find(R"("trusted_devices_v2":null)"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::ipc
