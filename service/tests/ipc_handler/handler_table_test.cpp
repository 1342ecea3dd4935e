// The handler as a table of message → answer, over a real socket pair, with
// the configuration store and the trusted-device store real in a sandbox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <utility>

#include "config/app_paths.h"
#include "config/config2.h"
#include "config/options.h"
#include "config/main_config.h"
#include "exchange.h"
#include "ipc/connection_state.h"
#include "ipc/message.h"
#include "log/log.h"
#include "platform/macos/macos.h"

namespace handler_test {
namespace {

namespace zc = zun_common::config;
namespace state = kestrova::ipc::connection_state;

class HandlerTable : public HandlerTest {};

template <std::size_t... I>
std::vector<kestrova::ipc::Data> every_variant(std::index_sequence<I...>) {
    std::vector<kestrova::ipc::Data> out(sizeof...(I));
    (out[I].value.template emplace<I>(), ...);
    return out;
}

// Every variant with its default content: which ones answer. Close (7) ends
// the process and has its own test.
TEST_F(HandlerTable, EveryVariantWithDefaultContent) {
    const std::set<std::size_t> answering = {3, 4, 5, 9, 10, 11, 12, 13, 15, 18, 32, 33, 49, 51, 52, 57, 58, 60};
    const auto messages = every_variant(std::make_index_sequence<61>());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i == 7) continue;
        const auto answers = exchange(messages[i].serialize());
        EXPECT_EQ(answers.size(), answering.count(i)) << messages[i].serialize();
    }
}

TEST_F(HandlerTable, IgnoredVariantsGetNoAnswer) {
    const char* ignored[] = {
        R"({"t":"ChatMessage","c":{"text":"hi"}})",
        R"({"t":"SwitchPermission","c":{"name":"x","enabled":true}})",
        R"({"t":"Authorize"})",
        R"({"t":"UserSid","c":5})",
        R"({"t":"ConfirmedKey","c":[[1],[2]]})",
        R"({"t":"RawMessage","c":[1,2]})",
        R"({"t":"Test"})",
        R"({"t":"ClipboardFileEnabled","c":true})",
        R"({"t":"PrivacyModeState","c":[1,{"t":"OffByPeer"},"k"]})",
        R"({"t":"Theme","c":"dark"})",
        R"({"t":"Language","c":"en"})",
        R"({"t":"Empty"})",
        R"({"t":"Disconnected"})",
        R"({"t":"SwitchSidesUuid","c":["a","b","Check",true]})",
        R"({"t":"SwitchSidesBack"})",
        R"({"t":"UrlLink","c":"x"})",
        R"({"t":"VoiceCallIncoming"})",
        R"({"t":"CmErr","c":"e"})",
        R"({"t":"VideoConnCount","c":3})",
        R"({"t":"TrustedDeviceResponse","c":{"Err":"x"}})",
        R"({"t":"SecurityConfigError","c":"x"})",
        R"({"t":"InstallOption","c":["a","b"]})",
        R"({"t":"InstallOption","c":null})",
        R"({"t":"HasNoActiveConns","c":true})",
        R"({"t":"SocksWs","c":[null,"Y"]})",
        R"({"t":"Whiteboard","c":["x",{"t":"Clear"}]})",
        R"({"t":"Config","c":["no-such-name","v"]})",
        R"({"t":"WaylandScreencastRestoreToken","c":["k","GET"]})",
        R"({"t":"HwCodecConfig","c":"{}"})",
        R"({"t":"CheckHwcodec"})",
        R"({"t":"Deployed"})",
    };
    const auto before = zc::get_config2();
    for (const char* message : ignored) {
        EXPECT_EQ(answer_to(message), "<none>") << message;
    }
    EXPECT_EQ(zc::get_config2(), before);
}

TEST_F(HandlerTable, QuestionsAndAnswers) {
    struct Row {
        const char* message;
        std::string answer;
    } rows[] = {
        {R"({"t":"ClickTime","c":0})", R"({"t":"ClickTime","c":0})"},
        {R"({"t":"MouseMoveTime","c":9})", R"({"t":"MouseMoveTime","c":0})"},
        {R"({"t":"OnlineStatus","c":null})", R"({"t":"OnlineStatus","c":[0,false]})"},
        {R"({"t":"NatType","c":null})", R"({"t":"NatType","c":0})"},
        {R"({"t":"ConfirmedKey","c":null})", R"({"t":"ConfirmedKey","c":null})"},
        {R"({"t":"Socks","c":null})", R"({"t":"Socks","c":null})"},
        {R"({"t":"SocksWs","c":null})", R"({"t":"SocksWs","c":[null,""]})"},
        {R"({"t":"VideoConnCount","c":null})", R"({"t":"VideoConnCount","c":0})"},
        {R"({"t":"HasNoActiveConns","c":null})", R"({"t":"HasNoActiveConns","c":true})"},
        {R"({"t":"ControlPermissionsRemoteModify","c":null})", R"({"t":"ControlPermissionsRemoteModify","c":null})"},
        {R"({"t":"HwCodecConfig","c":null})", R"({"t":"HwCodecConfig","c":null})"},
        {R"({"t":"Config","c":["ID",null]})", R"({"t":"Config","c":["ID",null]})"},
        {R"({"t":"Config","c":["hide_cm",null]})", R"({"t":"Config","c":["hide_cm",null]})"},
        {R"({"t":"Config","c":["fingerprint",null]})", R"({"t":"Config","c":["fingerprint",null]})"},
        {R"({"t":"Config","c":["permanent-password-set",null]})", R"({"t":"Config","c":["permanent-password-set","N"]})"},
        {R"({"t":"Config","c":["rendezvous_servers",null]})",
         R"({"t":"Config","c":["rendezvous_servers","rs.kestrova.example"]})"},
        {R"({"t":"Config","c":["rendezvous_server",null]})",
         R"({"t":"Config","c":["rendezvous_server","rs.kestrova.example:21116,rs.kestrova.example"]})"},
        {R"({"t":"Config","c":["voice-call-input",null]})", R"({"t":"Config","c":["voice-call-input",null]})"},
        {R"({"t":"WaylandScreencastRestoreToken","c":["enable-udp-punch","get"]})",
         R"({"t":"WaylandScreencastRestoreToken","c":["enable-udp-punch",""]})"},  // the stock server is the maker's
        {R"({"t":"WaylandScreencastRestoreToken","c":["k","clear"]})",
         R"({"t":"WaylandScreencastRestoreToken","c":["k",""]})"},
        {R"({"t":"TrustedDeviceManagement","c":"List"})",
         R"({"t":"TrustedDeviceResponse","c":{"Ok":{"Devices":"{\"devices\":[]}"}}})"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(answer_to(row.message), row.answer) << row.message;
    }
}

TEST_F(HandlerTable, AnswerToAPeerThatLeftIsLoggedAtDebugLevel) {
    zun_common::log::Capture capture;
    handle_with_peer_gone(R"({"t":"NatType","c":null})");
    bool logged = false;
    for (const auto& m : capture.messages(zun_common::log::Level::debug, "libkestrova::ipc")) {
        logged = logged || (m.find(", libkestrova::ipc:") != std::string::npos && m.find("config_access.cpp:") != std::string::npos);
    }
    EXPECT_TRUE(logged);
}

TEST_F(HandlerTable, SystemInfoNamesTheLogConfigAndUser) {
    const std::string expected = "log_path: " + zc::log_path().string() + ", config: " +
                                 zc::config_file_path("").string() +
                                 ", username: " + kestrova::platform::macos::user_name();
    EXPECT_EQ(answer_to(R"({"t":"SystemInfo","c":null})"),
              kestrova::ipc::Data(kestrova::ipc::data::SystemInfo{expected}).serialize());
}

TEST_F(HandlerTable, ConnectionStateQuestions) {
    EXPECT_EQ(answer_to(R"({"t":"ControllingSessionCount","c":1})"), "<none>");
    EXPECT_EQ(answer_to(R"({"t":"HasNoActiveConns"})"), R"({"t":"HasNoActiveConns","c":false})");
    EXPECT_EQ(answer_to(R"({"t":"ControllingSessionCount","c":0})"), "<none>");
    EXPECT_EQ(answer_to(R"({"t":"HasNoActiveConns"})"), R"({"t":"HasNoActiveConns","c":true})");

    auto& s = state::state();
    s.accepted_conn_ids.push_back(7);
    EXPECT_EQ(answer_to(R"({"t":"HasNoActiveConns"})"), R"({"t":"HasNoActiveConns","c":false})");
    s.accepted_conns = {{0}, {1}, {0}};
    EXPECT_EQ(answer_to(R"({"t":"VideoConnCount","c":null})"), R"({"t":"VideoConnCount","c":2})");
    s.last_click_stamp = 42;
    EXPECT_EQ(answer_to(R"({"t":"ClickTime","c":0})"), R"({"t":"ClickTime","c":42})");

    s.peer_permission_words = {2ull << state::kRemoteModifyShift};
    EXPECT_EQ(answer_to(R"({"t":"ControlPermissionsRemoteModify","c":null})"),
              R"({"t":"ControlPermissionsRemoteModify","c":true})");
    s.peer_permission_words.push_back(1ull << state::kRemoteModifyShift);
    EXPECT_EQ(answer_to(R"({"t":"ControlPermissionsRemoteModify","c":true})"),
              R"({"t":"ControlPermissionsRemoteModify","c":false})");
}

TEST_F(HandlerTable, ConfigurationQueryCarriesTheFileTrustFields) {
    // The file holds other grant fields than memory does.
    put_fields(std::string("00sealed-grants"), "legacy-list");
    zc::with_config2_write([](zc::Config2& held) {
        held.trusted_devices = "memory-legacy";
        held.trusted_devices_v2 = std::nullopt;
        held.options["memory-only"] = "1";
    });
    auto answers = exchange(R"({"t":"SyncConfig","c":null})");
    ASSERT_EQ(answers.size(), 1u);
    auto answer = kestrova::ipc::read_message(answers[0]);
    ASSERT_TRUE(answer.has_value());
    const auto* sync = answer->get_if<kestrova::ipc::data::SyncConfig>();
    ASSERT_TRUE(sync && sync->value) << answers[0];
    const auto& config2 = (*sync->value)->config2;
    EXPECT_EQ(config2.trusted_devices, "legacy-list");
    ASSERT_TRUE(config2.trusted_devices_v2.has_value());
    EXPECT_EQ(config2.options.at("memory-only"), "1");
    EXPECT_EQ((*sync->value)->config, zc::get_config());
}

TEST_F(HandlerTable, ConfigurationQueryReportsAnUnreadableFile) {
    (void)zc::get_config2();
    std::filesystem::create_directories(zc::config_file_path("2").parent_path());
    std::ofstream(zc::config_file_path("2")) << "this is [ not toml";
    const std::string answer = answer_to(R"({"t":"SyncConfig","c":null})");
    EXPECT_EQ(answer.rfind(R"({"t":"SecurityConfigError","c":")", 0), 0u) << answer;
}

TEST_F(HandlerTable, ConfigurationSyncStoresBothRecords) {
    kestrova::ipc::ConfigPair pair{zc::get_config(), zc::get_config2()};
    pair.config.id = "123456789";
    pair.config2.options["custom-rendezvous-server"] = "rs.example.org";
    pair.config2.unlock_pin = "2468";
    const kestrova::ipc::Data sync(kestrova::ipc::data::SyncConfig{kestrova::ipc::Box<kestrova::ipc::ConfigPair>(pair)});
    EXPECT_EQ(answer_to(sync.serialize()), R"({"t":"SyncConfig","c":null})");
    EXPECT_EQ(zc::get_id(), "123456789");
    EXPECT_EQ(zc::get_option("custom-rendezvous-server"), "rs.example.org");
    auto on_disk = zc::load_config2_from(zc::config_file_path("2"));
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(on_disk->options.at("custom-rendezvous-server"), "rs.example.org");
}

}  // namespace
}  // namespace handler_test
