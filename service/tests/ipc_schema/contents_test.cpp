// Contents of the Data variants: records, tuples, plain values, ranges.

#include <gtest/gtest.h>

#include "test_util.h"

namespace kestrova::ipc {
namespace {

using json::ErrorKind;
using testing::expect_cases;
using testing::must_read;
using testing::reads;

std::string login_without(std::string_view skip, std::string_view extra = "") {
    const std::pair<const char*, const char*> members[] = {
        {"id", "1"}, {"is_file_transfer", "false"}, {"is_view_camera", "false"}, {"is_terminal", "false"},
        {"peer_id", "\"p\""}, {"name", "\"n\""}, {"avatar", "\"\""}, {"authorized", "true"},
        {"port_forward", "\"\""}, {"keyboard", "true"}, {"clipboard", "true"}, {"audio", "true"},
        {"file", "true"}, {"file_transfer_enabled", "true"}, {"restart", "true"}, {"recording", "false"},
        {"block_input", "false"}, {"privacy_mode", "false"}, {"from_switch", "false"},
    };
    std::string s = "{";
    for (const auto& [k, v] : members) {
        if (skip.find(std::string("|") + k + "|") != std::string_view::npos) continue;
        if (s.size() > 1) s += ",";
        s += "\"" + std::string(k) + "\":" + v;
    }
    s += extra;
    return s + "}";
}

std::string login_message(std::string_view content) { return R"({"t":"Login","c":)" + std::string(content) + "}"; }

TEST(Login, AllNineteenMembersRequired) {
    expect_cases({
        {login_message(login_without("")), reads},
        {login_message(login_without("", R"(,"version":[1,{"a":null}])")), reads},
        {login_message(login_without("|from_switch|")), ErrorKind::missing_field},
        {login_message(login_without("", R"(,"peer_id":"p")")), ErrorKind::duplicate_field},
        {login_message(login_without("|id|", R"(,"id":2147483647)")), reads},
        {login_message(login_without("|id|", R"(,"id":-2147483648)")), reads},
        {login_message(login_without("|id|", R"(,"id":2147483648)")), ErrorKind::invalid_value},
        {login_message(login_without("|id|", R"(,"id":1.5)")), ErrorKind::invalid_type},
        {login_message(login_without("|id|", R"(,"id":"5")")), ErrorKind::invalid_type},
        {login_message(login_without("|keyboard|", R"(,"keyboard":1)")), ErrorKind::invalid_type},
        {login_message(login_without("|keyboard|", R"(,"keyboard":"true")")), ErrorKind::invalid_type},
        {login_message(login_without("|peer_id|", R"(,"peer_id":null)")), ErrorKind::invalid_type},
        {login_message("[1,false,false,false,\"p\",\"n\",\"\",true,\"\",true,true,true,true,true,true,false,false,"
                       "false,false]"),
         ErrorKind::invalid_type},
    });
    auto missing = Data::deserialize(login_message(login_without("|from_switch|")));
    EXPECT_NE(missing.error().message.find("`from_switch`"), std::string::npos);
    auto first = Data::deserialize(login_message(login_without("|id|name|")));
    EXPECT_NE(first.error().message.find("`id`"), std::string::npos) << first.error().message;
}

TEST(Login, KeyOrderDoesNotMatter) {
    const auto a = must_read(login_message(login_without("")));
    const auto b = must_read(login_message(
        R"({"from_switch":false,"privacy_mode":false,"block_input":false,"recording":false,"restart":true,)"
        R"("file_transfer_enabled":true,"file":true,"audio":true,"clipboard":true,"keyboard":true,)"
        R"("port_forward":"","authorized":true,"avatar":"","name":"n","peer_id":"p","is_terminal":false,)"
        R"("is_view_camera":false,"is_file_transfer":false,"id":1})"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.get_if<data::Login>()->peer_id, "p");
}

TEST(StructVariants, ChatAndPermission) {
    expect_cases({
        {R"({"t":"ChatMessage","c":{"text":"hi","from":7}})", reads},
        {R"({"t":"ChatMessage","c":{"text":""}})", reads},
        {R"({"t":"ChatMessage","c":["hi"]})", ErrorKind::invalid_type},
        {R"({"t":"ChatMessage","c":{}})", ErrorKind::missing_field},
        {R"({"t":"ChatMessage","c":{"Text":"a"}})", ErrorKind::missing_field},
        {R"({"t":"ChatMessage","c":{"text":"a","text":"b"}})", ErrorKind::duplicate_field},
        {R"({"t":"ChatMessage","c":{"t\u0065xt":"a"}})", reads},
        {R"({"t":"SwitchPermission","c":{"enabled":true,"name":"file","x":0}})", reads},
        {R"({"t":"SwitchPermission","c":{"enabled":1,"name":"file"}})", ErrorKind::invalid_type},
        {R"({"t":"SwitchPermission","c":{"name":"file"}})", ErrorKind::missing_field},
        {R"({"t":"SwitchPermission","c":{"name":"file","enabled":"false"}})", ErrorKind::invalid_type},
    });
}

TEST(PlainContents, RangesAndKinds) {
    expect_cases({
        {R"({"t":"UserSid","c":4294967295})", reads},
        {R"({"t":"UserSid","c":4294967296})", ErrorKind::invalid_value},
        {R"({"t":"UserSid","c":-1})", ErrorKind::invalid_value},
        {R"({"t":"UserSid","c":1.0})", ErrorKind::invalid_type},
        {R"({"t":"NatType","c":-2147483648})", reads},
        {R"({"t":"NatType","c":2147483648})", ErrorKind::invalid_value},
        {R"({"t":"ClickTime","c":9223372036854775807})", reads},
        {R"({"t":"ClickTime","c":-9223372036854775808})", reads},
        {R"({"t":"ClickTime","c":9223372036854775808})", ErrorKind::invalid_value},
        {R"({"t":"ClickTime","c":1.0})", ErrorKind::invalid_type},
        {R"({"t":"ClickTime","c":-0})", ErrorKind::invalid_type},
        // Beyond the double range: out of range in both ways, before the kind.
        {R"({"t":"ClickTime","c":1e400})", ErrorKind::out_of_range},
        {R"({"c":1e400,"t":"ClickTime"})", ErrorKind::out_of_range},
        {R"({"t":"ClickTime","c":-1e400})", ErrorKind::out_of_range},
        {R"({"t":"UserSid","c":1e400})", ErrorKind::out_of_range},
        {R"({"t":"ControllingSessionCount","c":2e308})", ErrorKind::out_of_range},
        {R"({"t":"RawMessage","c":[1,1e400]})", ErrorKind::out_of_range},
        {R"(["NatType",1e400])", ErrorKind::out_of_range},
        {R"({"t":"ClickTime","c":1e308})", ErrorKind::invalid_type},
        {R"({"t":"ClickTime","c":1e-400})", ErrorKind::invalid_type},
        {R"({"t":"ClickTime","c":null})", ErrorKind::invalid_type},
        {R"({"t":"ControllingSessionCount","c":18446744073709551615})", reads},
        {R"({"t":"ControllingSessionCount","c":-1})", ErrorKind::invalid_value},
        {R"({"t":"ControllingSessionCount","c":18446744073709551616})", ErrorKind::invalid_type},
        {R"({"t":"VideoConnCount","c":null})", reads},
        {R"({"t":"ClipboardFileEnabled","c":true})", reads},
        {R"({"t":"ClipboardFileEnabled","c":"true"})", ErrorKind::invalid_type},
        {R"({"t":"VoiceCallResponse","c":0})", ErrorKind::invalid_type},
        {R"({"t":"Theme","c":null})", ErrorKind::invalid_type},
        {R"({"t":"Theme","c":"\u0007"})", reads},
        {R"({"t":"Theme","c":"\x01"})", ErrorKind::syntax},
        {R"({"t":"RawMessage","c":[0,255]})", reads},
        {R"({"t":"RawMessage","c":[256]})", ErrorKind::invalid_value},
        {R"({"t":"RawMessage","c":[-1]})", ErrorKind::invalid_value},
        {R"({"t":"RawMessage","c":"ab"})", ErrorKind::invalid_type},
        {R"({"t":"Options","c":{"a":"1","a":"2"}})", reads},
        {R"({"t":"Options","c":{"a":1}})", ErrorKind::invalid_type},
        {R"({"t":"Options","c":[]})", ErrorKind::invalid_type},
        {R"({"t":"HwCodecConfig","c":"{\"a\":1}"})", reads},
        {R"({"t":"HasNoActiveConns","c":1})", ErrorKind::invalid_type},
    });
    auto opts = must_read(R"({"t":"Options","c":{"a":"1","a":"2"}})");
    EXPECT_EQ(opts.get_if<data::Options>()->value->at("a"), "2");
}

TEST(TupleContents, ExactLengths) {
    expect_cases({
        {R"({"t":"Config","c":["id",null]})", reads},
        {R"({"t":"Config","c":["id","v"]})", reads},
        {R"({"t":"Config","c":["id"]})", ErrorKind::invalid_length},
        {R"({"t":"Config","c":["id",null,null]})", ErrorKind::invalid_length},
        {R"({"t":"Config","c":{"0":"id"}})", ErrorKind::invalid_type},
        {R"({"t":"OnlineStatus","c":null})", reads},
        {R"({"t":"OnlineStatus","c":[1,true]})", reads},
        {R"({"t":"OnlineStatus","c":[1]})", ErrorKind::invalid_length},
        {R"({"t":"ConfirmedKey","c":[[1],[]]})", reads},
        {R"({"t":"ConfirmedKey","c":[[1]]})", ErrorKind::invalid_length},
        {R"({"t":"SwitchSidesUuid","c":["a","b","Check",null]})", reads},
        {R"({"t":"SwitchSidesUuid","c":["a","b",{"Consume":null},true]})", reads},
        {R"({"t":"SwitchSidesUuid","c":["a","b","Check"]})", ErrorKind::invalid_length},
        {R"({"t":"SwitchSidesUuid","c":["a","b","Check",null,1]})", ErrorKind::invalid_length},
        {R"({"t":"SwitchSidesUuid","c":["a","b","Check","true"]})", ErrorKind::invalid_type},
        {R"({"t":"SwitchSidesUuid","c":["a","b","check",null]})", ErrorKind::unknown_variant},
        {R"({"t":"SwitchSidesUuid","c":{"0":"a"}})", ErrorKind::invalid_type},
        {R"({"t":"FileTransferLog","c":["a","b"]})", reads},
        {R"({"t":"InstallOption","c":null})", reads},
        {R"({"t":"InstallOption","c":["a",null]})", ErrorKind::invalid_type},
        {R"({"t":"SocksWs","c":[null,"Y"]})", reads},
        {R"({"t":"SocksWs","c":[null]})", ErrorKind::invalid_length},
        {R"({"t":"SocksWs","c":null})", reads},
        {R"({"t":"SocksWs"})", reads},
        {R"({"t":"Whiteboard","c":["x",{"t":"Clear"}]})", reads},
        {R"({"t":"Whiteboard","c":["x"]})", ErrorKind::invalid_length},
        {R"({"t":"PrivacyModeState","c":[1,{"t":"OffByPeer"},"k"]})", reads},
        {R"({"t":"PrivacyModeState","c":[1,["OffByPeer",null],"k"]})", reads},
        {R"({"t":"PrivacyModeState","c":[1,["OffByPeer"],"k"]})", ErrorKind::invalid_length},
        {R"({"t":"PrivacyModeState","c":[1,{"t":"OffByPeer"},"k",4]})", ErrorKind::invalid_length},
        {R"({"t":"PrivacyModeState","c":[1,{"t":"OffByPeer","c":{}},"k"]})", ErrorKind::invalid_type},
    });
    auto cfg = must_read(R"({"t":"Config","c":["id",null]})");
    EXPECT_EQ(std::get<0>(cfg.get_if<data::Config>()->value), "id");
    EXPECT_FALSE(std::get<1>(cfg.get_if<data::Config>()->value));
}

TEST(FileReports, FieldsAndRanges) {
    expect_cases({
        {R"({"t":"FileDigestFromCM","c":{"id":1,"file_num":0,"last_modified":18446744073709551615,"file_size":0,"is_resume":false,"conn_id":2}})",
         reads},
        {R"({"t":"FileDigestFromCM","c":{"id":1,"file_num":0,"last_modified":0,"file_size":-1,"is_resume":false,"conn_id":2}})",
         ErrorKind::invalid_value},
        {R"({"t":"FileBlockFromCM","c":{"id":1,"file_num":0,"compressed":false,"conn_id":2,"data":[1,2]}})", reads},
        {R"({"t":"ReadJobInitResult","c":{"x":1,"result":{"Ok":[1,2,3]},"conn_id":3,"include_hidden":true,"file_num":2,"id":1}})",
         reads},
        {R"({"t":"ReadJobInitResult","c":{"id":1,"id":1,"file_num":2,"include_hidden":true,"conn_id":3,"result":{"Err":"e"}}})",
         ErrorKind::duplicate_field},
        {R"({"t":"ReadJobInitResult","c":{"id":1,"file_num":2,"include_hidden":true}})", ErrorKind::missing_field},
        {R"({"t":"ReadJobInitResult","c":{"id":1,"file_num":2,"include_hidden":true,"conn_id":3,"result":{"Ok":"hi"}}})",
         ErrorKind::invalid_type},
        {R"({"t":"ReadJobInitResult","c":{"id":1,"file_num":2,"include_hidden":"true","conn_id":3,"result":{"Ok":[]}}})",
         ErrorKind::invalid_type},
        {R"({"t":"FileReadDone","c":[1,2,3]})", ErrorKind::invalid_type},
        {R"({"t":"FileReadError","c":{"id":1,"file_num":2,"err":null,"conn_id":3}})", ErrorKind::invalid_type},
        {R"({"t":"FileReadDone","c":{"id":2147483648,"file_num":2,"conn_id":3}})", ErrorKind::invalid_value},
        {R"({"t":"FileReadDone","c":{"id":-1,"file_num":2,"conn_id":3}})", reads},
        {R"({"t":"FileReadDone","c":{"id":1.0,"file_num":2,"conn_id":3}})", ErrorKind::invalid_type},
        {R"({"t":"AllFilesResult","c":{"id":1,"conn_id":2,"path":"/","result":{"Err":"no"}}})", reads},
    });
    auto missing = Data::deserialize(R"({"t":"ReadJobInitResult","c":{"id":1,"file_num":2,"include_hidden":true}})");
    EXPECT_NE(missing.error().message.find("`conn_id`"), std::string::npos);
    auto block = must_read(R"({"t":"FileBlockFromCM","c":{"id":1,"file_num":0,"compressed":false,"conn_id":2,"data":[1,2]}})");
    EXPECT_TRUE(block.get_if<data::FileBlockFromCM>()->block.empty());
}

TEST(Proxy, TolerantFieldsStrictShape) {
    expect_cases({
        {R"({"t":"Socks","c":{"proxy":"h:1080"}})", reads},
        {R"({"t":"Socks","c":["h:1080"]})", reads},
        {R"({"t":"Socks","c":[]})", reads},
        {R"({"t":"Socks","c":{"proxy":5,"username":[1,{}]}})", reads},
        {R"({"t":"Socks","c":{"proxy":"a","proxy":"b"}})", ErrorKind::duplicate_field},
        {R"({"t":"Socks","c":["a","b","c","d"]})", ErrorKind::invalid_length},
        {R"({"t":"Socks","c":"a"})", ErrorKind::invalid_type},
        {R"({"t":"Socks","c":5})", ErrorKind::invalid_type},
        {R"({"t":"Socks","c":null})", reads},
        {R"({"t":"Socks"})", reads},
    });
    auto a = must_read(R"({"t":"Socks","c":{"proxy":"h:1080"}})");
    auto b = must_read(R"({"t":"Socks","c":["h:1080"]})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.get_if<data::Socks>()->value->username, "");
    auto lenient = must_read(R"({"t":"Socks","c":{"proxy":5,"username":[1,{}],"password":"pw"}})");
    EXPECT_EQ(*lenient.get_if<data::Socks>()->value, (Socks5Server{"", "", "pw"}));
}

}  // namespace
}  // namespace kestrova::ipc
