// The nested control unions, keys and mouse buttons, the trusted-device request
// and reply, and the result form, each inside its Data variant.

#include <gtest/gtest.h>

#include "test_util.h"

namespace kestrova::ipc {
namespace {

using json::ErrorKind;
using testing::Case;
using testing::expect_cases;
using testing::must_read;
using testing::reads;

std::string in(std::string_view variant, std::string_view content) {
    return R"({"t":")" + std::string(variant) + R"(","c":)" + std::string(content) + "}";
}

std::vector<Case> within(std::string_view variant, std::vector<std::pair<std::string, std::optional<ErrorKind>>> cs) {
    std::vector<Case> out;
    for (auto& [content, error] : cs) out.push_back({in(variant, content), error});
    return out;
}

TEST(Mouse, Forms) {
    expect_cases(within("Mouse", {
        {R"({"t":"MoveTo","c":[10,-5]})", reads},
        {R"({"c":[10,-5],"t":"MoveTo"})", reads},
        {R"({"t":"MoveTo","c":[10,-5],"x":[{}]})", reads},
        {R"({"t":"MoveTo","t":"MoveTo","c":[10,-5]})", ErrorKind::duplicate_field},
        {R"({"t":"MoveTo","c":[10]})", ErrorKind::invalid_length},
        {R"({"t":"MoveTo","c":[1,2,3]})", ErrorKind::invalid_length},
        {R"({"t":"MoveTo","c":{"x":1,"y":2}})", ErrorKind::invalid_type},
        {R"({"t":"MoveTo","c":[1.5,2]})", ErrorKind::invalid_type},
        {R"({"t":"MoveTo"})", ErrorKind::missing_field},
        {R"({"t":"Down","c":"Left"})", reads},
        {R"({"t":"Down","c":{"Left":null}})", reads},
        {R"({"t":"Down","c":"left"})", ErrorKind::unknown_variant},
        {R"({"t":"Down","c":{"Left":1}})", ErrorKind::invalid_type},
        {R"({"t":"Down","c":{"Left":{}}})", ErrorKind::invalid_type},
        {R"({"t":"Down","c":{"Left":null,"Right":null}})", ErrorKind::invalid_value},
        {R"({"t":"Down","c":{}})", ErrorKind::invalid_value},
        {R"({"t":"Down","c":3})", ErrorKind::invalid_type},
        {R"({"t":"Click","c":"ScrollDown"})", reads},
        {R"({"t":"Refresh"})", reads},
        {R"({"t":"Refresh","c":null})", reads},
        {R"({"t":{"Refresh":null}})", reads},
        {R"(["Refresh",null])", reads},
        {R"({"t":"Refresh","c":0})", ErrorKind::invalid_type},
        {R"(["Refresh"])", ErrorKind::invalid_length},
        {R"([{"Refresh":null},null])", ErrorKind::invalid_type},
        {R"([7,null])", ErrorKind::invalid_type},
        {R"({"t":"ScrollY","c":-3})", reads},
        {R"({"t":"ScrollY"})", ErrorKind::missing_field},
        {R"({"t":"ScrollX","c":2147483647})", reads},
        {R"({"t":"ScrollX","c":2147483648})", ErrorKind::invalid_value},
        {R"({"t":"ScrollX","c":-2147483649})", ErrorKind::invalid_value},
        {R"({"t":"ScrollX","c":1.5})", ErrorKind::invalid_type},
        {R"("Refresh")", ErrorKind::invalid_type},
        {R"({"t":"Wheel","c":1})", ErrorKind::unknown_variant},
    }));
    EXPECT_EQ(must_read(in("Mouse", R"({"t":"Down","c":"Left"})")),
              must_read(in("Mouse", R"({"t":"Down","c":{"Left":null}})")));
    EXPECT_EQ(must_read(in("Mouse", R"({"t":"Refresh"})")), must_read(in("Mouse", R"(["Refresh",null])")));
}

TEST(Control, ResolutionIsAnObjectOnly) {
    expect_cases(within("Control", {
        {R"({"t":"Resolution","c":{"maxy":1080,"extra":[1],"miny":0,"maxx":1920,"minx":0}})", reads},
        {R"({"t":"Resolution","c":[0,1920,0,1080]})", ErrorKind::invalid_type},
        {R"({"t":"Resolution","c":{"minx":0,"maxx":1920,"miny":0}})", ErrorKind::missing_field},
        {R"({"t":"Resolution","c":{"minx":0,"minx":0,"maxx":1920,"miny":0,"maxy":1}})", ErrorKind::duplicate_field},
        {R"({"t":"Resolution"})", ErrorKind::missing_field},
    }));
    auto d = Data::deserialize(in("Control", R"({"t":"Resolution","c":{"minx":0,"maxx":1920,"miny":0}})"));
    EXPECT_NE(d.error().message.find("`maxy`"), std::string::npos);
}

TEST(PortableService, Forms) {
    expect_cases(within("DataPortableService", {
        {R"({"t":"ConnCount"})", reads},
        {R"({"t":"ConnCount","c":null})", reads},
        {R"({"t":"ConnCount","c":3})", reads},
        {R"({"t":"ConnCount","c":-1})", ErrorKind::invalid_value},
        {R"({"t":"AuthResult","c":"true"})", ErrorKind::invalid_type},
        {R"({"t":"AuthResult","c":true})", reads},
        {R"({"t":"Key","c":[256]})", ErrorKind::invalid_value},
        {R"({"t":"Key","c":[]})", reads},
        {R"({"t":"Mouse","c":[[1,2],7,"u",4294967295,true,false]})", reads},
        {R"({"t":"Mouse","c":[[1,2],7,"u",4294967295,true]})", ErrorKind::invalid_length},
        {R"({"t":"Mouse","c":["ab",7,"u",4294967295,true,false]})", ErrorKind::invalid_type},
        {R"({"t":"AuthToken"})", ErrorKind::missing_field},
        {R"({"t":"Ping"})", reads},
        {R"({"t":"Pong"})", reads},
        {R"({"t":"RequestStart"})", reads},
        {R"({"t":"WillClose"})", reads},
        {R"({"t":"CmShowElevation"})", ErrorKind::missing_field},
    }));
    auto none = must_read(in("DataPortableService", R"({"t":"ConnCount"})"));
    EXPECT_EQ(none, must_read(in("DataPortableService", R"({"t":"ConnCount","c":null})")));
}

TEST(Whiteboard, CursorAsObjectOrArray) {
    expect_cases(within("Whiteboard", {
        {R"(["b",{"t":"Cursor","c":[1.5,2,4278190080,1,"hi"]}])", reads},
        {R"(["b",{"t":"Cursor","c":{"text":"hi","btns":1,"argb":4278190080,"y":2,"x":1.5}}])", reads},
        {R"(["b",{"t":"Cursor","c":{"text":"hi","btns":1,"argb":4294967296,"y":2,"x":1.5}}])", ErrorKind::invalid_value},
        {R"(["b",{"t":"Cursor","c":{"text":"hi","btns":1,"argb":-1,"y":2,"x":1.5}}])", ErrorKind::invalid_value},
        {R"(["b",{"t":"Cursor","c":{"text":"hi","btns":1,"argb":1,"y":2,"x":null}}])", ErrorKind::invalid_type},
        {R"(["b",{"t":"Cursor","c":{"btns":1,"argb":1,"y":2,"x":1}}])", ErrorKind::missing_field},
        {R"(["b",{"t":"Cursor","c":[1.5,2,4278190080,1]}])", ErrorKind::invalid_length},
        {R"(["b",{"t":"Cursor","c":[1,2,3,4,"t",5]}])", ErrorKind::invalid_length},
        {R"(["b",{"t":"Cursor","c":"x"}])", ErrorKind::invalid_type},
        {R"(["b",{"t":"Cursor"}])", ErrorKind::missing_field},
        {R"(["b",{"t":"Exit"}])", reads},
        {R"(["b",{"t":"Exit","c":null}])", reads},
        {R"(["b",{"t":"Clear"}])", reads},
        {R"(["b",{"t":"Cursor","c":[1e39,-1e39,0,0,""]}])", reads},
        {R"(["b",{"t":"Cursor","c":[1e400,0,0,0,""]}])", ErrorKind::out_of_range},
    }));
    EXPECT_EQ(must_read(in("Whiteboard", R"(["b",{"t":"Cursor","c":[1.5,2,4278190080,1,"hi"]}])")),
              must_read(in("Whiteboard", R"(["b",{"t":"Cursor","c":{"text":"hi","btns":1,"argb":4278190080,"y":2,"x":1.5}}])")));
    auto d = must_read(in("Whiteboard", R"(["b",{"t":"Cursor","c":[3,0.1,0,0,""]}])"));
    const auto& cursor = std::get<0>(std::get<1>(d.get_if<data::Whiteboard>()->value).value).value;
    EXPECT_EQ(cursor.x, 3.0f);
    EXPECT_EQ(cursor.y, 0.1f);
}

TEST(Keyboard, KeysAndTheirForms) {
    expect_cases(within("Keyboard", {
        {R"({"t":"KeyDown","c":"Alt"})", reads},
        {R"({"t":"KeyDown","c":"alt"})", ErrorKind::unknown_variant},
        {R"({"t":"KeyDown","c":{"Alt":null}})", reads},
        {R"({"t":"KeyDown","c":{"Layout":"a"}})", reads},
        {R"({"t":"KeyDown","c":{"Layout":"\u00e9"}})", reads},
        {"{\"t\":\"KeyDown\",\"c\":{\"Layout\":\"\xf0\x9f\x98\x80\"}}", reads},
        {R"({"t":"KeyDown","c":{"Layout":"ab"}})", ErrorKind::invalid_value},
        {R"({"t":"KeyDown","c":{"Layout":""}})", ErrorKind::invalid_value},
        {R"({"t":"KeyDown","c":{"Layout":97}})", ErrorKind::invalid_type},
        {R"({"t":"KeyDown","c":"Layout"})", ErrorKind::invalid_type},
        {R"({"t":"KeyDown","c":{"Raw":0}})", reads},
        {R"({"t":"KeyDown","c":{"Raw":65535}})", reads},
        {R"({"t":"KeyDown","c":{"Raw":65536}})", ErrorKind::invalid_value},
        {R"({"t":"KeyDown","c":{"Raw":-1}})", ErrorKind::invalid_value},
        {R"({"t":"KeyDown","c":{"Raw":1.0}})", ErrorKind::invalid_type},
        {R"({"t":"KeyDown","c":"Raw"})", ErrorKind::invalid_type},
        {R"({"t":"KeyDown","c":{}})", ErrorKind::invalid_value},
        {R"({"t":"KeyDown","c":{"Alt":null,"Shift":null}})", ErrorKind::invalid_value},
        {R"({"t":"KeyDown","c":5})", ErrorKind::invalid_type},
        {R"({"t":"KeyDown","c":null})", ErrorKind::invalid_type},
        {R"({"t":"KeyClick"})", ErrorKind::missing_field},
        {R"({"t":"Sequence","c":5})", ErrorKind::invalid_type},
        {R"({"t":"Sequence","c":"abc"})", reads},
        {R"({"t":"GetKeyState","c":"Shift"})", reads},
        {R"({"t":"GetKeyState","c":true})", ErrorKind::invalid_type},
    }));
    expect_cases(within("KeyboardResponse", {
        {R"({"t":"GetKeyState","c":true})", reads},
        {R"({"t":"GetKeyState","c":"true"})", ErrorKind::invalid_type},
        {R"({"t":"GetKeyState","c":1})", ErrorKind::invalid_type},
        {R"({"t":"GetKeyState"})", ErrorKind::missing_field},
    }));
    auto layout = must_read(in("Keyboard", R"({"t":"KeyDown","c":{"Layout":"\u00e9"}})"));
    const auto& key = std::get<DataKeyboard::KeyDown>(layout.get_if<data::Keyboard>()->value.value).value;
    EXPECT_EQ(key, enigo::Key::from_layout(U'\u00e9'));
    auto f2 = must_read(in("Keyboard", R"({"t":"KeyUp","c":"F2"})"));
    EXPECT_EQ(std::get<DataKeyboard::KeyUp>(f2.get_if<data::Keyboard>()->value.value).value.index, 13);
}

TEST(PrivacyModeState, UnitVariantsOnly) {
    expect_cases(within("PrivacyModeState", {
        {R"([1,{"t":"OffByPeer"},""])", reads},
        {R"([1,{"t":"OffUnknown","c":null},""])", reads},
        {R"([1,{"t":"OffByPeer","c":{}},""])", ErrorKind::invalid_type},
        {R"([1,{"t":"offbypeer"},""])", ErrorKind::unknown_variant},
    }));
}

TEST(TrustedDevices, RequestForms) {
    const std::string zeros32 = "[" + [] {
        std::string s;
        for (int i = 0; i < 32; ++i) s += i ? ",0" : "0";
        return s;
    }() + "]";
    std::string thirty_one = "[0";
    for (int i = 1; i < 31; ++i) thirty_one += ",0";
    thirty_one += "]";
    expect_cases(within("TrustedDeviceManagement", {
        {R"("List")", reads},
        {R"({"List":null})", reads},
        {R"({"List":1})", ErrorKind::invalid_type},
        {R"({})", ErrorKind::invalid_value},
        {R"({"List":null,"Clear":null})", ErrorKind::invalid_value},
        {R"("list")", ErrorKind::unknown_variant},
        {R"(5)", ErrorKind::invalid_type},
        {R"({"Remove":[]})", reads},
        {R"({"Renew":[)" + zeros32 + "]}", reads},
        {R"({"Renew":[)" + thirty_one + "]}", ErrorKind::invalid_length},
        {R"({"Renew":[)" + zeros32.substr(0, zeros32.size() - 1) + ",0]]}", ErrorKind::invalid_length},
        {R"({"Remove":[[256,0]]})", ErrorKind::invalid_value},
        {R"({"Remove":"x"})", ErrorKind::invalid_type},
        {R"({"Remove":[1]})", ErrorKind::invalid_type},
        {R"("Remove")", ErrorKind::invalid_type},
        {R"("Renew")", ErrorKind::invalid_type},
        {R"(null)", ErrorKind::invalid_type},
    }));
    auto d = Data::deserialize(in("TrustedDeviceManagement", R"({"Renew":[)" + thirty_one + "]}"));
    EXPECT_NE(d.error().message.find("invalid length 31"), std::string::npos) << d.error().message;
}

TEST(TrustedDevices, ResponseInTheResultForm) {
    expect_cases(within("TrustedDeviceResponse", {
        {R"({"Ok":"Done"})", reads},
        {R"({"Ok":{"Done":null}})", reads},
        {R"({"Ok":{"Devices":"x"}})", reads},
        {R"({"Ok":{"Devices":"[]"}})", reads},
        {R"({"Err":"no"})", reads},
        {R"("Ok")", ErrorKind::invalid_type},
        {R"({"Ok":"Devices"})", ErrorKind::invalid_type},
        {R"({"Err":5})", ErrorKind::invalid_type},
        {R"({"Ok":"Done","Err":"x"})", ErrorKind::invalid_value},
        {R"(null)", ErrorKind::invalid_type},
        {R"({"ok":"Done"})", ErrorKind::unknown_variant},
    }));
    auto devices = must_read(in("TrustedDeviceResponse", R"({"Ok":{"Devices":"[]"}})"));
    const auto& r = devices.get_if<data::TrustedDeviceResponse>()->value;
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::get<TrustedDeviceResponse::Devices>(std::get<0>(r.value).value).value, "[]");
    EXPECT_FALSE(Data::deserialize(R"({"t":"TrustedDeviceResponse","c":null})"));
}

}  // namespace
}  // namespace kestrova::ipc
