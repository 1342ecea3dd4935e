#include "config/main_config.h"
#include "config/permanent_password.h"
#include "config/record_toml.h"
#include "config_sandbox.h"
#include "password_security/password_security.h"

namespace {

using namespace zun_common::config;
using zun_common::log::Level;
namespace ps = zun_common::password_security;
using config_test::ConfigSandbox;

class MainConfigTest : public ConfigSandbox {
protected:
    std::filesystem::path file() const { return prefs_dir() / "Kestrova.toml"; }

    Config on_disk() const {
        auto r = load_config_path(file());
        EXPECT_TRUE(r.has_value());
        return r.value_or(Config{});
    }

    // A value sealed under another machine's identifier.
    static std::string sealed_elsewhere(std::string_view plain) {
        macos_standin::machine::testing::set_platform_uuid_source(
            [] { return std::expected<std::string, std::string>("OTHER-MACHINE"); });
        ps::testing::reset_machine_uid();
        auto sealed = ps::encrypt_stored_value(plain);
        macos_standin::machine::testing::set_platform_uuid_source(
            [] { return std::expected<std::string, std::string>(config_test::kMachineUuid); });
        ps::testing::reset_machine_uid();
        return sealed;
    }
};

TEST_F(MainConfigTest, FirstUseWithoutFileMakesAndStoresAnId) {
    EXPECT_EQ(get_id(), "454177878");
    auto disk = on_disk();
    EXPECT_TRUE(disk.id.empty());
    EXPECT_EQ(ps::decrypt_stored_value(disk.enc_id, "00").text, "454177878");
    EXPECT_EQ(log_.messages(Level::warn), std::vector<std::string>{"ID is invalid, generating new one"});
    EXPECT_TRUE(log_.contains("Generated id 454177878"));
    EXPECT_FALSE(log_.contains("Failed to load config"));
}

TEST_F(MainConfigTest, IdFromHardwareAddress) {
    struct Case {
        std::optional<macos_standin::network::HardwareAddress> address;
        std::optional<std::string> id;
    };
    for (const auto& c : std::vector<Case>{{{{0, 0, 0, 0, 0, 1}}, "1"},
                                           {{{0xAA, 0xBB, 0xFF, 0xFF, 0xFF, 0xFF}}, "536870911"},
                                           {std::nullopt, std::nullopt}}) {
        set_hardware_address(c.address);
        EXPECT_EQ(id_from_mac(), c.id);
    }
    macos_standin::network::testing::set_link_layer_addresses(
        std::expected<std::vector<macos_standin::network::LinkLayerEntry>, std::string>(std::unexpected("no list")));
    EXPECT_EQ(id_from_mac(), std::nullopt);
}

TEST_F(MainConfigTest, PlainIdIsMovedIntoItsEncryptedField) {
    write_file(file(), "id = '123456789'\n");
    EXPECT_EQ(get_id(), "123456789");
    auto disk = on_disk();
    EXPECT_TRUE(disk.id.empty());
    EXPECT_EQ(ps::decrypt_stored_value(disk.enc_id, "00").text, "123456789");
    EXPECT_TRUE(log_.messages(Level::warn).empty());
    auto text = read_file(file());
    EXPECT_FALSE(text.starts_with("id = "));
    EXPECT_EQ(text.find("\nid = "), std::string::npos);
}

TEST_F(MainConfigTest, IdSealedOnAnotherMachineIsReplaced) {
    write_file(file(), "enc_id = '" + sealed_elsewhere("987") + "'\n");
    EXPECT_EQ(get_id(), "454177878");
    EXPECT_EQ(log_.messages(Level::warn), std::vector<std::string>{"ID is invalid, generating new one"});
}

TEST_F(MainConfigTest, HostNameAsIdWhenBuiltInSettingsAllowIt) {
    put_setting(SettingsTable::builtin_settings, "allow-hostname-as-id", "Y");
    macos_standin::network::testing::set_host_name(std::expected<std::string, std::string>("Office Mac"));
    EXPECT_EQ(get_id(), "Office-Mac");

    fresh_store();
    std::filesystem::remove(file());
    put_setting(SettingsTable::builtin_settings, "allow-hostname-as-id", "Y");
    macos_standin::network::testing::set_host_name(std::expected<std::string, std::string>(std::unexpected("no name")));
    EXPECT_EQ(get_id(), "454177878");
    EXPECT_TRUE(log_.contains("Failed to get hostname, \"no name\", fallback to auto id"));
}

TEST_F(MainConfigTest, NoWayToMakeAnIdWritesNothing) {
    set_hardware_address(std::nullopt);
    EXPECT_EQ(get_id(), "");
    EXPECT_EQ(log_.messages(Level::error, "zun_common::config"), std::vector<std::string>(3, "Failed to generate new id"));
    EXPECT_FALSE(std::filesystem::exists(file()));
    set_hardware_address(macos_standin::network::HardwareAddress{0, 0, 0, 0, 0, 7});
    EXPECT_EQ(get_id(), "7");  // the next call tries again
}

TEST_F(MainConfigTest, KeyPairIsMadeOnceAndStoredInTheBackground) {
    auto pair = get_key_pair();
    ASSERT_EQ(pair.secret_key.size(), 64u);
    ASSERT_EQ(pair.public_key.size(), 32u);
    EXPECT_TRUE(std::equal(pair.public_key.begin(), pair.public_key.end(), pair.secret_key.begin() + 32));
    EXPECT_TRUE(log_.contains("Generated new keypair for id: "));
    zun_common::config::testing::wait_for_background_stores();
    EXPECT_EQ(on_disk().key_pair, pair);
    log_.clear();
    EXPECT_EQ(get_key_pair(), pair);
    EXPECT_FALSE(log_.contains("Generated new keypair"));

    // A new process reads the stored pair and writes nothing.
    fresh_store();
    auto before = read_file(file());
    EXPECT_EQ(get_key_pair(), pair);
    EXPECT_EQ(read_file(file()), before);
}

TEST_F(MainConfigTest, SetConfigReplacesStoresAndDropsTheCachedPair) {
    auto pair = get_key_pair();
    zun_common::config::testing::wait_for_background_stores();
    auto current = get_config();
    EXPECT_FALSE(set_config(current));

    auto changed = current;
    changed.keys_confirmed["k"] = true;
    EXPECT_TRUE(set_config(changed));
    EXPECT_EQ(on_disk().keys_confirmed, changed.keys_confirmed);
    EXPECT_FALSE(log_.contains("key pair cache invalidated"));
    EXPECT_EQ(get_key_pair(), pair);

    auto other = changed;
    other.key_pair = KeyPair(Bytes(64, 7), Bytes(32, 7));
    EXPECT_TRUE(set_config(other));
    EXPECT_TRUE(log_.contains("key pair cache invalidated"));
    EXPECT_EQ(get_key_pair(), other.key_pair);
}

TEST_F(MainConfigTest, SetConfigReportsAFailedWrite) {
    auto current = get_config();
    std::filesystem::remove_all(prefs_dir());
    write_file(prefs_dir(), "not a folder");
    current.key_confirmed = true;
    EXPECT_FALSE(set_config(current));
    EXPECT_FALSE(get_config().key_confirmed);  // the record in memory stays as the file has it
    EXPECT_TRUE(log_.contains("Failed to store  config: "));
}

TEST_F(MainConfigTest, StoreNeverWritesPlainPasswordsOrInvalidHashes) {
    // "00" and three letters is not a sealed value: a plain password, stored sealed.
    write_file(file(), "password = '00abc'\n");
    auto held = get_config();
    EXPECT_EQ(held.password, "00abc");
    Config::store(held);
    auto disk = on_disk();
    EXPECT_NE(disk.password, "00abc");
    EXPECT_EQ(ps::decrypt_stored_value(disk.password, "00").text, "00abc");
    // Storing again without a change keeps the same stored form.
    Config::store(held);
    EXPECT_EQ(on_disk().password, disk.password);

    // A hash form without its salt cannot be used: the store writes neither.
    auto hash = permanent_password::make_hash_storage("secret", "salt");
    ASSERT_TRUE(hash.has_value());
    Config bad;
    bad.password = *hash;
    auto checked = check_password_storage(bad);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), "Permanent password hash storage requires a non-empty salt");
    Config::store(bad);
    EXPECT_TRUE(on_disk().password.empty());
    EXPECT_TRUE(on_disk().salt.empty());
    EXPECT_TRUE(log_.contains("Clearing invalid permanent password storage before storing config: "
                              "Permanent password hash storage requires a non-empty salt"));
}

TEST_F(MainConfigTest, FieldSettersWriteOnlyOnChange) {
    get_id();
    set_key_confirmed(true);
    auto with_flags = get_config();
    with_flags.keys_confirmed = {{"a", true}};
    set_config(with_flags);
    set_key_confirmed(true);
    EXPECT_EQ(get_config().keys_confirmed.size(), 1u);

    auto before = read_file(file());
    set_id(get_id());
    set_key_confirmed(true);
    EXPECT_EQ(read_file(file()), before);

    set_key_confirmed(false);
    EXPECT_FALSE(get_key_confirmed());
    EXPECT_TRUE(on_disk().keys_confirmed.empty());
    set_id("77");
    EXPECT_EQ(ps::decrypt_stored_value(on_disk().enc_id, "00").text, "77");
}

TEST_F(MainConfigTest, DebugTextHidesSecrets) {
    Config r;
    r.id = "1";
    r.password = "hunter2";
    r.salt = "pepper";
    r.key_pair = KeyPair(Bytes(64, 9), Bytes(32, 9));
    auto text = debug_text(r);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("pepper"), std::string::npos);
    EXPECT_NE(text.find("password: <present>"), std::string::npos);
    EXPECT_EQ(text.rfind("Config { id: \"1\"", 0), 0u);
}

}  // namespace
