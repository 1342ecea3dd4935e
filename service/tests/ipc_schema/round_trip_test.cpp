// Every variant written and read back; the written text is canonical.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "samples.h"
#include "test_util.h"

namespace kestrova::ipc {
namespace {

using testing::all_variant_samples;

TEST(RoundTrip, EveryVariantReadsBackEqual) {
    const auto samples = all_variant_samples();
    ASSERT_EQ(samples.size(), 61u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i].index(), i) << "sample " << i << " is " << samples[i].name();
        const std::string text = samples[i].serialize();
        auto back = Data::deserialize(text);
        ASSERT_TRUE(back) << text << ": " << back.error().to_string();
        EXPECT_EQ(*back, samples[i]) << text;
        EXPECT_EQ(back->serialize(), text);
    }
}

TEST(RoundTrip, WrittenTextIsCompactAndCanonical) {
    // An independent JSON library parses every written message and writes it
    // back byte for byte: no whitespace, minimal escapes, "t" before "c".
    for (const auto& d : all_variant_samples()) {
        const std::string text = d.serialize();
        auto j = nlohmann::ordered_json::parse(text);
        EXPECT_EQ(j.dump(), text);
        EXPECT_EQ(j.begin().key(), "t");
        EXPECT_EQ(j["t"], std::string(d.name()));
    }
}

TEST(RoundTrip, CanonicalTexts) {
    using namespace data;
    struct Case {
        Data value;
        const char* text;
    } cases[] = {
        {Close{}, R"({"t":"Close"})"},
        {SystemInfo{}, R"({"t":"SystemInfo","c":null})"},
        {Config{{"id", std::nullopt}}, R"({"t":"Config","c":["id",null]})"},
        {Options{std::map<std::string, std::string>{}}, R"({"t":"Options","c":{}})"},
        {data::PrivacyModeState{{5, ipc::PrivacyModeState{}, ""}},
         R"({"t":"PrivacyModeState","c":[5,{"t":"OffSucceeded"},""]})"},
        {Whiteboard{{"board", CustomEvent{CustomEvent::CursorVariant{Cursor{1.5f, 2.0f, 4278190080u, 1, ""}}}}},
         R"({"t":"Whiteboard","c":["board",{"t":"Cursor","c":{"x":1.5,"y":2.0,"argb":4278190080,"btns":1,"text":""}}]})"},
        {data::TrustedDeviceManagement{Box<ipc::TrustedDeviceManagement>()},
         R"({"t":"TrustedDeviceManagement","c":"List"})"},
        {data::TrustedDeviceResponse{Result<ipc::TrustedDeviceResponse>{}},
         R"({"t":"TrustedDeviceResponse","c":{"Ok":"Done"}})"},
        {Keyboard{DataKeyboard{DataKeyboard::KeyDown{enigo::Key::named(29)}}}, R"({"t":"Keyboard","c":{"t":"KeyDown","c":"Shift"}})"},
        {Keyboard{DataKeyboard{DataKeyboard::KeyUp{enigo::Key::from_layout(U'\u00e9')}}},
         "{\"t\":\"Keyboard\",\"c\":{\"t\":\"KeyUp\",\"c\":{\"Layout\":\"\xc3\xa9\"}}}"},
        {Keyboard{DataKeyboard{DataKeyboard::KeyClick{enigo::Key::from_raw(0)}}},
         R"({"t":"Keyboard","c":{"t":"KeyClick","c":{"Raw":0}}})"},
        {Keyboard{DataKeyboard{DataKeyboard::KeyClick{enigo::Key::from_layout(U'"')}}},
         R"({"t":"Keyboard","c":{"t":"KeyClick","c":{"Layout":"\""}}})"},
        {Mouse{DataMouse{DataMouse::Refresh{}}}, R"({"t":"Mouse","c":{"t":"Refresh"}})"},
        {Mouse{DataMouse{DataMouse::Click{enigo::MouseButton::ScrollDown}}},
         R"({"t":"Mouse","c":{"t":"Click","c":"ScrollDown"}})"},
        {data::DataPortableService{ipc::DataPortableService{ipc::DataPortableService::ConnCount{}}},
         R"({"t":"DataPortableService","c":{"t":"ConnCount","c":null}})"},
        {data::DataPortableService{ipc::DataPortableService{ipc::DataPortableService::Pointer{{Bytes{1, 2, 3}, 7}}}},
         R"({"t":"DataPortableService","c":{"t":"Pointer","c":[[1,2,3],7]}})"},
        {FileBlockFromCM{1, 2, false, 3, Bytes(100, 1)},
         R"({"t":"FileBlockFromCM","c":{"id":1,"file_num":2,"compressed":false,"conn_id":3}})"},
        {RawMessage{Bytes{}}, R"({"t":"RawMessage","c":[]})"},
        {SyncConfig{}, R"({"t":"SyncConfig","c":null})"},
        {NatType{-2147483647 - 1}, R"({"t":"NatType","c":-2147483648})"},
        {Whiteboard{{"w", CustomEvent{CustomEvent::CursorVariant{Cursor{std::nanf(""), 0.1f, 4294967295u, -1, ""}}}}},
         R"({"t":"Whiteboard","c":["w",{"t":"Cursor","c":{"x":null,"y":0.1,"argb":4294967295,"btns":-1,"text":""}}]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.serialize(), c.text);
}

TEST(RoundTrip, FileBlockLosesItsBlockOnTheWay) {
    Data d = data::FileBlockFromCM{1, 2, true, 3, Bytes(100, 1)};
    auto back = Data::deserialize(d.serialize());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->get_if<data::FileBlockFromCM>()->block.empty());
}

}  // namespace
}  // namespace kestrova::ipc
