#include <cstdio>
#include <cstdlib>
#include <set>

#include "config/config2.h"
#include "config/local_config.h"
#include "config/options.h"
#include "config/record_toml.h"
#include "config_sandbox.h"

namespace {

using namespace zun_common::config;
using config_test::ConfigSandbox;

class OptionsTest : public ConfigSandbox {
protected:
    std::filesystem::path file() const { return prefs_dir() / "Kestrova2.toml"; }
    std::map<std::string, std::string> stored() const {
        auto r = load_config2_path(file());
        return r ? r->options : std::map<std::string, std::string>{};
    }
};

TEST_F(OptionsTest, KeyListsAreComplete) {
    EXPECT_EQ(display_keys().size(), 29u);
    EXPECT_EQ(local_keys().size(), 49u);
    EXPECT_EQ(server_keys().size(), 62u);
    EXPECT_EQ(builtin_keys().size(), 36u);
    for (const auto* list : {&display_keys(), &local_keys(), &server_keys(), &builtin_keys()}) {
        std::set<std::string_view> unique(list->begin(), list->end());
        EXPECT_EQ(unique.size(), list->size());
    }
}

TEST_F(OptionsTest, LookupOrderOverrideStoredDefault) {
    EXPECT_EQ(get_option("nowhere"), "");
    put_setting(SettingsTable::default_settings, "d", "default");
    put_setting(SettingsTable::default_settings, "o", "default");
    put_setting(SettingsTable::override_settings, "o", "fixed");
    put_setting(SettingsTable::override_settings, "empty-fixed", "");
    Config2 record;
    record.options = {{"d", ""}, {"o", "stored"}, {"empty-fixed", "stored"}, {"s", "stored"}};
    set_config2(record);

    EXPECT_EQ(get_option("o"), "fixed");
    EXPECT_EQ(get_option("d"), "");  // a stored empty value hides the default
    EXPECT_EQ(get_option("empty-fixed"), "");
    EXPECT_EQ(get_option("s"), "stored");
    auto all = get_options();
    EXPECT_EQ(all.at("o"), "fixed");
    EXPECT_EQ(all.at("d"), "");
    EXPECT_EQ(all.at("s"), "stored");
}

TEST_F(OptionsTest, SetterKeepsOnlyWhatDiffersFromTheCustomClient) {
    put_setting(SettingsTable::override_settings, "fixed", "F");
    put_setting(SettingsTable::default_settings, "with-default", "D");

    set_option("with-default", "X");
    EXPECT_EQ(stored().at("with-default"), "X");
    set_option("with-default", "D");  // equal to the default: removed
    EXPECT_FALSE(stored().contains("with-default"));
    EXPECT_EQ(get_option("with-default"), "D");

    set_option("plain", "1");
    set_option("plain", "");  // empty removes
    EXPECT_FALSE(stored().contains("plain"));

    Config2 record = get_config2();
    record.options["fixed"] = "stored";
    set_config2(record);
    set_option("fixed", "anything");  // fixed by the override table: the stored entry goes
    EXPECT_FALSE(stored().contains("fixed"));
    EXPECT_EQ(get_option("fixed"), "F");
}

TEST_F(OptionsTest, SettersWriteOnlyWhenTheMapChanged) {
    set_option("k", "v");
    auto stamp = std::filesystem::last_write_time(file());
    std::filesystem::last_write_time(file(), stamp - std::chrono::hours(1));
    auto old_stamp = std::filesystem::last_write_time(file());
    set_option("k", "v");
    set_option("absent", "");
    set_options({{"k", "v"}});
    EXPECT_EQ(std::filesystem::last_write_time(file()), old_stamp);
}

TEST_F(OptionsTest, SetOptionsFiltersButKeepsEmptyValues) {
    put_setting(SettingsTable::override_settings, "fixed", "F");
    put_setting(SettingsTable::default_settings, "d", "D");
    put_setting(SettingsTable::default_settings, "empty-default", "");
    set_options({{"fixed", "x"}, {"d", "D"}, {"e", ""}, {"empty-default", ""}, {"n", "1"}});
    EXPECT_EQ(stored(), (std::map<std::string, std::string>{{"e", ""}, {"n", "1"}}));
}

TEST_F(OptionsTest, LocalOptionsAndTheLangDefaultCase) {
    put_setting(SettingsTable::default_local_settings, "theme", "light");
    EXPECT_EQ(get_local_option("theme"), "light");
    set_local_option("theme", "dark");
    EXPECT_EQ(get_local_option("theme"), "dark");
    put_setting(SettingsTable::override_local_settings, "theme", "system");
    EXPECT_EQ(get_local_option("theme"), "system");

    auto path = prefs_dir() / "Kestrova_local.toml";
    set_local_option("lang", "default");
    EXPECT_EQ(get_local_config().options.at("lang"), "");
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
    auto old_stamp = std::filesystem::last_write_time(path);
    set_local_option("lang", "default");  // written every time
    EXPECT_NE(std::filesystem::last_write_time(path), old_stamp);
    set_local_option("lang", "");
    EXPECT_FALSE(get_local_config().options.contains("lang"));
}

TEST_F(OptionsTest, BuiltInChecksCompareWholeValues) {
    EXPECT_FALSE(is_register_device_disabled());
    for (const char* value : {"n", "no", "N "}) {
        put_setting(SettingsTable::builtin_settings, "register-device", value);
        EXPECT_FALSE(is_register_device_disabled()) << value;
    }
    put_setting(SettingsTable::builtin_settings, "register-device", "N");
    EXPECT_TRUE(is_register_device_disabled());
    put_setting(SettingsTable::builtin_settings, "disable-change-permanent-password", "Y");
    put_setting(SettingsTable::builtin_settings, "disable-unlock-pin", "y");
    EXPECT_TRUE(is_change_permanent_password_disabled());
    EXPECT_FALSE(is_unlock_pin_disabled());
}

TEST_F(OptionsTest, RandomStringUsesOnlyTheAlphabet) {
    auto text = random_string(2000, kSaltAlphabet);
    ASSERT_EQ(text.size(), 2000u);
    for (char c : text) EXPECT_NE(kSaltAlphabet.find(c), std::string_view::npos) << c;
    EXPECT_EQ(random_string(3, "z"), "zzz");
    EXPECT_NE(random_string(32, kSaltAlphabet), random_string(32, kSaltAlphabet));
}

}  // namespace

namespace {

// A process-wide object made after `make_stores` still reads the stores in
// its destructor, however late in the exit the record was first loaded.
TEST(StoresDeathTest, AnObjectMadeAfterTheStoresReadsThemInItsDestructor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            zun_common::config::make_stores();
            struct Reader {
                ~Reader() { std::fprintf(stderr, "probe=%s\n", zun_common::config::get_local_option("probe").c_str()); }
            };
            static Reader reader;
            zun_common::config::put_setting(zun_common::config::SettingsTable::default_local_settings, "probe", "kept");
            (void)zun_common::config::get_local_option("probe");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "probe=kept");
}

}  // namespace
