#include "config/config2.h"
#include "config/main_config.h"
#include "config/options.h"
#include "config/permanent_password.h"
#include "config/record_toml.h"
#include "config_sandbox.h"
#include "password_security/password_security.h"

namespace {

using namespace zun_common::config;
using zun_common::log::Level;
namespace ps = zun_common::password_security;
namespace pp = zun_common::config::permanent_password;
using config_test::ConfigSandbox;

class PermanentPasswordTest : public ConfigSandbox {
protected:
    Config on_disk() const {
        auto r = load_config_path(prefs_dir() / "Kestrova.toml");
        return r.value_or(Config{});
    }
    static std::string digest_text(std::string_view password, std::string_view salt) {
        return "00" + ps::base64_encode(pp::compute_hash(password, salt));
    }
};

TEST_F(PermanentPasswordTest, HashFormIsSealedSaltedDigest) {
    auto stored = pp::make_hash_storage("secret", "salt");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 118u);
    EXPECT_TRUE(stored->starts_with("01"));
    auto digest = pp::parse_hash_storage(*stored);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest, pp::compute_hash("secretsalt", ""));
    EXPECT_TRUE(pp::matches("secret", "salt", *digest));
    EXPECT_FALSE(pp::matches("Secret", "salt", *digest));
    EXPECT_FALSE(pp::parse_hash_storage("01abc").has_value());
}

TEST_F(PermanentPasswordTest, SetPasswordStoresHashAndMakesSalt) {
    ASSERT_TRUE(set_permanent_password("hunter22"));
    auto [stored, salt] = get_permanent_password_storage();
    EXPECT_EQ(salt.size(), 32u);
    for (char c : salt) EXPECT_NE(kSaltAlphabet.find(c), std::string_view::npos);
    auto digest = pp::parse_hash_storage(stored);
    ASSERT_TRUE(digest.has_value());
    EXPECT_TRUE(pp::matches("hunter22", salt, *digest));
    EXPECT_EQ(on_disk().password, stored);
    EXPECT_EQ(on_disk().salt, salt);
    EXPECT_TRUE(is_permanent_password_set());
    for (const auto& r : log_.records()) {
        EXPECT_EQ(r.message.find("hunter22"), std::string::npos);
        EXPECT_EQ(r.message.find(salt), std::string::npos);
    }

    // Removing it keeps the salt.
    ASSERT_TRUE(set_permanent_password(""));
    EXPECT_EQ(get_permanent_password_storage(), (std::pair<std::string, std::string>{"", salt}));
    EXPECT_FALSE(is_permanent_password_set());
}

TEST_F(PermanentPasswordTest, ChangeCanBeDisabledAndFailedWritesAreReported) {
    put_setting(SettingsTable::builtin_settings, "disable-change-permanent-password", "Y");
    EXPECT_FALSE(set_permanent_password("x"));
    EXPECT_EQ(get_permanent_password_storage().first, "");

    zun_common::config::testing::reset_settings();
    get_config();
    std::filesystem::remove_all(prefs_dir());
    write_file(prefs_dir(), "not a folder");
    EXPECT_FALSE(set_permanent_password("x"));
}

TEST_F(PermanentPasswordTest, PresetPasswords) {
    put_setting(SettingsTable::preset_settings, "password", "clear-preset");
    EXPECT_TRUE(has_preset_password());
    EXPECT_TRUE(is_permanent_password_preset());
    EXPECT_TRUE(is_permanent_password_set());
    EXPECT_TRUE(set_permanent_password("clear-preset"));
    EXPECT_EQ(get_permanent_password_storage().first, "");  // the preset stays in force

    zun_common::config::testing::reset_settings();
    put_setting(SettingsTable::preset_settings, "password", digest_text("p", "preset-salt"));
    put_setting(SettingsTable::preset_settings, "salt", "preset-salt");
    EXPECT_TRUE(has_preset_password());
    EXPECT_TRUE(set_permanent_password("p"));
    EXPECT_TRUE(is_permanent_password_preset());
    EXPECT_TRUE(set_permanent_password("other"));
    EXPECT_FALSE(is_permanent_password_preset());

    zun_common::config::testing::reset_settings();
    put_setting(SettingsTable::preset_settings, "password", "not-a-digest");
    put_setting(SettingsTable::preset_settings, "salt", "s");
    EXPECT_FALSE(has_preset_password());
}

TEST_F(PermanentPasswordTest, StorageValidity) {
    auto hash = *pp::make_hash_storage("a", "b");
    EXPECT_FALSE(pp::is_storage_valid("", true));
    EXPECT_TRUE(pp::is_storage_valid(hash, true));
    EXPECT_FALSE(pp::is_storage_valid(hash, false));
    EXPECT_TRUE(pp::is_storage_valid("01abc", false));
    EXPECT_TRUE(pp::is_storage_valid("x", false));
    EXPECT_TRUE(pp::is_storage_valid(ps::encrypt_stored_value("plain"), false));

    auto junk = "00" + ps::base64_encode(std::vector<std::uint8_t>(48, 5));
    EXPECT_FALSE(pp::is_storage_valid(junk, true));
    EXPECT_TRUE(log_.contains("Permanent password storage looks encrypted but cannot be decrypted"));

    auto sealed = ps::symmetric_crypt(std::vector<std::uint8_t>{'n', 'o', 'p', 'e'}, true);
    auto not_a_hash = "01" + ps::base64_encode(*sealed);
    EXPECT_FALSE(pp::is_storage_valid(not_a_hash, true));
    EXPECT_TRUE(log_.contains("Permanent password storage looks current but cannot be decoded as a hash"));
}

TEST_F(PermanentPasswordTest, SaltRules) {
    auto salt = get_salt();
    EXPECT_EQ(salt.size(), 32u);
    EXPECT_EQ(get_salt(), salt);
    ASSERT_TRUE(set_permanent_password("pw"));

    set_salt("different");
    EXPECT_EQ(get_permanent_password_storage().second, salt);
    EXPECT_TRUE(log_.contains("Refusing to set salt because permanent password is hashed"));

    auto held = get_config();
    held.salt.clear();
    set_config(held);
    auto fresh = get_salt();
    EXPECT_EQ(fresh.size(), 32u);
    EXPECT_TRUE(log_.contains("Salt is empty but permanent password is hashed and salt is empty"));
}

TEST_F(PermanentPasswordTest, UnlockPin) {
    set_unlock_pin("2468");
    EXPECT_EQ(get_unlock_pin(), "2468");
    auto disk = load_config2_path(prefs_dir() / "Kestrova2.toml");
    ASSERT_TRUE(disk.has_value());
    EXPECT_EQ(ps::decrypt_stored_value(disk->unlock_pin, "00").text, "2468");

    set_unlock_pin(std::string(129, '9'));  // too long to seal: refused, nothing changes
    EXPECT_EQ(get_unlock_pin(), "2468");

    put_setting(SettingsTable::builtin_settings, "disable-unlock-pin", "Y");
    EXPECT_EQ(get_unlock_pin(), "");
    set_unlock_pin("1111");
    zun_common::config::testing::reset_settings();
    EXPECT_EQ(get_unlock_pin(), "2468");
}

}  // namespace
