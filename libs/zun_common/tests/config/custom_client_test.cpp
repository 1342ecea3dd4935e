#include <sodium.h>

#include "config/options.h"
#include "config_sandbox.h"
#include "custom_client/custom_client.h"
#include "password_security/password_security.h"

namespace {

using namespace zun_common::config;
namespace cc = zun_common::custom_client;
namespace ps = zun_common::password_security;
using config_test::ConfigSandbox;

// Signs custom-client files with a key of the test's own.
class CustomClientTest : public ConfigSandbox {
protected:
    CustomClientTest() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(public_key_.data(), secret_key_.data());
    }
    ~CustomClientTest() override { sodium_memzero(secret_key_.data(), secret_key_.size()); }

    std::string sign(std::string_view message) const {
        std::vector<unsigned char> out(message.size() + crypto_sign_BYTES);
        unsigned long long length = 0;
        crypto_sign(out.data(), &length, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                    secret_key_.data());
        out.resize(length);
        return ps::base64_encode(out);
    }
    std::string key() const { return ps::base64_encode(public_key_); }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

TEST_F(CustomClientTest, SignedFileRenamesAndFillsTheTables) {
    auto file = sign(R"({
        "app-name": "Acme Desk",
        "default-settings": {"touch-mode": "Y", "theme": "dark", "access-mode": "view",
                             "hide-tray": "Y", "my_key-x": "1", "number": 5, "register-device": "Y"},
        "override-settings": {"enable-audio": "N", "register-device": "N"},
        "password": "preset", "salt": "s", "nested": {"a": "b"}, "flag": true
    })");
    ASSERT_TRUE(cc::apply_custom_client_config(file, key()));
    EXPECT_EQ(app_name(), "Acme Desk");
    EXPECT_EQ(config_file_path("").filename(), "Acme Desk.toml");
    EXPECT_EQ(get_setting(SettingsTable::default_display_settings, "touch-mode"), "Y");
    EXPECT_FALSE(has_setting(SettingsTable::default_local_settings, "touch-mode"));
    EXPECT_EQ(get_setting(SettingsTable::default_local_settings, "theme"), "dark");
    EXPECT_EQ(get_setting(SettingsTable::default_settings, "access-mode"), "view");
    EXPECT_EQ(get_setting(SettingsTable::builtin_settings, "hide-tray"), "Y");
    EXPECT_FALSE(has_setting(SettingsTable::default_settings, "number"));
    EXPECT_EQ(get_setting(SettingsTable::override_settings, "enable-audio"), "N");
    EXPECT_TRUE(is_register_device_disabled());  // the override object wins in the built-in table
    for (auto table : {SettingsTable::default_display_settings, SettingsTable::default_local_settings,
                       SettingsTable::default_settings, SettingsTable::builtin_settings}) {
        EXPECT_EQ(get_setting(table, "my-key-x"), "1");
        EXPECT_EQ(get_setting(table, "my_key_x"), "1");
        EXPECT_FALSE(has_setting(table, "my_key-x"));
    }
    EXPECT_EQ(get_option("my-key-x"), "1");
    EXPECT_EQ(get_option("my_key-x"), "");
    EXPECT_EQ(get_setting(SettingsTable::preset_settings, "password"), "preset");
    EXPECT_EQ(get_setting(SettingsTable::preset_settings, "salt"), "s");
    EXPECT_FALSE(has_setting(SettingsTable::preset_settings, "nested"));
    EXPECT_FALSE(has_setting(SettingsTable::preset_settings, "flag"));
    EXPECT_FALSE(has_setting(SettingsTable::default_settings, "password"));
}

TEST_F(CustomClientTest, UnderscoreSpellingWinsForTwinKeys) {
    ASSERT_TRUE(cc::apply_custom_client_config(sign(R"({"default-settings": {"a-b": "dash", "a_b": "underscore"}})"),
                                               key()));
    EXPECT_EQ(get_setting(SettingsTable::default_settings, "a-b"), "underscore");
    EXPECT_EQ(get_setting(SettingsTable::default_settings, "a_b"), "underscore");
}

TEST_F(CustomClientTest, RejectedFilesApplyNothing) {
    struct Case {
        std::string text;
        std::string key;
        const char* line;
    };
    std::string other_key;
    {
        std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
        std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
        crypto_sign_keypair(pk.data(), sk.data());
        other_key = ps::base64_encode(pk);
    }
    auto good = sign(R"({"app-name": "Renamed"})");
    std::vector<Case> cases = {
        {sign(R"(["app-name", "Renamed"])"), key(), "Failed to parse custom client config"},
        {sign(R"({"app-name": "Renamed"} trailing)"), key(), "Failed to parse custom client config"},
        {good, other_key, "Failed to dec custom client config"},
        {good.substr(0, 8) + "\n" + good.substr(8), key(), "Failed to decode custom client config"},
        {good + "==", key(), "Failed to decode custom client config"},
        {good, "c2hvcnQ=", "Failed to parse public key of custom client"},
    };
    for (const auto& c : cases) {
        log_.clear();
        EXPECT_FALSE(cc::apply_custom_client_config(c.text, c.key));
        EXPECT_EQ(log_.messages(zun_common::log::Level::error, "libkestrova::common"),
                  std::vector<std::string>{c.line});
        EXPECT_EQ(app_name(), "Kestrova");
    }
}

TEST_F(CustomClientTest, NonTextAppNameIsIgnored) {
    ASSERT_TRUE(cc::apply_custom_client_config(sign(R"({"app-name": 7, "default-settings": {"theme": "x"}})"), key()));
    EXPECT_EQ(app_name(), "Kestrova");
    EXPECT_EQ(get_setting(SettingsTable::default_local_settings, "theme"), "x");
    ASSERT_TRUE(cc::apply_custom_client_config(sign(R"({"default-settings": ["theme"]})"), key()));
}

TEST_F(CustomClientTest, LoaderFindsTheFileBesideTheExecutable) {
    auto exe = home() / "Kestrova.app/Contents/MacOS/service";
    auto resources = home() / "Kestrova.app/Contents/Resources";
    std::filesystem::create_directories(exe.parent_path());

    cc::load_custom_client_config_beside(exe);  // no file: silent
    EXPECT_TRUE(log_.records().empty());

    std::filesystem::create_directories(resources / "custom.txt");  // a folder counts as missing
    cc::load_custom_client_config_beside(exe);
    EXPECT_TRUE(log_.records().empty());
    std::filesystem::remove(resources / "custom.txt");

    // Surrounding white space is trimmed; this file is not signed with the built-in key.
    write_file(resources / "custom.txt", "  \n" + sign(R"({"app-name": "X"})") + "\n\n");
    cc::load_custom_client_config_beside(exe);
    EXPECT_EQ(log_.messages(zun_common::log::Level::error, "libkestrova::common"),
              std::vector<std::string>{"Failed to dec custom client config"});

    log_.clear();
    write_file(resources / "custom.txt", "\xFF\xFE");
    cc::load_custom_client_config_beside(exe);
    EXPECT_TRUE(log_.contains("Failed to read custom client config"));
}

TEST_F(CustomClientTest, BuiltInKeyIsABuildSetting) {
    auto key_bytes = ps::base64_decode(cc::builtin_public_key());
    ASSERT_TRUE(key_bytes.has_value());
    EXPECT_EQ(key_bytes->size(), 32u);
}

}  // namespace
