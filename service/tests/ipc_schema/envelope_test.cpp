// The message envelope: key order, the array form, the tag forms, absent
// content, unknown keys, nesting and trailing text.

#include <gtest/gtest.h>

#include "test_util.h"

namespace kestrova::ipc {
namespace {

using json::ErrorKind;
using testing::Case;
using testing::expect_cases;
using testing::must_read;
using testing::reads;

std::string arrays(int n) { return std::string(n, '[') + std::string(n, ']'); }

TEST(Envelope, ObjectForm) {
    expect_cases({
        {R"({"t":"Close"})", reads},
        {R"({"t":"Close","c":null})", reads},
        {R"({"c":null,"t":"Close"})", reads},
        {R"({"t":"Close","c":{}})", ErrorKind::invalid_type},
        {R"({"t":"Close","c":0})", ErrorKind::invalid_type},
        {R"({"t":"ChatMessage"})", ErrorKind::missing_field},
        {R"({"t":"SystemInfo"})", reads},
        {R"({"t":"Config"})", ErrorKind::missing_field},
        {R"({"t":"Theme"})", ErrorKind::missing_field},
        {R"({})", ErrorKind::missing_field},
        {R"({"x":1,"y":[2]})", ErrorKind::missing_field},
        {R"({"c":null})", ErrorKind::missing_field},
        {R"({"t":"Close","t":"Close"})", ErrorKind::duplicate_field},
        {R"({"c":null,"c":null,"t":"Close"})", ErrorKind::duplicate_field},
        {R"({"t":"Theme","c":"a","c":"b"})", ErrorKind::duplicate_field},
        {R"({"c":"a","t":"Theme","t":"Theme"})", ErrorKind::duplicate_field},
        {R"({"t":"Theme","c":"a","t":"Theme"})", ErrorKind::duplicate_field},
        {R"({"t":"Close","x":[1,{"y":2}]})", reads},
        {R"({"x":[1,{"y":2}],"t":"Close","z":-1.5e3})", reads},
        {R"({"T":"Close"})", ErrorKind::missing_field},
        {R"({"t":"close"})", ErrorKind::unknown_variant},
        {R"({"t":"Cl\u006fse"})", reads},
        {R"({"\u0074":"Close"})", reads},
        {R"({"t":"Close",})", ErrorKind::syntax},
        {R"({"t":5})", ErrorKind::invalid_type},
        {R"({"t":null})", ErrorKind::invalid_type},
    });
}

TEST(Envelope, TagAsOneKeyObject) {
    expect_cases({
        {R"({"t":{"Close":null}})", reads},
        {R"({"t":{"Theme":null},"c":"dark"})", reads},
        {R"({"t":{"Close":true}})", ErrorKind::invalid_type},
        {R"({"t":{"Close":{}}})", ErrorKind::invalid_type},
        {R"({"t":{"Close":null,"Test":null}})", ErrorKind::invalid_value},
        {R"({"t":{}})", ErrorKind::invalid_value},
        {R"({"t":{"close":null}})", ErrorKind::unknown_variant},
    });
}

TEST(Envelope, ArrayForm) {
    expect_cases({
        {R"(["ChatMessage",{"text":"hi"}])", reads},
        {R"(["Close",null])", reads},
        {R"(["Close"])", ErrorKind::invalid_length},
        {R"([])", ErrorKind::invalid_length},
        {R"(["Close",null,null])", ErrorKind::invalid_length},
        {R"(["Close",null,])", ErrorKind::syntax},
        {R"([{"Close":null},null])", ErrorKind::invalid_type},
        {R"([7,null])", ErrorKind::invalid_type},
        {R"(["SystemInfo"])", ErrorKind::invalid_length},
    });
}

TEST(Envelope, WholeText) {
    expect_cases({
        {"  {\"t\":\"Close\"} \r\n\t", reads},
        {R"({"t":"Close"}{"t":"Close"})", ErrorKind::trailing_characters},
        {R"({"t":"Close"} x)", ErrorKind::trailing_characters},
        {"", ErrorKind::eof},
        {"   ", ErrorKind::eof},
        {R"("Close")", ErrorKind::invalid_type},
        {"5", ErrorKind::invalid_type},
        {"null", ErrorKind::invalid_type},
        {R"({"t":"Close")", ErrorKind::eof},
        {R"({"t":"Theme","c":"da)", ErrorKind::eof},
    });
}

TEST(Envelope, NestingBudget) {
    const std::string content_first_125 = R"({"c":{"text":"a","x":)" + arrays(125) + R"(},"t":"ChatMessage"})";
    const std::string content_first_126 = R"({"c":{"text":"a","x":)" + arrays(126) + R"(},"t":"ChatMessage"})";
    const std::string tag_first_126 = R"({"t":"ChatMessage","c":{"text":"a","x":)" + arrays(126) + "}}";
    const std::string envelope_deep = R"({"x":)" + arrays(5000) + R"(,"t":"Close"})";
    expect_cases({
        {content_first_125, reads},
        {content_first_126, ErrorKind::too_deep},
        {tag_first_126, reads},
        {envelope_deep, reads},
    });
    // Nesting that the content itself opens counts: 127 open at once is the most.
    std::string deep_options = R"({"t":"TrustedDeviceManagement","c":{"Remove":)";
    EXPECT_FALSE(Data::deserialize(deep_options + arrays(200) + "}}"));
}

TEST(Envelope, UnknownKeyValuesInContentAreOnlyCheckedForSyntaxWhenReadFromText) {
    expect_cases({
        {R"({"t":"ChatMessage","c":{"text":"a","x":"\ud800"}})", reads},
        {R"({"t":"ChatMessage","c":{"text":"a","x":1e400}})", reads},
        {R"({"c":{"text":"a","x":"\ud800"},"t":"ChatMessage"})", ErrorKind::syntax},
        {R"({"c":{"text":"a","x":1e400},"t":"ChatMessage"})", ErrorKind::out_of_range},
        {R"({"t":"ChatMessage","c":{"text":"a","x":[1,]}})", ErrorKind::syntax},
        // Under an unknown key of the envelope both ways skip.
        {R"({"x":"\ud800","c":null,"t":"Close"})", reads},
    });
}

TEST(Envelope, ReadErrorsSayWhatAndWhere) {
    auto d = Data::deserialize("{\"t\":\"Theme\",\n\"c\":5}");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, ErrorKind::invalid_type);
    EXPECT_EQ(d.error().line, 2u);
    EXPECT_NE(d.error().message.find("expected a string"), std::string::npos) << d.error().message;
}

TEST(Envelope, ReadsTheVariantAndItsContent) {
    auto d = must_read(R"({"c":"dark","t":"Theme"})");
    ASSERT_NE(d.get_if<data::Theme>(), nullptr);
    EXPECT_EQ(d.get_if<data::Theme>()->value, "dark");
    auto s = must_read(R"({"t":"SystemInfo"})");
    EXPECT_EQ(*s.get_if<data::SystemInfo>(), data::SystemInfo{});
    auto h = must_read(R"({"t":"HasNoActiveConns"})");
    EXPECT_EQ(h, must_read(R"({"t":"HasNoActiveConns","c":null})"));
}

}  // namespace
}  // namespace kestrova::ipc
