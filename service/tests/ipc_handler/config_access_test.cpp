#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "config/app_paths.h"
#include "config/config_file.h"
#include "config/local_config.h"
#include "config/main_config.h"
#include "config/options.h"
#include "config/permanent_password.h"
#include "config/server_settings.h"
#include "config/settings.h"
#include "exchange.h"
#include "common/maker_domain.h"
#include "ipc/config_access.h"
#include "log/log.h"
#include "password_security/password_security.h"

namespace handler_test {
namespace {

namespace zc = zun_common::config;
namespace ipc = kestrova::ipc;
using zun_common::log::Capture;
using zun_common::log::Level;

class ConfigAccess : public HandlerTest {};

TEST_F(ConfigAccess, FingerprintGroupsHexDigitsByFour) {
    std::vector<std::uint8_t> key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 9);
    const std::string text = ipc::key_fingerprint(key);
    EXPECT_EQ(text.size(), 79u);
    EXPECT_EQ(text.substr(0, 14), "0009 121b 242d");
    EXPECT_NE(text.back(), ' ');
    EXPECT_EQ(ipc::key_fingerprint(std::vector<std::uint8_t>{0xAB}), "ab");
    EXPECT_EQ(ipc::key_fingerprint(std::vector<std::uint8_t>{0xAB, 0xCD, 0xEF}), "abcd ef");
}

TEST_F(ConfigAccess, ConfirmedKeyAnswersThePairAndTheFingerprint) {
    zc::set_key_confirmed(true);
    const auto pair = zc::get_key_pair();
    const std::string fingerprint = answer_to(R"({"t":"Config","c":["fingerprint",null]})");
    EXPECT_EQ(fingerprint, R"({"t":"Config","c":["fingerprint",")" + ipc::key_fingerprint(pair.public_key) + "\"]}");
    const ipc::Data expected(ipc::data::ConfirmedKey{std::tuple{pair.secret_key, pair.public_key}});
    EXPECT_EQ(answer_to(R"({"t":"ConfirmedKey","c":null})"), expected.serialize());
    EXPECT_EQ(answer_to(R"({"t":"OnlineStatus","c":null})"), R"({"t":"OnlineStatus","c":[0,true]})");
}

TEST_F(ConfigAccess, OnlineStatusAnswersTheLargestMeasuredLatency) {
    zc::clear_server_latencies();
    EXPECT_EQ(answer_to(R"({"t":"OnlineStatus","c":null})"), R"({"t":"OnlineStatus","c":[0,false]})");
    zc::update_server_latency("a.example:21116", 1200);
    zc::update_server_latency("b.example:21116", -1);
    zc::update_server_latency("c.example:21116", 800);
    EXPECT_EQ(answer_to(R"({"t":"OnlineStatus","c":null})"), R"({"t":"OnlineStatus","c":[1200,false]})");
    zc::clear_server_latencies();
}

TEST_F(ConfigAccess, HideCmAnswersOnlyForCustomNames) {
    EXPECT_EQ(answer_to(R"({"t":"Config","c":["hide_cm",null]})"), R"({"t":"Config","c":["hide_cm",null]})");
    zc::set_app_name("Other");
    const std::string answer = answer_to(R"({"t":"Config","c":["hide_cm",null]})");
    EXPECT_TRUE(answer == R"({"t":"Config","c":["hide_cm","true"]})" ||
                answer == R"({"t":"Config","c":["hide_cm","false"]})")
        << answer;
    zc::set_app_name("");
    EXPECT_TRUE(kestrova::common::uses_custom_name());
}

TEST_F(ConfigAccess, IdWrites) {
    const std::string id = zc::get_id();
    zc::set_key_confirmed(true);
    Capture capture;
    EXPECT_EQ(answer_to(R"({"t":"Config","c":["id",""]})"), "<none>");
    EXPECT_EQ(zc::get_id(), id);
    EXPECT_TRUE(zc::get_key_confirmed());
    EXPECT_TRUE(capture.contains("Ignoring empty id write over IPC"));

    EXPECT_EQ(answer_to(R"({"t":"Config","c":["id","987654321"]})"), "<none>");
    EXPECT_EQ(zc::get_id(), "987654321");
    EXPECT_FALSE(zc::get_key_confirmed());
    EXPECT_TRUE(capture.contains("id updated"));
    EXPECT_EQ(answer_to(R"({"t":"Config","c":["id",null]})"), R"({"t":"Config","c":["id","987654321"]})");
}

TEST_F(ConfigAccess, UnlockPinAndTemporaryPasswordWrites) {
    EXPECT_EQ(answer_to(R"({"t":"Config","c":["unlock-pin","2580"]})"), "<none>");
    EXPECT_EQ(answer_to(R"({"t":"Config","c":["unlock-pin",null]})"), R"({"t":"Config","c":["unlock-pin","2580"]})");

    const std::string before = zun_common::password_security::temporary_password();
    EXPECT_EQ(answer_to(R"({"t":"Config","c":["temporary-password","chosen-by-peer"]})"), "<none>");
    const std::string after = zun_common::password_security::temporary_password();
    EXPECT_NE(after, "chosen-by-peer");
    EXPECT_NE(after, before);
    EXPECT_EQ(answer_to(R"({"t":"Config","c":["temporary-password",null]})"),
              R"({"t":"Config","c":["temporary-password",")" + after + "\"]}");
}

TEST_F(ConfigAccess, PermanentPasswordWrites) {
    Capture capture;
    EXPECT_EQ(answer_to(R"({"t":"Config","c":["permanent-password","Secret#123"]})"),
              R"({"t":"Config","c":["permanent-password","Y"]})");
    EXPECT_TRUE(zc::is_permanent_password_set());
    EXPECT_TRUE(capture.contains("permanent-password updated"));
    EXPECT_FALSE(capture.contains("Secret#123"));
    EXPECT_EQ(answer_to(R"({"t":"Config","c":["permanent-password-set",null]})"),
              R"({"t":"Config","c":["permanent-password-set","Y"]})");
    const auto [stored, salt] = zc::get_permanent_password_storage();
    EXPECT_EQ(answer_to(R"({"t":"Config","c":["permanent-password-storage-and-salt",null]})"),
              ipc::Data(ipc::data::Config{{"permanent-password-storage-and-salt", stored + "\n" + salt}}).serialize());

    zc::put_setting(zc::SettingsTable::builtin_settings, "disable-change-permanent-password", "Y");
    ASSERT_TRUE(zc::is_change_permanent_password_disabled());
    EXPECT_EQ(answer_to(R"({"t":"Config","c":["permanent-password","Other#456"]})"),
              R"({"t":"Config","c":["permanent-password","N"]})");
    EXPECT_TRUE(capture.contains("Changing permanent password is disabled"));
    EXPECT_EQ(zc::get_permanent_password_storage().first, stored);
    EXPECT_FALSE(ipc::permanent_password_changes("anything"));
}

TEST_F(ConfigAccess, SaltWrites) {
    const std::string salt = zc::get_salt();
    Capture capture;
    EXPECT_EQ(answer_to(ipc::Data(ipc::data::Config{{"salt", salt}}).serialize()), "<none>");
    EXPECT_TRUE(capture.contains("salt updated"));
    EXPECT_EQ(answer_to(R"({"t":"Config","c":["salt","newsalt"]})"), "<none>");
    EXPECT_EQ(zc::get_salt(), "newsalt");
}

// A write the configuration file does not take leaves the running value as
// it was, and nothing says it was updated.
TEST_F(ConfigAccess, UpdatedIsLoggedOnlyForAStoredValue) {
    struct Case {
        const char* name;
        const char* message;
        const char* answer;
        std::function<std::string()> running;
    };
    const Case cases[] = {
        {"id", R"({"t":"Config","c":["id","987654321"]})", "<none>", [] { return zc::get_id(); }},
        {"unlock-pin", R"({"t":"Config","c":["unlock-pin","2580"]})", "<none>", [] { return zc::get_unlock_pin(); }},
        {"salt", R"({"t":"Config","c":["salt","newsalt"]})",
         R"({"t":"SecurityConfigError","c":"Failed to store the salt"})", [] { return zc::get_salt(); }},
        {"permanent-password", R"({"t":"Config","c":["permanent-password","Secret#123"]})",
         R"({"t":"Config","c":["permanent-password","N"]})",
         [] { return zc::get_permanent_password_storage().first; }},
        {"socks", R"({"t":"Socks","c":{"proxy":"127.0.0.1:1080","username":"u","password":"p"}})", "<none>",
         [] { return zc::get_socks() ? zc::get_socks()->proxy : std::string("<none>"); }},
        // The options write answers its failure instead of the success answer.
        {"options", R"({"t":"Options","c":{"x-test":"1"}})",
         R"({"t":"SecurityConfigError","c":"Failed to store the options"})", [] { return zc::get_option("x-test"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = c.running();
        // Every store fails at its last step; the files stay readable.
        zc::testing::set_before_rename_hook([](const std::filesystem::path&) { return false; });
        Capture capture;
        EXPECT_EQ(answer_to(c.message), c.answer);
        zc::testing::set_before_rename_hook(nullptr);
        EXPECT_EQ(c.running(), before);
        EXPECT_FALSE(capture.contains(std::string(c.name) + " updated"));
    }
}

TEST_F(ConfigAccess, OptionsWriteAndRead) {
    EXPECT_EQ(answer_to(R"({"t":"Options","c":{"allow-auto-disconnect":"Y","x-test":"1"}})"),
              R"({"t":"Options","c":null})");
    EXPECT_EQ(zc::get_option("x-test"), "1");
    const std::string all = answer_to(R"({"t":"Options","c":null})");
    EXPECT_NE(all.find(R"("x-test":"1")"), std::string::npos) << all;
    // A new map replaces the old one.
    EXPECT_EQ(answer_to(R"({"t":"Options","c":{}})"), R"({"t":"Options","c":null})");
    EXPECT_EQ(zc::get_option("x-test"), "");
}

TEST_F(ConfigAccess, SocksWritesAndClears) {
    Capture capture;
    EXPECT_EQ(answer_to(R"({"t":"Socks","c":{"proxy":"127.0.0.1:1080","username":"u","password":"p"}})"), "<none>");
    ASSERT_TRUE(zc::get_socks().has_value());
    EXPECT_EQ(zc::get_socks()->proxy, "127.0.0.1:1080");
    EXPECT_TRUE(capture.contains("socks updated"));
    EXPECT_TRUE(capture.contains("server restart"));
    EXPECT_EQ(answer_to(R"({"t":"SocksWs","c":null})"),
              R"({"t":"SocksWs","c":[{"proxy":"127.0.0.1:1080","username":"u","password":"p"},""]})");
    EXPECT_EQ(answer_to(R"({"t":"Socks","c":{"proxy":"","username":"u","password":"p"}})"), "<none>");
    EXPECT_FALSE(zc::get_socks().has_value());
}

TEST_F(ConfigAccess, LocalOptionsWithDefaults) {
    zc::set_local_option("lang", "br");
    EXPECT_EQ(kestrova::config::get_local_option_with_defaults("lang"), "pt-br");
    zc::set_local_option("lang", "pt");
    EXPECT_EQ(kestrova::config::get_local_option_with_defaults("lang"), "pt-br");
    zc::set_local_option("lang", "de");
    EXPECT_EQ(kestrova::config::get_local_option_with_defaults("lang"), "de");
    // The stock rendezvous server is the maker's: an unset punch option stays unset.
    EXPECT_EQ(kestrova::config::get_local_option_with_defaults("enable-ipv6-punch"), "");
    zc::set_option("custom-rendezvous-server", "rs.example.org");
    EXPECT_EQ(kestrova::config::get_local_option_with_defaults("enable-ipv6-punch"), "N");
    EXPECT_EQ(kestrova::config::get_local_option_with_defaults("enable-webrtc"), "N");
    zc::set_local_option("enable-webrtc", "Y");
    EXPECT_EQ(kestrova::config::get_local_option_with_defaults("enable-webrtc"), "Y");
}

TEST_F(ConfigAccess, MakerDomain) {
    struct Case {
        const char* server;
        bool on;
    } cases[] = {
        {"kestrova.example", true},     {"rs.kestrova.example:21116", true}, {"https://api.kestrova.example/x", true},
        {"RS.Kestrova.Example", true},  {"evilkestrova.example", false},      {"kestrova.example.evil.org", false},
        {"user@kestrova.example", true}, {"rs.example.org", false},           {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrova::common::on_maker_domain(c.server), c.on) << c.server;
    }
}

}  // namespace
}  // namespace handler_test
