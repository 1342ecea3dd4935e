#include "config/config2.h"
#include "config/local_config.h"
#include "config/options.h"
#include "config/permanent_password.h"
#include "config/record_toml.h"
#include "config_sandbox.h"
#include "password_security/password_security.h"

namespace {

using namespace zun_common::config;
using namespace std::chrono_literals;
using zun_common::log::Level;
namespace ps = zun_common::password_security;
using config_test::ConfigSandbox;

class Config2Test : public ConfigSandbox {
protected:
    std::filesystem::path file() const { return prefs_dir() / "Kestrova2.toml"; }
    Config2 on_disk() const {
        auto r = load_config2_path(file());
        EXPECT_TRUE(r.has_value());
        return r.value_or(Config2{});
    }
};

TEST_F(Config2Test, NoFileGivesDefaultsAndFirstStoreCreatesIt) {
    EXPECT_EQ(get_config2(), Config2{});
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(log_.records().empty());
    set_option("access-mode", "full");
    EXPECT_EQ(read_file(file()),
              "rendezvous_server = ''\nnat_type = 0\nserial = 0\nunlock_pin = ''\n\n[options]\naccess-mode = 'full'\n");
}

TEST_F(Config2Test, UnparsableFileLoadsDefaultsThenStoreDropsTrustFields) {
    write_file(file(), "trusted_devices = 'x'\nnot toml at all\n");
    EXPECT_EQ(get_config2(), Config2{});
    EXPECT_EQ(log_.messages(Level::error, "zun_common::config"),
              std::vector<std::string>{"Failed to load config '" + file().string() + "': Bad TOML data"});
    set_option("k", "v");
    EXPECT_TRUE(log_.contains("Invalid configuration file; saving settings without trust credentials"));
    auto disk = on_disk();
    EXPECT_EQ(disk.options.at("k"), "v");
    EXPECT_TRUE(disk.trusted_devices.empty());
}

TEST_F(Config2Test, StoreCarriesOverTheFilesTrustFields) {
    write_file(file(), "trusted_devices = 'old'\ntrusted_devices_v2 = '00disk'\n");
    auto held = get_config2();
    held.trusted_devices_v2 = TomlValue{std::string("00memory")};
    held.options["a"] = "1";
    EXPECT_TRUE(set_config2(held));
    auto disk = on_disk();
    EXPECT_EQ(disk.trusted_devices, "old");
    EXPECT_EQ(disk.trusted_devices_v2, TomlValue{std::string("00disk")});
    EXPECT_EQ(disk.options.at("a"), "1");
    EXPECT_FALSE(set_config2(held));  // equal: nothing written

    auto grants = read_trusted_device_fields();
    ASSERT_TRUE(grants.has_value());
    EXPECT_EQ(*grants, (std::pair<std::string, std::string>{"00disk", "old"}));
    EXPECT_EQ(has_trusted_device_grants(), true);
}

TEST_F(Config2Test, TrustFieldsAreWrittenOnlyByTheirOwnStore) {
    set_option("keep", "me");
    Config2 wanted;
    wanted.trusted_devices = "legacy";
    wanted.trusted_devices_v2 = TomlValue{std::string("00new")};
    wanted.options["ignored"] = "x";
    ASSERT_TRUE(store_trusted_device_fields(wanted).has_value());
    auto disk = on_disk();
    EXPECT_EQ(disk.trusted_devices_v2, wanted.trusted_devices_v2);
    EXPECT_EQ(disk.options, (std::map<std::string, std::string>{{"keep", "me"}}));
    EXPECT_EQ(get_config2().trusted_devices, "legacy");

    // Already in the file: nothing written, memory follows the file.
    auto before = read_file(file());
    ASSERT_TRUE(store_trusted_device_fields(wanted).has_value());
    EXPECT_EQ(read_file(file()), before);

    Config2 not_text;
    not_text.trusted_devices_v2 = TomlValue{std::int64_t{5}};
    auto refused = store_trusted_device_fields(not_text);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Invalid trusted-device grants field");

    Config2 absent;
    ASSERT_TRUE(store_trusted_device_fields(absent).has_value());
    EXPECT_EQ(read_file(file()).find("trusted_devices"), std::string::npos);
    EXPECT_EQ(has_trusted_device_grants(), false);
}

TEST_F(Config2Test, NonTextGrantsInTheFile) {
    write_file(file(), "trusted_devices_v2 = 42\n");
    EXPECT_EQ(read_trusted_device_fields().error(), "Invalid trusted-device grants field");
    EXPECT_EQ(has_trusted_device_grants(), true);
    set_option("k", "v");
    EXPECT_TRUE(log_.contains("Invalid trusted-device grants field; saving settings without V2 trust credentials"));
    EXPECT_FALSE(on_disk().trusted_devices_v2.has_value());

    write_file(file(), "nat_type = \n");
    EXPECT_EQ(load_config2_from(file()).error(), "Invalid configuration file");
    EXPECT_EQ(read_trusted_device_fields().error(), "Invalid configuration file");
}

TEST_F(Config2Test, UnreadableFileSkipsStoresWithRateLimitedLines) {
    if (::geteuid() == 0) {
        // Root reads files whatever their mode: make the file unreadable by other means.
        std::filesystem::create_directories(file());
    } else {
        write_file(file(), "serial = 5\n");
        std::filesystem::permissions(file(), std::filesystem::perms::none);
    }
    constexpr std::string_view limited = "Failed to read config2; skipping save: Failed to";
    set_option("a", "1");
    set_option("a", "2");
    clock_.advance(1s);
    set_option("a", "3");
    clock_.advance(30s);
    set_option("a", "4");
    auto lines = log_.messages(Level::error, "zun_common::config");
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("Failed to load config '"); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with(limited));
    EXPECT_FALSE(lines[0].ends_with(")"));
    EXPECT_TRUE(lines[1].starts_with(limited));
    EXPECT_TRUE(lines[1].ends_with(" (x3)"));
    EXPECT_EQ(get_option("a"), "");  // a skipped store changes nothing in memory either
}

TEST_F(Config2Test, SecretsAreSealedOnDiskAndPlainInMemory) {
    write_file(file(), "unlock_pin = '1234'\n[socks]\nproxy = 'p:1'\nusername = 'u'\npassword = 'pw'\n");
    auto held = get_config2();
    EXPECT_EQ(held.unlock_pin, "1234");
    EXPECT_EQ(held.socks->password, "pw");
    // The plain values were sealed at once on load.
    auto disk = on_disk();
    ASSERT_TRUE(disk.unlock_pin.starts_with("00"));
    EXPECT_EQ(disk.unlock_pin.size(), 2 + 4 * ((4 + 41 + 2) / 3));
    EXPECT_EQ(ps::decrypt_stored_value(disk.unlock_pin, "00").text, "1234");
    EXPECT_EQ(ps::decrypt_stored_value(disk.socks->password, "00").text, "pw");

    // Stores without a change keep the same stored forms.
    set_option("x", "1");
    auto again = on_disk();
    EXPECT_EQ(again.unlock_pin, disk.unlock_pin);
    EXPECT_EQ(again.socks->password, disk.socks->password);
}

TEST_F(Config2Test, ForeignSealedPinIsKeptAsFound) {
    macos_standin::machine::testing::set_platform_uuid_source(
        [] { return std::expected<std::string, std::string>("OTHER"); });
    ps::testing::reset_machine_uid();
    auto foreign = ps::encrypt_stored_value("9999");
    macos_standin::machine::testing::set_platform_uuid_source(
        [] { return std::expected<std::string, std::string>(config_test::kMachineUuid); });
    ps::testing::reset_machine_uid();

    write_file(file(), "unlock_pin = '" + foreign + "'\n");
    auto before = read_file(file());
    EXPECT_EQ(get_config2().unlock_pin, foreign);
    EXPECT_EQ(read_file(file()), before);  // not stored again at load
    set_option("x", "1");
    EXPECT_EQ(on_disk().unlock_pin, foreign);
    EXPECT_TRUE(log_.contains("Duplicate encryption!"));
}

TEST_F(Config2Test, LocalConfigCarriesItsOtherFields) {
    write_file(prefs_dir() / "Kestrova_local.toml",
               "remote_id = 'r'\nsize = [1, 2, 3, 4]\nfav = ['a']\nextra = 1\n[ui_options]\nu = 'v'\n");
    set_local_option("theme", "dark");
    auto disk = load_local_config_path(prefs_dir() / "Kestrova_local.toml");
    ASSERT_TRUE(disk.has_value());
    EXPECT_EQ(disk->remote_id, "r");
    EXPECT_EQ(disk->size, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(disk->fav, std::vector<std::string>{"a"});
    EXPECT_EQ(disk->ui_options.at("u"), "v");
    EXPECT_EQ(disk->options.at("theme"), "dark");
    EXPECT_EQ(read_file(prefs_dir() / "Kestrova_local.toml").find("extra"), std::string::npos);
}

TEST_F(Config2Test, LocalConfigWithDuplicateKeyLoadsDefaults) {
    write_file(prefs_dir() / "Kestrova_local.toml", "remote_id = 'a'\nremote_id = 'b'\n");
    EXPECT_EQ(get_local_config(), LocalConfig{});
    EXPECT_TRUE(log_.contains("Failed to load config '"));
    set_local_option("theme", "dark");
    auto disk = load_local_config_path(prefs_dir() / "Kestrova_local.toml");
    ASSERT_TRUE(disk.has_value());
    EXPECT_EQ(disk->remote_id, "");
}

// A store takes the file's record from what it kept of the file while the
// file is the one it last read or wrote: it writes what a store that reads
// the file again writes.
TEST_F(Config2Test, StoreFromTheKeptRecordWritesWhatAFreshReadWrites) {
    write_file(file(), "trusted_devices = 'legacy'\ntrusted_devices_v2 = \"00a'b\\\"c\\nd\"\n");
    Config2 record;
    record.rendezvous_server = "rs.example.org:21116";
    record.nat_type = 2;
    record.unlock_pin = "2468";
    record.socks = Socks5Server{"127.0.0.1:1080", "user", "pa'ss\"word"};
    record.options = {{"quote'd", "it's \"here\""}, {"back\\slash", "a\\b"}, {"line", "a\nb\tc\x01"},
                      {"unicode \xc3\xa9", "\xc3\xbc \xf0\x9f\x98\x80"}, {"empty", ""}, {"dotted.key", "x"},
                      {std::string("nul\0key", 7), std::string("a\0b", 3)}, {"del\x7f", "\x7f\x1f\r"}, {"", "no name"}};
    for (int i = 0; i < 50; ++i) record.options["k" + std::to_string(i)] = std::to_string(i);
    ASSERT_TRUE(set_config2(record));
    const Config2 held = get_config2();
    const auto store = [&] { return with_config2_write([&](Config2&) { return Config2::store(held); }); };

    ASSERT_TRUE(store());  // from the kept record
    const std::string from_kept = read_file(file());
    EXPECT_EQ(load_config2_path(file()).value(), config2_from_toml(from_kept).value());
    zun_common::config::testing::forget_kept_records();
    ASSERT_TRUE(store());  // after reading the file again
    EXPECT_EQ(read_file(file()), from_kept);
    EXPECT_EQ(load_config2_path(file()).value(), config2_from_toml(from_kept).value());
    auto grants = read_trusted_device_fields();
    ASSERT_TRUE(grants.has_value());
    EXPECT_EQ(*grants, (std::pair<std::string, std::string>{"00a'b\"c\nd", "legacy"}));
}

// A store writes its record into the kept one when nothing else holds it:
// every change of the options between two stores gives the record asked for,
// in the file and in what a load keeps; a record still held elsewhere is
// never written into.
TEST_F(Config2Test, StoresOneAfterAnotherGiveEachRecordAskedFor) {
    using Options = std::map<std::string, std::string>;
    const Options steps[] = {
        {{"b", "2"}, {"d", "4"}},
        {{"b", "2"}, {"d", "4"}},                                // the same again
        {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}},  // new first, middle and last
        {{"a", "one that is longer than a short text"}, {"c", "3"}, {"e", ""}},  // removed, changed
        {{"c", "3"}},                                            // both ends removed
        {},
        {{"z", "26"}},
    };
    write_file(file(), "trusted_devices = 'kept'\n");
    const auto store = [](const Config2& record) {
        return with_config2_write([&](Config2&) { return Config2::store(record); });
    };
    const auto expect_stored = [&](Config2 expected) {
        expected.trusted_devices = "kept";
        EXPECT_EQ(load_config2_path(file()).value(), expected);
        EXPECT_EQ(config2_from_toml(read_file(file())).value(), expected);
    };
    int n = 0;
    for (const auto& options : steps) {
        SCOPED_TRACE(++n);
        Config2 record;
        record.serial = n;
        record.options = options;
        ASSERT_TRUE(store(record));  // into the record of the last step
        expect_stored(record);

        const auto held = load_config2_shared(file());
        ASSERT_TRUE(held.has_value());
        const Config2 held_before = **held;
        record.serial = -n;
        record.options["held"] = "yes";
        ASSERT_TRUE(store(record));
        EXPECT_EQ(**held, held_before);
        expect_stored(record);
    }
}

TEST_F(Config2Test, AFileChangedAfterAStoreIsReadAgain) {
    set_option("a", "1");
    const std::string written = read_file(file());
    const auto stamp = std::filesystem::last_write_time(file());
    const auto with_a = [&](char value) {
        std::string text = written;
        text[text.rfind('1')] = value;
        return text;
    };
    // Changed in place to a text of the same size: only the time tells.
    write_file(file(), with_a('2'));
    std::filesystem::last_write_time(file(), stamp + std::chrono::seconds(1));
    EXPECT_EQ(load_config2_path(file())->options.at("a"), "2");
    // Replaced by another file of the same size and time: the file tells.
    const auto stamp2 = std::filesystem::last_write_time(file());
    const auto other = prefs_dir() / "other.toml";
    write_file(other, with_a('3'));
    std::filesystem::last_write_time(other, stamp2);
    std::filesystem::rename(other, file());
    EXPECT_EQ(load_config2_path(file())->options.at("a"), "3");
    // Changed in place to a longer text; a store then carries over what the
    // file holds now, not what was kept of it.
    write_file(file(), "trusted_devices = 'grown'\n" + written);
    EXPECT_EQ(load_config2_path(file())->trusted_devices, "grown");
    set_option("b", "1");
    const auto stored = config2_from_toml(read_file(file()));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->trusted_devices, "grown");
    EXPECT_EQ(stored->options.at("b"), "1");
}

// Changes that keep the file's size and put its modification time back: a
// change in place still gives the file a new change time, and a time too
// recent to tell a change in the same time step by makes the store compare
// the text.
TEST_F(Config2Test, AFileChangedInPlaceWithItsTimePutBackIsReadAgain) {
    struct Case {
        const char* name;
        std::chrono::seconds age;  // how long before the change the file was written
    } cases[] = {{"just written", 0s}, {"written an hour before", 1h}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file(), "trusted_devices = 'x'\n");
        set_option("case", c.name);
        const std::string written = read_file(file());
        ASSERT_NE(written.find("'x'"), std::string::npos);
        const auto stamp = std::filesystem::last_write_time(file()) - c.age;
        std::filesystem::last_write_time(file(), stamp);
        ASSERT_EQ(load_config2_path(file())->trusted_devices, "x");  // read (and kept) at that time
        std::string changed = written;
        changed.replace(changed.find("'x'"), 3, "'y'");
        write_file(file(), changed);
        std::filesystem::last_write_time(file(), stamp);
        EXPECT_EQ(load_config2_path(file())->trusted_devices, "y");
        // The store carries the file's field over, as it stands now.
        set_option("case", std::string(c.name) + " again");
        EXPECT_EQ(config2_from_toml(read_file(file()))->trusted_devices, "y");
    }
}

// A record with a string that is not UTF-8 is not written (no reader could
// read the file), and it is not kept as the file's record either: a load
// after the refused store gives what the file holds, the last record written.
TEST_F(Config2Test, ARecordThatIsNotUtf8IsNeitherWrittenNorTakenAsTheFile) {
    Config2 good;
    good.options["good"] = "1";
    ASSERT_TRUE(set_config2(good));
    const std::string written = read_file(file());
    Config2 record = good;
    record.options["bad"] = "\xff\xfe";
    EXPECT_FALSE(set_config2(record));
    EXPECT_EQ(read_file(file()), written);
    const auto after_store = load_config2_path(file());
    ASSERT_TRUE(after_store.has_value());
    EXPECT_EQ(after_store->options, good.options);
}

// Grants of another type than a text may read back in another form (a date
// in its canonical text): a load after such a store gives what the file gives.
TEST_F(Config2Test, AStoreOfGrantsThatAreNotATextIsReadBackFromTheFile) {
    const std::vector<TomlValue> grants = {TomlValue{TomlDatetime{"1979-05-27 07:32:00Z"}},
                                           TomlValue{TomlArray{TomlValue{0.1}, TomlValue{std::int64_t{7}}}}};
    for (const auto& value : grants) {
        Config2 record;
        record.trusted_devices_v2 = value;
        ASSERT_TRUE(store_config2_path(file(), record).has_value());
        const auto from_file = config2_from_toml(read_file(file()));
        ASSERT_TRUE(from_file.has_value());
        EXPECT_EQ(load_config2_path(file()).value(), *from_file);
    }
}

}  // namespace
