#include "platform/macos/verified_dmg/verified_dmg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "log/log.h"
#include "testkit/sandbox.h"
#include "testkit/standin_tools.h"
#include "tool_fixture.h"

namespace kestrova::platform::macos::verified_dmg {
namespace {

namespace fs = std::filesystem;
using zun_common::log::Level;
constexpr const char* kTarget = "libkestrova::platform::macos::verified_dmg";

class VerifiedDmg : public platform_test::ToolFixture {
protected:
    VerifiedDmg() { testkit::install_standin_tools(root()); }

    // A folder the stand-in hdiutil attached an empty image to.
    fs::path attached() const {
        const fs::path image = root() / "empty.dmg";
        if (std::system(("tar -cf '" + image.string() + "' -T /dev/null").c_str()) != 0) throw std::runtime_error("tar");
        auto mount = attach_dmg(image.string());
        if (!mount) throw std::runtime_error(mount.error().message);
        return *mount;
    }

    fs::path mount_ = root() / "tmp/kestrova-dmg-1/mount";
    zun_common::log::Capture log_;
};

TEST_F(VerifiedDmg, DetachThenRemoveTheEmptyFolder) {
    const fs::path mount = attached();
    detach_and_remove(mount);
    EXPECT_EQ(calls().back(), "hdiutil detach " + mount.string() + " -force");
    EXPECT_FALSE(fs::exists(mount));
    EXPECT_TRUE(log_.messages(Level::warn, kTarget).empty());
}

TEST_F(VerifiedDmg, ADetachThatFailsIsOneWarningAndTheFolderStillGoes) {
    const struct {
        const char* what;
        bool tool_missing;
        std::string expected_start;
    } cases[] = {
        {"hdiutil rejects the mount", false, "Failed to detach DMG mount {m}: exit status: 1"},
        {"hdiutil cannot be started", true, "Failed to detach DMG mount {m}: Failed to start "},
    };
    testkit::inject_standin_fault(root(), "hdiutil-detach", 0, 1, "hdiutil: detach failed - Resource busy");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log_.clear();
        const fs::path mount = attached();
        if (c.tool_missing) remove_tool("hdiutil");
        detach_and_remove(mount);
        const auto warnings = log_.messages(Level::warn, kTarget);
        ASSERT_EQ(warnings.size(), 1u);
        std::string expected = c.expected_start;
        expected.replace(expected.find("{m}"), 3, mount.string());
        EXPECT_TRUE(warnings[0].starts_with(expected)) << warnings[0];
        EXPECT_FALSE(fs::exists(mount));
    }
}

// The stand-in empties only a folder below the sandbox root that it attached.
TEST_F(VerifiedDmg, TheStandInDetachesOnlyWhatItAttached) {
    const testkit::TempDir outside("kestrova-outside");
    std::ofstream(outside.path() / "keep") << "kept";
    fs::create_directories(mount_);
    std::ofstream(mount_ / "keep") << "kept";
    for (const fs::path& folder : {outside.path(), mount_, root() / "tmp/../tmp/kestrova-dmg-1/mount"}) {
        SCOPED_TRACE(folder.string());
        log_.clear();
        detach_and_remove(folder);
        EXPECT_EQ(log_.messages(Level::warn, kTarget).front(),
                  "Failed to detach DMG mount " + folder.string() + ": exit status: 1");
        EXPECT_EQ(testkit::read_text(folder / "keep"), "kept");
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
