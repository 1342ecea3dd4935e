#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <toml++/toml.h>

#include "common/runtime.h"
#include "config/app_paths.h"
#include "config/config2.h"
#include "config/config_file.h"
#include "config/main_config.h"
#include "config/options.h"
#include "config/permanent_password.h"
#include "config/record_toml.h"
#include "config/settings.h"
#include "log/log.h"
#include "password_security/password_security.h"
#include "support.h"
#include "trusted_devices/authority.h"
#include "trusted_devices/storage.h"
#include "trusted_devices/sync.h"

namespace td = kestrova::trusted_devices;
namespace zc = zun_common::config;
namespace ps = zun_common::password_security;
using namespace td_test;
using zun_common::log::Level;

namespace {

// What one write of the second configuration file held.
struct Config2Write {
    std::map<std::string, std::string> options;
    std::optional<Grants> grants;
};

std::optional<Grants> open_grants(const std::string& v2) {
    if (v2.size() < 3) return std::nullopt;
    auto sealed = ps::base64_decode(std::string_view(v2).substr(2));
    auto plain = sealed ? ps::symmetric_crypt(*sealed, false) : std::nullopt;
    if (!plain) return std::nullopt;
    auto g = td::storage::read_grants(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
    return g ? std::optional<Grants>(*g) : std::nullopt;
}

class SyncTest : public TrustedDevicesTest {
protected:
    ~SyncTest() override { zc::testing::set_before_rename_hook({}); }

    // Records every write of the second file; fails writes of the main file while `fail_main` is set.
    void watch_writes() {
        zc::testing::set_before_rename_hook([this](const std::filesystem::path& temporary) {
            if (temporary.stem() == "Kestrova") {
                if (on_main_write_) on_main_write_();
                return !fail_main_;
            }
            std::ifstream in(temporary);
            std::stringstream text;
            text << in.rdbuf();
            auto table = toml::parse(text.str());
            Config2Write write;
            if (auto* options = table["options"].as_table()) {
                for (const auto& [k, v] : *options) write.options[std::string(k.str())] = v.value_or(std::string());
            }
            write.grants = open_grants(table["trusted_devices_v2"].value_or(std::string()));
            const bool refused = !refuse_option_.empty() && write.options.contains(refuse_option_);
            writes_.push_back(std::move(write));
            return !refused;
        });
    }

    // A stored set of two grants bound to the current scope.
    Grants store_bound_grants() {
        Grants g;
        g.scope = current_scope();
        g.generation = digest_of(200);
        g.records = {grant(1, kNow - kDay, 0), grant(2, kNow - kDay, kNow + 30 * kDay)};
        store(g);
        return g;
    }

    static td::OptionMap stored_options() { return zc::get_config2().options; }
    static td::OptionMap with(td::OptionMap map, const std::string& key, const std::string& value) {
        map[key] = value;
        return map;
    }

    std::vector<Config2Write> writes_;
    bool fail_main_ = false;
    // A write of the second file whose options hold this key fails.
    std::string refuse_option_;
    std::function<void()> on_main_write_;
};

TEST_F(SyncTest, TwoFactorChangeRevokesThenBindsToTheNewScope) {
    set_option("2fa", "a");
    store_bound_grants();
    watch_writes();
    const auto options = with(stored_options(), "2fa", "b");
    ASSERT_TRUE(td::policy::apply_options(options, true).has_value());

    ASSERT_GE(writes_.size(), 3u);
    const auto& revoke = writes_.front();
    ASSERT_TRUE(revoke.grants.has_value());
    EXPECT_EQ(revoke.options.at("2fa"), "a");  // revoked before the option is applied
    EXPECT_FALSE(revoke.grants->scope.has_value());
    EXPECT_TRUE(revoke.grants->records.empty());
    const auto& rebind = writes_.back();
    ASSERT_TRUE(rebind.grants.has_value());
    EXPECT_EQ(rebind.options.at("2fa"), "b");
    EXPECT_EQ(rebind.grants->scope, current_scope());
    EXPECT_TRUE(rebind.grants->records.empty());
    EXPECT_NE(rebind.grants->generation, revoke.grants->generation);
    EXPECT_EQ(stored_grants(), rebind.grants);
}

TEST_F(SyncTest, TwoFactorChangeWithoutGrantsWritesNoGrantSet) {
    ASSERT_TRUE(td::policy::apply_options({{"2fa", "x"}}, true).has_value());
    EXPECT_EQ(zc::get_option("2fa"), "x");
    EXPECT_EQ(fields(), (std::pair<std::string, std::string>{"", ""}));
}

TEST_F(SyncTest, LifetimeChangesOnlyShortenExpiries) {
    auto g = store_bound_grants();
    ASSERT_TRUE(td::policy::apply_options(with(stored_options(), "trusted-device-expiration-days", "7"), false));
    auto after = stored_grants();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->records[0].info.expires_at, kNow + 7 * kDay);  // never expired, now does
    EXPECT_EQ(after->records[1].info.expires_at, kNow + 7 * kDay);
    EXPECT_EQ(after->scope, g.scope);
    EXPECT_EQ(zc::get_option("trusted-device-expiration-days"), "7");

    ASSERT_TRUE(td::policy::apply_options(with(stored_options(), "trusted-device-expiration-days", "90"), false));
    auto longer = stored_grants();
    ASSERT_TRUE(longer.has_value());
    EXPECT_EQ(longer->records, after->records);

    ASSERT_TRUE(td::policy::apply_options(with(stored_options(), "trusted-device-expiration-days", "0"), false));
    auto never = stored_grants();
    ASSERT_TRUE(never.has_value());
    for (const auto& r : never->records) EXPECT_EQ(r.info.expires_at, 0);
}

TEST_F(SyncTest, LifetimeChangeLeavesGrantsOfAnotherScopeAlone) {
    Grants other;
    other.scope = digest_of(9);
    other.records = {grant(1, kNow - kDay, 0)};
    store(other);
    const auto before = fields();
    zun_common::log::Capture capture;
    ASSERT_TRUE(td::policy::apply_options({{"trusted-device-expiration-days", "7"}}, false));
    ASSERT_TRUE(td::policy::apply_options({{"trusted-device-expiration-days", "1"}}, false));
    EXPECT_EQ(fields(), before);
    EXPECT_EQ(zc::get_option("trusted-device-expiration-days"), "1");
    EXPECT_EQ(capture.messages(Level::warn, "libkestrova::trusted_devices::policy"),
              std::vector<std::string>{
                  "Trusted-device grants remain out of sync; applying options without changing those grants"});
}

TEST_F(SyncTest, ScopeCheckBlocksTheWriteWhileFilesAreOutOfSync) {
    store_bound_grants();
    // Another process changes the second file behind the running configuration.
    auto on_disk = zc::load_config2_from(zc::config_file_path("2"));
    ASSERT_TRUE(on_disk.has_value());
    on_disk->options["2fa"] = "elsewhere";
    ASSERT_TRUE(zc::store_path(zc::config_file_path("2"), *on_disk).has_value());
    auto result = td::policy::apply_options({{"2fa", "new"}}, true);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(),
              "Trusted-device authentication settings are out of sync; reconnect after configuration sync");
    EXPECT_EQ(zc::get_option("2fa"), "");
}

TEST_F(SyncTest, PasswordWritesRevokeOnlyWhenTheyChangeThePassword) {
    zc::put_setting(zc::SettingsTable::preset_settings, "password", "preset");
    auto g = store_bound_grants();
    const auto before = fields();
    auto same_as_preset = td::policy::apply_permanent_password("preset", true);
    ASSERT_TRUE(same_as_preset.has_value()) << same_as_preset.error().text();
    EXPECT_TRUE(*same_as_preset);
    EXPECT_EQ(fields(), before);

    auto config = zc::get_config();
    config.password = "stored";
    config.salt = "salt";
    zc::set_config(config);
    zc::put_setting(zc::SettingsTable::preset_settings, "password", "");
    // Rebind the grants to the scope that now holds a stored password.
    g.scope = current_scope();
    store(g);
    auto same_again = td::policy::apply_permanent_password("stored", true);
    ASSERT_TRUE(same_again.has_value()) << same_again.error().text();
    auto after = stored_grants();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->records.empty());
    EXPECT_EQ(after->scope, current_scope());
}

TEST_F(SyncTest, SaltWritesRevokeOnlyWhenTheSaltDiffers) {
    auto config = zc::get_config();
    config.salt = "salt";
    zc::set_config(config);
    store_bound_grants();
    const auto before = fields();
    ASSERT_TRUE(td::policy::apply_salt("salt", false).has_value());
    EXPECT_EQ(fields(), before);
    ASSERT_TRUE(td::policy::apply_salt("other", true).has_value());
    EXPECT_EQ(zc::get_config().salt, "other");
    auto after = stored_grants();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->records.empty());
    EXPECT_EQ(after->scope, current_scope());
}

TEST_F(SyncTest, FailureAfterTheRevokeLeavesTheGrantsRevokedAndIsLogged) {
    store_bound_grants();
    watch_writes();
    on_main_write_ = [this] { random_.fail = true; };  // the rebind gets no fresh generation
    zun_common::log::Capture capture;
    auto result = td::policy::apply_permanent_password("new password", true);
    ASSERT_FALSE(result.has_value());
    const std::string expected = "Could not initialize secure random generation";
    EXPECT_EQ(result.error().text(), expected);
    EXPECT_FALSE(zc::get_config().password.empty());  // the write stays applied
    auto after = stored_grants();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->records.empty());
    EXPECT_FALSE(after->scope.has_value());
    EXPECT_EQ(capture.messages(Level::warn, "libkestrova::trusted_devices::policy"),
              std::vector<std::string>{"Trusted-device grants were revoked and stay without an authentication scope: " +
                                       expected});
}

// A password the file does not take is not in force: the write answers false,
// the running settings are the stored ones, and the revoked set is bound to
// their scope (a grant is never kept across a change that was attempted).
TEST_F(SyncTest, APasswordWriteWhoseStoreFailsKeepsTheRunningPassword) {
    store_bound_grants();
    const auto before = zc::get_permanent_password_storage();
    watch_writes();
    fail_main_ = true;
    auto result = td::policy::apply_permanent_password("new password", true);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_FALSE(*result);
    EXPECT_EQ(zc::get_permanent_password_storage(), before);
    auto after = stored_grants();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->records.empty());
    EXPECT_EQ(after->scope, current_scope());
}

// An options map the file does not take is an error on every road of the
// write, and the running options stay the stored ones.
TEST_F(SyncTest, AnOptionsWriteWhoseStoreFailsIsAnError) {
    struct Case {
        const char* name;
        const char* key;
        const char* value;
        bool check_scope;
    };
    const Case cases[] = {
        {"two-factor change with grants", "2fa", "b", true},
        {"lifetime change with bound grants", "trusted-device-expiration-days", "7", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_option("2fa", "a");
        set_option("trusted-device-expiration-days", "30");
        store_bound_grants();
        const auto before = stored_options();
        watch_writes();
        refuse_option_ = "x-refused";
        auto options = with(with(stored_options(), c.key, c.value), "x-refused", "1");
        auto result = td::policy::apply_options(options, c.check_scope);
        zc::testing::set_before_rename_hook({});
        refuse_option_.clear();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), "Failed to store the options");
        EXPECT_EQ(stored_options(), before);
        EXPECT_EQ(zc::get_option("x-refused"), "");
    }
}

TEST_F(SyncTest, ConfigurationSyncStoresGrantFieldsOnlyWithAConsistentScope) {
    Grants g;
    g.scope = current_scope();
    g.records = {grant(1, kNow - kDay, 0)};
    Grants sealed_by_shell = g;
    store(sealed_by_shell);
    const std::string v2 = fields().first;
    put_fields(std::nullopt, "");

    auto config = zc::get_config();
    auto config2 = zc::get_config2();
    config2.options["2fa"] = "otp";
    config2.trusted_devices_v2 = zc::TomlValue(v2);
    ASSERT_TRUE(td::sync_config(config, config2).has_value());
    EXPECT_EQ(zc::get_option("2fa"), "otp");
    EXPECT_EQ(fields().first, v2);

    // A sync whose main record does not reach the disk.
    put_fields(std::nullopt, "");
    watch_writes();
    fail_main_ = true;
    config.password = "changed";
    config.salt = "s";
    config2.options["2fa"] = "otp2";
    zun_common::log::Capture capture;
    auto result = td::sync_config(config, config2);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(),
              "Trusted-device authentication settings are out of sync; reconnect after configuration sync");
    EXPECT_EQ(zc::get_option("2fa"), "otp2");
    EXPECT_EQ(fields().first, "");
    EXPECT_EQ(capture.messages(Level::warn, "libkestrova::trusted_devices::policy").size(), 1u);
}

TEST_F(SyncTest, PoisonedLockFailsEveryTask) {
    store_bound_grants();
    try {
        auto guard = td::storage::lock();
        throw std::runtime_error("mid-update");
    } catch (const std::runtime_error&) {
    }
    const std::string text = "Trusted-device storage lock is poisoned";
    EXPECT_EQ(td::sync_config(zc::get_config(), zc::get_config2()).error().text(), text);
    EXPECT_EQ(td::policy::apply_options({{"2fa", "x"}}, true).error().text(), text);
    EXPECT_EQ(td::policy::apply_salt("x", false).error().text(), text);
    EXPECT_EQ(td::policy::apply_permanent_password("x", false).error().text(), text);
    EXPECT_EQ(zc::get_option("2fa"), "");
}

TEST_F(SyncTest, OptionsWriteDecidesTheScopeCheckAndRunsOnTheBlockingPool) {
    set_option("2fa", "a");
    store_bound_grants();
    auto runtime = kestrova::common::Runtime::build();
    ASSERT_TRUE(runtime.has_value());
    auto result = (*runtime)->block_on(td::config::set_options(with(stored_options(), "2fa", "b")));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(zc::get_option("2fa"), "b");
    auto rebound = stored_grants();
    ASSERT_TRUE(rebound.has_value());
    EXPECT_TRUE(rebound->records.empty());
    EXPECT_EQ(rebound->scope, current_scope());
}

}  // namespace
