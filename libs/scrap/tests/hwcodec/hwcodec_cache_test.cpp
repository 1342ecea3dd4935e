// Storing a received record: the file, the cache and the flag.
#include "common/hwcodec/hwcodec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <toml++/toml.h>

#include "config/app_paths.h"
#include "log/log.h"
#include "testkit/sandbox.h"

namespace scrap::common::hwcodec {
namespace {

namespace fs = std::filesystem;
using zun_common::log::Level;
// Must equal the target the code logs under, or the filtered message lists below come back empty.
constexpr const char* kTarget = "scrap::common::hwcodec";

// Adjacent literals join into one JSON line. The decoder has format H265 and priority 1, both
// different from the defaults of `CodecInfo`, so a field that was not read would show.
constexpr const char* kTwoCodecs =
    R"({"signature":77,"ram_encode":[{"name":"h264_videotoolbox","format":"H264","priority":0,)"
    R"("hwdevice":"AV_HWDEVICE_TYPE_VIDEOTOOLBOX"}],"ram_decode":[{"name":"hevc","format":"H265",)"
    R"("priority":1,"hwdevice":"AV_HWDEVICE_TYPE_VIDEOTOOLBOX"}]})";

// Binary, so the bytes are compared as stored; a file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The cache and the flag belong to the process, not to a test, so they are emptied both before and
// after each one.
class HwCodecCache : public testkit::SandboxTest {
protected:
    HwCodecCache() { testing::reset_config(); }
    ~HwCodecCache() override { testing::reset_config(); }

    fs::path file() const { return zun_common::config::config_file_path("_hwcodec"); }
    // The JSON text the file's one key holds, read back by a TOML reader.
    std::optional<std::string> stored_json() const {
        // Nothing comes back for a file that does not parse, has a number of keys other than one,
        // or whose `config` is no string; comparing with an expected text then fails.
        try {
            auto table = toml::parse_file(file().string());
            if (table.size() != 1) return std::nullopt;
            return table["config"].value<std::string>();
        } catch (const toml::parse_error&) {
            return std::nullopt;
        }
    }

    zun_common::log::Capture log_;
};

TEST_F(HwCodecCache, ARecordIsStoredCachedAndFlagged) {
    EXPECT_EQ(file(), home() / "Library/Preferences/com.pellwin.Kestrova/Kestrova_hwcodec.toml");
    set_config(kTwoCodecs);
    const auto expected = read_config(kTwoCodecs);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(stored_json(), write_pretty(*expected));
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mask drops the file-type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(is_config_set());
    EXPECT_EQ(get_config(), *expected);
    EXPECT_EQ(log_.messages(Level::info, kTarget), std::vector<std::string>{"set hwcodec config"});
    // The debug line renders the record.
    const auto debug = log_.messages(Level::debug, kTarget);
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0], describe(*expected));
}

TEST_F(HwCodecCache, AnEmptyObjectStoresTheDefaultRecord) {
    set_config("{}");
    EXPECT_EQ(get_config(), HwCodecConfig{});
    EXPECT_EQ(stored_json(), write_pretty(HwCodecConfig{}));
}

TEST_F(HwCodecCache, NothingBeforeAnySetEvenWithAnOldFile) {
    // Puts a well-formed file in place without `set_config`. Were the file consulted, a record
    // with signature 1 would appear.
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << "config = '{\"signature\":1}'\n";
    EXPECT_FALSE(is_config_set());
    EXPECT_EQ(get_config(), std::nullopt);
}

TEST_F(HwCodecCache, TextThatIsNotARecordChangesNothing) {
    // Before any record: no file, no flag (a later probe may still run).
    set_config("{\"ram_encode\":[{\"name\":\"x\",\"format\":\"h264\"}]}");
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(is_config_set());
    EXPECT_EQ(get_config(), std::nullopt);

    set_config(kTwoCodecs);
    // The bytes and the record held now are the baseline each bad text is measured against.
    const std::string good_file = read_file(file());
    const auto good = get_config();
    // Drops the warning and the info line logged so far, so the counts below cover the loop alone.
    log_.clear();
    // Three ways to fail: text after a valid record, no JSON at all, and a negative signature.
    for (const std::string& bad : {std::string(kTwoCodecs) + " garbage", std::string("not json"),
                                  std::string(R"({"signature":-4})")}) {
        set_config(bad);
        EXPECT_EQ(read_file(file()), good_file) << bad;
        EXPECT_EQ(get_config(), good) << bad;
    }
    EXPECT_TRUE(log_.messages(Level::info, kTarget).empty());
    const auto warnings = log_.messages(Level::warn, kTarget);
    ASSERT_EQ(warnings.size(), 3u);
    // Compares just the start of the message, leaving the rest of the reader's error text free.
    EXPECT_TRUE(warnings[0].starts_with("Ignored a hwcodec config that is not a valid record: trailing characters"))
        << warnings[0];
}

TEST_F(HwCodecCache, AnUnwritableFolderIsLoggedAndTheRecordStillHeld) {
    fs::create_directories(home() / "Library");
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // the user's rights are.
    std::ofstream(home() / "Library/Preferences") << "a file where the folder should be";
    set_config(kTwoCodecs);
    EXPECT_EQ(log_.messages(Level::error, "zun_common::config"),
              std::vector<std::string>{"Failed to store _hwcodec config: Failed to create directory"});
    // The failed write must not keep the record from being cached and flagged.
    EXPECT_TRUE(is_config_set());
    EXPECT_EQ(get_config(), read_config(kTwoCodecs).value());
}

}  // namespace
}  // namespace scrap::common::hwcodec
