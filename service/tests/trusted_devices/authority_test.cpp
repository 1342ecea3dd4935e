#include <gtest/gtest.h>

#include <fstream>

#include "config/app_paths.h"
#include "config/config2.h"
#include "config/main_config.h"
#include "config/options.h"
#include "config/permanent_password.h"
#include "config/settings.h"
#include "password_security/password_security.h"
#include "support.h"
#include "trusted_devices/authority.h"

namespace td = kestrova::trusted_devices;
namespace zc = zun_common::config;
namespace ps = zun_common::password_security;
using namespace td_test;
using td::authority::Password;

namespace {

class AuthorityTest : public TrustedDevicesTest {
protected:
    static void write_file(std::string_view suffix, const std::string& text) {
        auto path = zc::config_file_path(suffix);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::trunc) << text;
    }
    static std::string digest_json(const Digest& d) {
        std::string out = "[";
        for (std::size_t i = 0; i < d.size(); ++i) out += (i ? "," : "") + std::to_string(d[i]);
        return out + "]";
    }
};

TEST_F(AuthorityTest, ScopeTextWithoutPasswordStartsWithNull) {
    auto scope = td::authority::compute_scope(Password{"", "s\"alt"}, {{"2fa", "key"}}, false);
    EXPECT_FALSE(scope.password_hash.has_value());
    EXPECT_EQ(scope.digest, td::sha256(R"([null,"s\"alt","key",true])"));
    EXPECT_EQ(scope.expiration_days, 90u);
    EXPECT_EQ(scope.two_factor, "key");
}

TEST_F(AuthorityTest, ScopeTextWithPasswordHashesSaltedPassword) {
    auto scope = td::authority::compute_scope(Password{"secret", "salt"}, {{"enable-trusted-devices", "N"}}, false);
    auto hash = zc::permanent_password::compute_hash("secret", "salt");
    ASSERT_EQ(scope.password_hash, hash);
    EXPECT_FALSE(scope.enabled);
    EXPECT_EQ(scope.digest, td::sha256("[" + digest_json(hash) + R"(,"salt","",false])"));
}

TEST_F(AuthorityTest, OnlyAnExactNDisablesTrustedDevices) {
    for (const char* value : {"n", "", "Y", "no"}) {
        EXPECT_TRUE(td::authority::compute_scope({}, {{"enable-trusted-devices", value}}, false).enabled) << value;
    }
    EXPECT_TRUE(td::authority::compute_scope({}, {}, false).enabled);
    EXPECT_FALSE(td::authority::compute_scope({}, {{"enable-trusted-devices", "N"}}, false).enabled);
}

TEST_F(AuthorityTest, FileFormOfThePasswordGivesTheSameHashAsTheRunningOne) {
    auto sealed = ps::encrypt_stored_value("secret");
    auto from_file = td::authority::permanent_password_hash(Password{sealed, "salt"}, true);
    auto running = td::authority::permanent_password_hash(Password{"secret", "salt"}, false);
    ASSERT_TRUE(from_file.hash.has_value());
    EXPECT_EQ(from_file.hash, running.hash);

    auto hashed = *zc::permanent_password::make_hash_storage("secret", "salt");
    EXPECT_EQ(td::authority::permanent_password_hash(Password{hashed, "salt"}, false).hash, running.hash);
    // The hashed form needs its salt.
    EXPECT_FALSE(td::authority::permanent_password_hash(Password{hashed, ""}, false).hash.has_value());
}

TEST_F(AuthorityTest, PresetPasswordRules) {
    auto preset_hash = zc::permanent_password::compute_hash("preset", "psalt");
    struct Case {
        std::string preset, preset_salt;
        std::optional<Digest> hash;
        std::string salt;
    };
    const std::vector<Case> cases = {
        {"", "", std::nullopt, "rsalt"},
        {"preset", "", zc::permanent_password::compute_hash("preset", "rsalt"), "rsalt"},
        {"00" + ps::base64_encode(preset_hash), "psalt", preset_hash, "psalt"},
        {"00AAAA", "psalt", std::nullopt, "rsalt"},
        {"preset", "psalt", std::nullopt, "rsalt"},
    };
    for (const auto& c : cases) {
        zc::testing::reset_settings();
        if (!c.preset.empty()) zc::put_setting(zc::SettingsTable::preset_settings, "password", c.preset);
        if (!c.preset_salt.empty()) zc::put_setting(zc::SettingsTable::preset_settings, "salt", c.preset_salt);
        auto result = td::authority::permanent_password_hash(Password{"", "rsalt"}, false);
        EXPECT_EQ(result.hash, c.hash) << c.preset;
        EXPECT_EQ(result.salt, c.salt) << c.preset;
    }
}

TEST_F(AuthorityTest, AbsentFilesAgreeWithAnEmptyRunningConfiguration) {
    auto scope = td::authority::authentication_scope();
    ASSERT_TRUE(scope.has_value()) << scope.error().with_causes();
    EXPECT_EQ(scope->digest, td::sha256(R"([null,"","",true])"));
}

TEST_F(AuthorityTest, RunningAndFileSidesMustAgree) {
    auto config = zc::get_config();
    config.password = "secret";
    config.salt = "salt";
    zc::set_config(config);
    set_option("2fa", "otp");
    auto scope = td::authority::authentication_scope();
    ASSERT_TRUE(scope.has_value()) << scope.error().with_causes();
    EXPECT_EQ(scope->password_hash, zc::permanent_password::compute_hash("secret", "salt"));
    EXPECT_EQ(scope->two_factor, "otp");

    // Another process changes the lifetime on disk only.
    write_file("2", "[options]\n2fa = 'otp'\ntrusted-device-expiration-days = '30'\n");
    auto out_of_sync = td::authority::authentication_scope();
    ASSERT_FALSE(out_of_sync.has_value());
    EXPECT_EQ(out_of_sync.error().text(),
              "Trusted-device authentication settings are out of sync; reconnect after configuration sync");
}

TEST_F(AuthorityTest, UnreadableFilesFailWithTheirFixedTexts) {
    struct Case {
        std::string suffix, text, error;
    };
    const std::vector<Case> cases = {
        {"2", "not toml ===", "Read trusted-device authentication settings"},
        {"2", "[options]\nx = 1\n", "Read trusted-device authentication settings"},
        {"2", "options = 'text'\n", "Read trusted-device authentication settings"},
        {"", "password = 5\n", "Read trusted-device authentication settings"},
        {"", "salt = [1]\n", "Read trusted-device authentication settings"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(zc::config_file_path("2"));
        std::filesystem::remove(zc::config_file_path(""));
        write_file(c.suffix, c.text);
        auto scope = td::authority::authentication_scope();
        ASSERT_FALSE(scope.has_value()) << c.text;
        EXPECT_EQ(scope.error().text(), c.error) << c.text;
        EXPECT_FALSE(scope.error().cause.empty());
    }
    std::filesystem::remove(zc::config_file_path(""));
    std::filesystem::remove(zc::config_file_path("2"));
    std::filesystem::create_directories(zc::config_file_path("2"));  // a directory cannot be read as a file
    auto scope = td::authority::authentication_scope();
    ASSERT_FALSE(scope.has_value());
    EXPECT_EQ(scope.error().text(), "Open trusted-device authentication settings");
}

TEST_F(AuthorityTest, PasswordWriteCountsAsAChange) {
    EXPECT_FALSE(td::authority::permanent_password_changes(""));
    EXPECT_TRUE(td::authority::permanent_password_changes("new"));
    zc::put_setting(zc::SettingsTable::preset_settings, "password", "preset");
    EXPECT_FALSE(td::authority::permanent_password_changes("preset"));
    EXPECT_TRUE(td::authority::permanent_password_changes("other"));
    auto config = zc::get_config();
    config.password = "preset";
    zc::set_config(config);
    EXPECT_TRUE(td::authority::permanent_password_changes("preset"));
    EXPECT_TRUE(td::authority::permanent_password_changes(""));
    zc::put_setting(zc::SettingsTable::builtin_settings, "disable-change-permanent-password", "Y");
    EXPECT_FALSE(td::authority::permanent_password_changes("other"));
}

}  // namespace
