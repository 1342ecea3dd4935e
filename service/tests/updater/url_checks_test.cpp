/*
 * Runs tables of inputs through the updater's checks on release URLs, release ids, version numbers
 * and file names. The host, owner and project come from the build settings, so the URLs fit
 * whatever repository the build names. In the URL and id tables one field holds either the
 * expected value or the start of an error message, and a trailing colon and space tells the loop
 * which it is.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "common/update_url.h"
#include "updater/build_settings.h"
#include "updater/metadata.h"

namespace {

namespace common = kestrova::common;
namespace build = kestrova::updater::build;

std::string repo() { return std::string(build::release_owner()) + "/" + std::string(build::release_project()); }
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
std::string tag_url(std::string tail) { return "https://" + std::string(build::release_host()) + "/" + repo() + tail; }

TEST(UpdateUrl, OnlyAReleaseTagOfTheRepositoryGivesAReleaseId) {
    const std::string host(build::release_host());
    struct Case {
        std::string url;
        std::string result;  // the release id, or the message before the input
    };
    const std::string not_github = "Update URL is not a GitHub HTTPS release URL: ";
    const std::string credentials = "Update URL must not contain credentials or an explicit port: ";
    const std::string query = "Update URL must not contain query or fragment: ";
    const std::string not_tag = "Update URL is not a Kestrova release tag URL: ";
    const std::string no_id = "Update URL has no release id: ";
    // Port 443 is refused although it is the default for https, and a bare "?" or "#" counts as a
    // query or fragment. One trailing slash is dropped, but two leave an empty extra segment. A
    // backslash separates like a slash, so "a\b" is one segment too many. Dots resolve first:
    // "tag/v1.5.2/.." becomes "tag/", which has no id, while "tag/v1.5.2/%2E%2E/x/y" becomes
    // "tag/x/y", which is no tag URL.
    const std::vector<Case> cases{
        {tag_url("/releases/tag/v1.5.2"), "v1.5.2"},
        {tag_url("/releases/tag/v1.5.2/"), "v1.5.2"},
        {"HTTPS://" + upper(host) + "/" + repo() + "/releases/tag/1.0.0", "1.0.0"},
        {"https://" + host + ":443/" + repo() + "/releases/tag/v1.5.2", credentials},
        {"https://name@" + host + "/" + repo() + "/releases/tag/v1.5.2", credentials},
        {"https://a:b@" + host + "/" + repo() + "/releases/tag/v1.5.2", credentials},
        {"https:" + host + "/" + repo() + "/releases/tag/v1.5.2", "v1.5.2"},
        {"http://" + host + "/" + repo() + "/releases/tag/v1.5.2", not_github},
        {"https://example.org/" + repo() + "/releases/tag/v1.5.2", not_github},
        {tag_url("/releases/tag/v1.5.2?"), query},
        {tag_url("/releases/tag/v1.5.2#"), query},
        {tag_url("/releases/tag/v1.5.2//"), not_tag},
        {tag_url("/Releases/tag/v1.5.2"), not_tag},
        {tag_url("/releases/download/v1.5.2"), not_tag},
        {tag_url("/releases/tag/"), no_id},
        {tag_url("/releases/tag/v1 5"), no_id},
        {tag_url("/releases/tag/v%31.5.2"), no_id},
        {tag_url("/releases/tag/a\\b"), not_tag},
        // Segments are counted after "." and ".." are resolved, in any spelling.
        {tag_url("/releases/tag/x/../v1.5.2"), "v1.5.2"},
        {tag_url("/releases/tag/x/%2e%2E/v1.5.2"), "v1.5.2"},
        {tag_url("/releases/tag/x/.%2e/v1.5.2"), "v1.5.2"},
        {tag_url("/releases/./tag/%2e/v1.5.2/."), "v1.5.2"},
        {tag_url("/releases/tag/v1.5.2/.."), no_id},
        {tag_url("/releases/tag/v1.5.2/%2E%2E/x/y"), not_tag},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto id = common::check_update_url(c.url);
        if (c.result.ends_with(": ")) {
            ASSERT_FALSE(id);
            // The message must end with the input exactly as given, not in its parsed or resolved
            // form.
            EXPECT_EQ(id.error().message, c.result + c.url);
        } else {
            ASSERT_TRUE(id) << id.error().message;
            EXPECT_EQ(*id, c.result);
        }
    }
    // Text that does not parse as a URL at all is refused without being quoted in the message.
    auto unparsed = common::check_update_url("no url");
    ASSERT_FALSE(unparsed);
    EXPECT_EQ(unparsed.error().message.find("no url"), std::string::npos);
}

TEST(UpdateUrl, ReleaseIdsAreStableDisplayVersions) {
    const std::string stable = "Release id is not a stable display version: ";
    const std::string invalid = "Release id has invalid display version: ";
    struct Case {
        const char* id;
        std::string result;
    };
    // One lower-case "v" may lead and is cut off; exactly three numbers must follow, 65535 being
    // accepted and 65536 refused. Leading zeros survive in the result. An all-zero version has the
    // right shape, so it gets the other message.
    for (const auto& c : std::vector<Case>{{"v1.5.2", "1.5.2"},
                                           {"1.5.2", "1.5.2"},
                                           {"v001.05.2", "001.05.2"},
                                           {"v65535.0.1", "65535.0.1"},
                                           {"v1.5", stable},
                                           {"v1.5.2.0", stable},
                                           {"v1.5.2-beta", stable},
                                           {"V1.5.2", stable},
                                           {"v1..2", stable},
                                           {"v1.65536.0", stable},
                                           {"v+1.5.2", stable},
                                           {"v0.0.0", invalid},
                                           {"0.0.0", invalid}}) {
        SCOPED_TRACE(c.id);
        auto version = common::check_release_id(c.id);
        if (c.result.ends_with(": ")) {
            ASSERT_FALSE(version);
            EXPECT_EQ(version.error().message, c.result + c.id);
        } else {
            ASSERT_TRUE(version) << version.error().message;
            EXPECT_EQ(*version, c.result);
        }
    }
}

TEST(UpdateUrl, VersionNumbersOrderReleases) {
    struct Case {
        const char* version;
        std::int64_t number;
    };
    // The figures fit (major * 1000 + minor) * 1000 + patch * 10 + suffix: "1.5.1-2" is 1005000 +
    // 10 + 2 = 1005012. A suffix that is no number, such as "p1", adds 0, as does a part like "x";
    // what follows a second dash is ignored.
    for (const auto& c : std::vector<Case>{{"1.5.1", 1005010},
                                           {"1.5.2", 1005020},
                                           {"1.5.1-2", 1005012},
                                           {"1.5.1-p1", 1005010},
                                           {"1.5.1-3-9", 1005013},
                                           {"1.10.0", 1010000},
                                           {"1.9.9", 1009090},
                                           {"2.0", 2000},
                                           {"1.x.1", 1000010},
                                           {"", 0}}) {
        EXPECT_EQ(common::version_to_number(c.version), c.number) << c.version;
    }
    EXPECT_GT(common::version_to_number("1.10.0"), common::version_to_number("1.9.9"));
    // With two parts the last scaling step is missing, so "2.0" gives 2000 and ranks below
    // 1005010. Compare versions with three parts.
    EXPECT_LT(common::version_to_number("2.0"), common::version_to_number("1.5.1"));
}

TEST(UpdateUrl, PlainFileNames) {
    using kestrova::updater::is_safe_file_name;
    // Three dots are an ordinary name, unlike "." and "..", which stand for directories.
    for (const auto* ok : {"...", ".hidden", "a name.dmg", "Küstrova.dmg"}) EXPECT_TRUE(is_safe_file_name(ok)) << ok;
    for (const auto* bad : {"", ".", "..", "a:b", "a/b", "a\\b"}) EXPECT_FALSE(is_safe_file_name(bad)) << bad;
}

}  // namespace
