#include "platform/macos/verified_dmg/verified_dmg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/log.h"
#include "tool_fixture.h"

namespace kestrova::platform::macos::verified_dmg {
namespace {

namespace fs = std::filesystem;
using zun_common::log::Level;
constexpr const char* kTarget = "libkestrova::platform::macos::verified_dmg";

class VerifiedDmg : public platform_test::ToolFixture {
protected:
    fs::path mount_ = root() / "tmp/kestrova-dmg-1/mount";
    zun_common::log::Capture log_;
};

TEST_F(VerifiedDmg, DetachThenRemoveTheEmptyFolder) {
    fs::create_directories(mount_);
    detach_and_remove(mount_);
    EXPECT_EQ(calls(), std::vector<std::string>{"hdiutil detach " + mount_.string() + " -force"});
    EXPECT_FALSE(fs::exists(mount_));
    EXPECT_TRUE(log_.messages(Level::warn, kTarget).empty());
}

TEST_F(VerifiedDmg, ADetachThatFailsIsOneWarningAndTheFolderStillGoes) {
    const struct {
        const char* what;
        bool tool_missing;
        std::string expected_start;
    } cases[] = {
        {"hdiutil rejects the mount", false, "Failed to detach DMG mount " + mount_.string() + ": exit status: 1"},
        {"hdiutil cannot be started", true, "Failed to detach DMG mount " + mount_.string() + ": Failed to start "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log_.clear();
        fs::create_directories(mount_);
        write("hdiutil.status", "1");
        if (c.tool_missing) remove_tool("hdiutil");
        detach_and_remove(mount_);
        const auto warnings = log_.messages(Level::warn, kTarget);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].starts_with(c.expected_start)) << warnings[0];
        EXPECT_FALSE(fs::exists(mount_));
    }
}

TEST_F(VerifiedDmg, RemovingTheMountFolder) {
    // Already gone: nothing to say.
    remove_mount_dir(mount_);
    EXPECT_TRUE(log_.records().empty());

    // Not empty: the folder and its contents stay, with a warning.
    fs::create_directories(mount_);
    std::ofstream(mount_ / "Kestrova.app") << "left behind";
    remove_mount_dir(mount_);
    EXPECT_EQ(log_.messages(Level::warn, kTarget),
              std::vector<std::string>{"Failed to remove DMG mount directory " + mount_.string() +
                                       ": Directory not empty"});
    EXPECT_TRUE(fs::exists(mount_ / "Kestrova.app"));

    // A file in its place is not removed either.
    log_.clear();
    const fs::path file = root() / "not-a-folder";
    std::ofstream(file) << "x";
    remove_mount_dir(file);
    EXPECT_EQ(log_.messages(Level::warn, kTarget),
              std::vector<std::string>{"Failed to remove DMG mount directory " + file.string() + ": Not a directory"});
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace kestrova::platform::macos::verified_dmg
