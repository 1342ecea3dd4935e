// The text path ("t" before "c": content read straight from the text) and the
// held path ("c" first: content held as a tree, then read) give the same
// result for every variant, and fail on the same contents.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "samples.h"
#include "test_util.h"

namespace kestrova::ipc {
namespace {

using json::ErrorKind;
using nlohmann::ordered_json;

// Moves "c" before "t" in every object that holds both; `top` and `nested`
// choose which objects.
ordered_json reorder(const ordered_json& j, bool top, bool nested, bool is_top = true) {
    if (j.is_array()) {
        ordered_json out = ordered_json::array();
        for (const auto& e : j) out.push_back(reorder(e, top, nested, false));
        return out;
    }
    if (!j.is_object()) return j;
    ordered_json out = ordered_json::object();
    const bool swap = j.contains("t") && j.contains("c") && (is_top ? top : nested);
    if (swap) out["c"] = reorder(j["c"], top, nested, false);
    for (const auto& [k, v] : j.items()) {
        if (swap && k == "c") continue;
        out[k] = reorder(v, top, nested, false);
    }
    return out;
}

std::string reordered(const std::string& text, bool top, bool nested) {
    return reorder(ordered_json::parse(text), top, nested).dump();
}

TEST(TextAndHeldPaths, SameValueForEveryVariant) {
    for (const auto& sample : testing::all_variant_samples()) {
        const std::string text = sample.serialize();
        for (auto [top, nested] : {std::pair{true, false}, {false, true}, {true, true}}) {
            const std::string other = reordered(text, top, nested);
            auto d = Data::deserialize(other);
            ASSERT_TRUE(d) << other << ": " << d.error().to_string();
            EXPECT_EQ(*d, sample) << other;
        }
        // The array form of the envelope reads the same.
        auto j = ordered_json::parse(text);
        ordered_json arr = ordered_json::array({j["t"], j.contains("c") ? j["c"] : ordered_json(nullptr)});
        auto a = Data::deserialize(arr.dump());
        ASSERT_TRUE(a) << arr.dump() << ": " << a.error().to_string();
        EXPECT_EQ(*a, sample);
    }
}

struct Content {
    const char* variant;
    const char* content;
};

// Contents that break a rule, at least one per kind of content.
const Content kBadContents[] = {
    {"Login", R"({"id":1})"},
    {"Login", R"([1])"},
    {"ChatMessage", R"({"text":"a","text":"a"})"},
    {"ChatMessage", R"({"text":5})"},
    {"SwitchPermission", R"({"name":"n"})"},
    {"SystemInfo", "5"},
    {"ClickTime", "1.5"},
    {"ClickTime", "9223372036854775808"},
    {"Close", "{}"},
    {"UserSid", "-1"},
    {"OnlineStatus", "[1]"},
    {"Config", R"(["id"])"},
    {"Options", R"({"a":1})"},
    {"NatType", "2147483648"},
    {"ConfirmedKey", "[[256],[]]"},
    {"RawMessage", R"("ab")"},
    {"Socks", R"({"proxy":"a","proxy":"b"})"},
    {"Socks", R"(["a","b","c","d"])"},
    {"Socks", "true"},
    {"FS", R"({"t":"ReadDir"})"},
    {"FS", R"({"c":{"dir":"/"},"t":"ReadDir"})"},
    {"FS", R"(["ReadDir"])"},
    {"SyncConfig", "[{}]"},
    {"SyncConfig", R"([{},{"socks":1}])"},
    {"SyncConfig", R"([{},{"trusted_devices_v2":[null]}])"},
    {"ClipboardFileEnabled", "1"},
    {"PrivacyModeState", R"([1,{"t":"OffByPeer","c":1},""])"},
    {"Keyboard", R"({"t":"KeyDown","c":{"Layout":"ab"}})"},
    {"Keyboard", R"({"c":"Layout","t":"KeyDown"})"},
    {"KeyboardResponse", R"({"c":1,"t":"GetKeyState"})"},
    {"Mouse", R"({"c":[1],"t":"MoveTo"})"},
    {"Mouse", R"({"t":"Down","c":{"Left":null,"Right":null}})"},
    {"Control", R"({"c":[0,1,2,3],"t":"Resolution"})"},
    {"DataPortableService", R"({"c":-1,"t":"ConnCount"})"},
    {"SwitchSidesUuid", R"(["a","b","check",null])"},
    {"FileTransferLog", R"(["a"])"},
    {"ReadJobInitResult", R"({"id":1,"file_num":2,"include_hidden":true,"conn_id":3,"result":{"Ok":"x"}})"},
    {"FileDigestFromCM", R"({"id":1,"file_num":0,"last_modified":0,"file_size":-1,"is_resume":false,"conn_id":2})"},
    {"VideoConnCount", "-1"},
    {"TrustedDeviceManagement", R"({"List":null,"Clear":null})"},
    {"TrustedDeviceManagement", R"({"Remove":[[0]]})"},
    {"TrustedDeviceResponse", R"({"Ok":"Devices"})"},
    {"TrustedDeviceResponse", "null"},
    {"ControllingSessionCount", "-1"},
    {"SocksWs", "[null]"},
    {"Whiteboard", R"(["x",{"c":{"x":1},"t":"Cursor"}])"},
    {"Whiteboard", R"(["x",{"t":"Cursor","c":[1,2,3,4]}])"},
    {"ControlPermissionsRemoteModify", R"("yes")"},
};

TEST(TextAndHeldPaths, SameFailures) {
    for (const auto& c : kBadContents) {
        const std::string t_first = R"({"t":")" + std::string(c.variant) + R"(","c":)" + c.content + "}";
        const std::string c_first = R"({"c":)" + std::string(c.content) + R"(,"t":")" + c.variant + R"("})";
        auto a = Data::deserialize(t_first);
        auto b = Data::deserialize(c_first);
        ASSERT_FALSE(a) << t_first;
        ASSERT_FALSE(b) << c_first;
        EXPECT_EQ(a.error().kind, b.error().kind)
            << t_first << ": " << a.error().message << " / " << b.error().message;
    }
}

TEST(TextAndHeldPaths, ProxyFieldsOfTheWrongKindReadEmptyBothWays) {
    for (const char* content : {R"({"proxy":[1,[2]],"username":{"a":{}},"password":"p"})",
                                R"([{"x":1},[],"p"])"}) {
        auto a = Data::deserialize(R"({"t":"Socks","c":)" + std::string(content) + "}");
        auto b = Data::deserialize(R"({"c":)" + std::string(content) + R"(,"t":"Socks"})");
        ASSERT_TRUE(a && b) << content;
        EXPECT_EQ(*a, *b);
        EXPECT_EQ(*a->get_if<data::Socks>()->value, (Socks5Server{"", "", "p"}));
    }
    // The same in the configuration pair.
    const char* pair = R"([{"id":[1],"salt":{}},{"socks":{"proxy":{}},"rendezvous_server":[[]]}])";
    auto a = Data::deserialize(R"({"t":"SyncConfig","c":)" + std::string(pair) + "}");
    auto b = Data::deserialize(R"({"c":)" + std::string(pair) + R"(,"t":"SyncConfig"})");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
}

TEST(TextAndHeldPaths, WhereTheyDifferByDesign) {
    // A held nested union may give an empty object as a unit value and its
    // position in place of its name; the text takes only null and names.
    struct Case {
        const char* content;
    } cases[] = {{R"({"t":{"Refresh":{}}})"}, {R"([7,null])"}, {R"({"t":"Down","c":{"Left":{}}})"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(Data::deserialize(R"({"t":"Mouse","c":)" + std::string(c.content) + "}")) << c.content;
        EXPECT_TRUE(Data::deserialize(R"({"c":)" + std::string(c.content) + R"(,"t":"Mouse"})")) << c.content;
    }
}

TEST(TextAndHeldPaths, FromContentReadsAHeldValue) {
    auto v = json::parse(R"({"text":"hi"})");
    ASSERT_TRUE(v);
    auto d = Data::from_content(1, std::move(*v));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, Data(data::ChatMessage{"hi"}));
    json::Value boolean;
    boolean.kind = json::Kind::boolean;
    auto bad = Data::from_content(7, boolean);
    EXPECT_FALSE(bad);
    EXPECT_FALSE(Data::from_content(61, json::Value{}));
}

TEST(EnvelopeParts, TagAndContentReadersForACallerThatWalksTheEnvelope) {
    // A caller that reads the envelope itself: the tag, then the content
    // straight from the text.
    auto d = json::read(R"({"t":{"Theme":null},"c":"dark"})", [](json::Reader& r) {
        r.begin_object();
        std::string_view key;
        EXPECT_TRUE(r.next_key(key));
        const std::size_t position = Data::read_tag(r);
        EXPECT_TRUE(r.next_key(key));
        Data message = Data::deserialize_content(position, r);
        EXPECT_FALSE(r.next_key(key));
        return message;
    });
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(*d, Data(data::Theme{"dark"}));
    auto bad = json::read(R"(7)", [](json::Reader& r) { return Data::deserialize_content(27, r); });
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ErrorKind::invalid_type);
}

}  // namespace
}  // namespace kestrova::ipc
