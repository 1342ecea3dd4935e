#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "config/options.h"
#include "config/record_toml.h"
#include "config_sandbox.h"

namespace {

using namespace zun_common::config;
using config_test::ConfigSandbox;

class TomlFileTest : public ConfigSandbox {};

TEST_F(TomlFileTest, Config2LayoutIsExact) {
    Config2 r;
    r.rendezvous_server = "rs1.example.net";
    r.nat_type = 1;
    r.serial = 4;
    r.unlock_pin = "00c2VhbGVk";
    r.trusted_devices = "legacy";
    r.trusted_devices_v2 = TomlValue{std::string("00grants")};
    r.socks = Socks5Server{"127.0.0.1:1080", "user", "it's"};
    r.options = {{"a-key", "1"}, {"b key", "x\ny"}};
    EXPECT_EQ(to_toml(r),
              "rendezvous_server = 'rs1.example.net'\n"
              "nat_type = 1\n"
              "serial = 4\n"
              "unlock_pin = '00c2VhbGVk'\n"
              "trusted_devices = 'legacy'\n"
              "trusted_devices_v2 = '00grants'\n"
              "\n"
              "[socks]\n"
              "proxy = '127.0.0.1:1080'\n"
              "username = 'user'\n"
              "password = \"it's\"\n"
              "\n"
              "[options]\n"
              "a-key = '1'\n"
              "\"b key\" = \"x\\ny\"\n");

    Config2 empty;
    EXPECT_EQ(to_toml(empty),
              "rendezvous_server = ''\nnat_type = 0\nserial = 0\nunlock_pin = ''\n\n[options]\n");
}

TEST_F(TomlFileTest, ConfigAndLocalConfigLayouts) {
    Config c;
    c.id = "never written by the store, but by the writer when set";
    c.enc_id = "00abc";
    c.key_pair = KeyPair({1, 2}, {});
    c.keys_confirmed = {{"k", true}};
    c.id.clear();
    EXPECT_EQ(to_toml(c),
              "enc_id = '00abc'\n"
              "password = ''\n"
              "salt = ''\n"
              "key_pair = [\n"
              "    [\n"
              "        1,\n"
              "        2,\n"
              "    ],\n"
              "    [],\n"
              "]\n"
              "key_confirmed = false\n"
              "\n"
              "[keys_confirmed]\n"
              "k = true\n");

    LocalConfig l;
    l.fav = {"123"};
    EXPECT_EQ(to_toml(l),
              "remote_id = ''\n"
              "kb_layout_type = ''\n"
              "size = [\n    0,\n    0,\n    0,\n    0,\n]\n"
              "fav = [\n    '123',\n]\n"
              "\n[options]\n"
              "\n[ui_options]\n");
}

TEST_F(TomlFileTest, WrittenRecordsReadBackEqual) {
    Config2 r;
    r.nat_type = -7;
    r.trusted_devices_v2 = TomlValue{TomlTable{{"n", TomlValue{std::int64_t{3}}},
                                               {"list", TomlValue{TomlArray{TomlValue{1.5}, TomlValue{true}}}},
                                               {"when", TomlValue{TomlDatetime{"1979-05-27T07:32:00Z"}}}}};
    r.socks = Socks5Server{"p", "", "\x01"};
    r.options = {{"k", ""}};
    auto back = config2_from_toml(to_toml(r));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, r);

    LocalConfig l;
    l.size = {1, -2, 3, 2147483647};
    l.fav = {"a", "b"};
    l.ui_options = {{"x", "y"}};
    auto lback = local_config_from_toml(to_toml(l));
    ASSERT_TRUE(lback.has_value());
    EXPECT_EQ(*lback, l);
}

TEST_F(TomlFileTest, LenientFieldsFallBackToTheirDefaults) {
    auto r = config2_from_toml(
        "\xEF\xBB\xBF"
        "nat_type = 'one'\n"
        "serial = 4294967296\n"
        "rendezvous_server = 5\n"
        "unlock_pin = '1234'\n"
        "unknown = [1, 2]\n"
        "[options]\n"
        "a = 'x'\n"
        "b = 1\n");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->nat_type, 0);
    EXPECT_EQ(r->serial, 0);
    EXPECT_EQ(r->rendezvous_server, "");
    EXPECT_EQ(r->unlock_pin, "1234");
    EXPECT_TRUE(r->options.empty());

    auto l = local_config_from_toml(
        "size = [1, 2, 3]\nfav = ['a', 2]\n[options]\nk = 'v'\n[ui_options]\nflag = true\n");
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->size, (std::array<std::int32_t, 4>{}));
    EXPECT_TRUE(l->fav.empty());
    EXPECT_EQ(l->options.at("k"), "v");
    EXPECT_TRUE(l->ui_options.empty());

    auto c = config_from_toml("id = '42'\nkey_confirmed = 'yes'\nkey_pair = [[1, 300], []]\n");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->id, "42");
    EXPECT_FALSE(c->key_confirmed);
    EXPECT_TRUE(c->key_pair.secret_key.empty());
}

TEST_F(TomlFileTest, WholeFileFailures) {
    for (const char* text : {"nat_type = 1\nnat_type = 2\n", "this is not toml", "socks = 'proxy'\n",
                             "socks = ['a', 'b', 'c', 'd']\n"}) {
        auto r = config2_from_toml(text);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error().text(), "Bad TOML data");
    }
    auto socks = config2_from_toml("socks = ['host', 7]\n");
    ASSERT_TRUE(socks.has_value());
    EXPECT_EQ(socks->socks, (Socks5Server{"host", "", ""}));
}

TEST_F(TomlFileTest, DamagedTextNeverBreaksTheReaders) {
    Config2 r;
    r.socks = Socks5Server{"p", "u", "w"};
    r.trusted_devices_v2 = TomlValue{TomlArray{TomlValue{std::int64_t{1}}, TomlValue{std::string("x")}}};
    r.options = {{"a", "1"}, {"b", "2"}};
    const std::string good = to_toml(r) + "size = [1, 2, 3, 4]\nkey_pair = [[1], [2]]\n";
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const std::string alphabet = "[]{}=,'\"\n \\#.0123456789abcxyz\t-+";
    for (int round = 0; round < 3000; ++round) {
        std::string text = good;
        for (int edits = 1 + static_cast<int>(next() % 4); edits > 0; --edits) {
            auto at = next() % (text.size() + 1);
            switch (next() % 3) {
                case 0: text.insert(at, 1, alphabet[next() % alphabet.size()]); break;
                case 1: if (at < text.size()) text.erase(at, 1); break;
                default: if (at < text.size()) text[at] = alphabet[next() % alphabet.size()];
            }
        }
        // Each reader gives a record or the one parse error, never anything else.
        auto a = config2_from_toml(text);
        auto b = local_config_from_toml(text);
        auto c = config_from_toml(text);
        for (const ConfigFileError* e : {a ? nullptr : &a.error(), b ? nullptr : &b.error(), c ? nullptr : &c.error()}) {
            if (e != nullptr) {
                EXPECT_EQ(e->kind(), ConfigFileError::Kind::bad_toml);
            }
        }
    }
}

TEST_F(TomlFileTest, LoadErrorsNameTheirStep) {
    auto missing = load_config2_path(prefs_dir() / "nothing.toml");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is_not_found());
    EXPECT_EQ(missing.error().text(), "Failed to load configuration file");

    write_file(prefs_dir() / "bad.toml", "nat_type = '\xFF'\n");
    auto not_utf8 = load_config2_path(prefs_dir() / "bad.toml");
    ASSERT_FALSE(not_utf8.has_value());
    EXPECT_TRUE(not_utf8.error().is_invalid_data());
    EXPECT_EQ(not_utf8.error().text(), "Failed to read configuration file");
}

TEST_F(TomlFileTest, StoreWritesPrivateFileThroughRename) {
    auto target = prefs_dir() / "Kestrova2.toml";
    ASSERT_TRUE(store_text(target, "serial = 1\n").has_value());
    EXPECT_EQ(read_file(target), "serial = 1\n");
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(prefs_dir()), {}), 1);
}

TEST_F(TomlFileTest, StoreMakesItsFoldersPrivateWhateverTheUmask) {
    testkit::ScopedUmask open_to_all(0);
    auto target = home() / "Library/Preferences/com.pellwin.Other/Other.toml";
    ASSERT_TRUE(store_text(target, "serial = 1\n").has_value());
    EXPECT_EQ(testkit::mode_of(target), 0600);
    EXPECT_EQ(testkit::mode_of(target.parent_path()), 0700);
    EXPECT_EQ(testkit::mode_of(home() / "Library/Preferences"), 0700);
}

TEST_F(TomlFileTest, StoreInterruptedBeforeRenameKeepsOldFile) {
    auto target = prefs_dir() / "Kestrova2.toml";
    ASSERT_TRUE(store_text(target, "serial = 1\n").has_value());
    std::filesystem::path left_behind;
    zun_common::config::testing::set_before_rename_hook([&](const std::filesystem::path& temporary) {
        left_behind = temporary;
        return false;
    });
    auto failed = store_text(target, "serial = 2\n");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text(), "Failed to write configuration file");
    EXPECT_EQ(read_file(target), "serial = 1\n");
    EXPECT_TRUE(left_behind.filename().string().starts_with("Kestrova2." + std::to_string(::getpid()) + "_ThreadId("));
    auto still = load_config2_path(target);
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(still->serial, 1);
}

TEST_F(TomlFileTest, StoreNeverReusesAnExistingTemporaryName) {
    auto target = prefs_dir() / "Kestrova2.toml";
    std::filesystem::create_directories(prefs_dir());
    zun_common::config::testing::set_stamp_source([](std::uint64_t attempt) { return attempt; });
    // Whatever stands at the first name (here a link) is neither followed nor replaced.
    auto planted = temporary_path_for(target, 1);
    write_file(prefs_dir() / "victim", "keep me");
    std::filesystem::create_symlink(prefs_dir() / "victim", planted);
    ASSERT_TRUE(store_text(target, "serial = 3\n").has_value());
    zun_common::config::testing::set_stamp_source(nullptr);
    EXPECT_EQ(read_file(prefs_dir() / "victim"), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
    EXPECT_EQ(read_file(target), "serial = 3\n");
    EXPECT_FALSE(std::filesystem::exists(temporary_path_for(target, 2)));  // renamed onto the target
}

TEST_F(TomlFileTest, StoreRemovesTheTemporaryFilesOfWritersThatAreGone) {
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const auto dead = std::to_string(gone);
    const auto live = std::to_string(::getppid());
    const auto own = std::to_string(::getpid());
    const std::vector<std::string> kept = {
        "Kestrova2." + live + "_ThreadId(1)_17",  // another process's store in progress
        "Kestrova2." + own + "_ThreadId(3)_18",   // this process's other thread
        "Kestrova." + dead + "_ThreadId(1)_19",   // another record's: its own store clears it
        "Kestrova2." + dead + "_ThreadId(1)_20.bak",
        "Kestrova2." + dead + "_notes",
    };
    for (const auto& name : kept) write_file(prefs_dir() / name, "x");
    write_file(prefs_dir() / ("Kestrova2." + dead + "_ThreadId(1)_21"), "torn");
    write_file(prefs_dir() / ("Kestrova2." + dead + "_ThreadId(4)_22"), "torn");

    ASSERT_TRUE(store_text(prefs_dir() / "Kestrova2.toml", "serial = 1\n").has_value());
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(prefs_dir())) left.push_back(e.path().filename());
    std::vector<std::string> expected = kept;
    expected.push_back("Kestrova2.toml");
    std::ranges::sort(left);
    std::ranges::sort(expected);
    EXPECT_EQ(left, expected);
}

TEST_F(TomlFileTest, StoreFailures) {
    auto root_dir = store_text("/", "x");
    ASSERT_FALSE(root_dir.has_value());
    EXPECT_EQ(root_dir.error().text(), "Bad configuration directory: \"/\" is a root or prefix");
    auto empty = store_text("", "x");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().text(), "Bad configuration directory: \"\" is a root or prefix");

    write_file(home() / "blocker", "a file where a folder should be");
    auto blocked = store_text(home() / "blocker/sub/Kestrova.toml", "x");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().text(), "Failed to create directory");
}

// The folder is found and made before the record's text is judged, so a text
// that is not UTF-8 reports a folder that cannot be had as such.
TEST_F(TomlFileTest, FolderStepsComeBeforeTheTextCheck) {
    const std::string not_utf8 = "salt = 'caf\xE9'\n";
    auto root_dir = store_toml_text("/", not_utf8);
    ASSERT_FALSE(root_dir.has_value());
    EXPECT_EQ(root_dir.error().text(), "Bad configuration directory: \"/\" is a root or prefix");
    auto empty = store_toml_text("", not_utf8);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().text(), "Bad configuration directory: \"\" is a root or prefix");

    write_file(home() / "blocker", "a file where a folder should be");
    auto blocked = store_toml_text(home() / "blocker/sub/Kestrova.toml", not_utf8);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().text(), "Failed to create directory");

    // With the folder to hand, the text itself is what fails; the folder the
    // store made stays, the file is not written.
    auto fresh = store_toml_text(home() / "fresh/Kestrova.toml", not_utf8);
    ASSERT_FALSE(fresh.has_value());
    EXPECT_EQ(fresh.error().text(), "Failed to serialize configuration data into TOML");
    EXPECT_TRUE(std::filesystem::is_directory(home() / "fresh"));
    EXPECT_FALSE(std::filesystem::exists(home() / "fresh/Kestrova.toml"));
}

TEST_F(TomlFileTest, StoreRecordLogsItsSuffix) {
    TomlWriter w;
    w.string("codec", "h264");
    ASSERT_TRUE(store_record("_hwcodec", w).has_value());
    EXPECT_EQ(read_file(prefs_dir() / "Kestrova_hwcodec.toml"), "codec = 'h264'\n");

    std::filesystem::remove_all(home() / "Library/Preferences");
    write_file(home() / "Library/Preferences", "a file where a folder should be");
    auto failed = store_record("_hwcodec", w);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(log_.messages(zun_common::log::Level::error, "zun_common::config"),
              std::vector<std::string>{"Failed to store _hwcodec config: Failed to create directory"});
}

// A key or value that is not UTF-8 would make a file no TOML reader takes,
// and the next load would lose every other field: such a record is not
// written, and the store says why.
TEST_F(TomlFileTest, RecordsThatAreNotUtf8AreRefusedAndTheFileKept) {
    const std::string serialize = "Failed to serialize configuration data into TOML";
    const char* not_utf8[] = {
        "\xED\xA0\x80",  // a lone surrogate
        "\xFF",
        "\xC3",            // cut short
        "\xC0\xAF",        // overlong
        "caf\xE9",         // Latin-1
    };
    const auto main_file = prefs_dir() / "Kestrova2.toml";
    const auto local_file = prefs_dir() / "Kestrova_local.toml";
    ASSERT_TRUE(set_option("kept", "1"));
    ASSERT_TRUE(set_local_option("kept", "1"));
    const std::string main_before = read_file(main_file);
    const std::string local_before = read_file(local_file);
    for (const char* bad : not_utf8) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        const std::pair<std::string, std::string> entries[] = {{bad, "v"}, {"k", std::string("x") + bad}};
        for (const auto& [key, value] : entries) {
            EXPECT_FALSE(set_option(key, value));
            EXPECT_EQ(read_file(main_file), main_before);
            EXPECT_FALSE(set_local_option(key, value));
            EXPECT_EQ(read_file(local_file), local_before);
            // Nothing of the refused value was kept: taking it out changes nothing.
            EXPECT_TRUE(set_option(key, ""));
            EXPECT_TRUE(set_local_option(key, ""));
        }
        Config main;
        main.salt = bad;
        auto refused = store_path(home() / "Kestrova.toml", main);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().text(), serialize);
        TomlWriter w;
        w.string("codec", bad);
        auto record = store_record("_hwcodec", w);
        ASSERT_FALSE(record.has_value());
        EXPECT_EQ(record.error().text(), serialize);
    }
    EXPECT_EQ(read_file(main_file), main_before);
    EXPECT_EQ(read_file(local_file), local_before);
    EXPECT_FALSE(std::filesystem::exists(home() / "Kestrova.toml"));
    EXPECT_FALSE(std::filesystem::exists(prefs_dir() / "Kestrova_hwcodec.toml"));
    const auto errors = log_.messages(zun_common::log::Level::error, "zun_common::config");
    EXPECT_TRUE(std::ranges::count(errors, "Failed to store 2 config: " + serialize) > 0);
    EXPECT_TRUE(std::ranges::count(errors, "Failed to store _local config: " + serialize) > 0);
    EXPECT_TRUE(std::ranges::count(errors, "Failed to store _hwcodec config: " + serialize) > 0);
}

}  // namespace
