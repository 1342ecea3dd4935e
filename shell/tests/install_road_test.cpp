// Where "Accept and Install" writes and what it copies: only below the
// sandbox root; the bundle around the program, or one made of a build
// folder's programs; an installation in place replaced whole, and kept when
// the new one cannot be written.

#include "native_core/install_road.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testkit/sandbox.h"

namespace native_core {
namespace {

namespace fs = std::filesystem;

TEST(InstallRoad, TheTargetLiesBelowTheSandboxRoot) {
    const fs::path root = "/sandbox/root";
    struct Case {
        std::string chosen;
        std::optional<fs::path> target;
    } cases[] = {
        {"/Applications/Kestrova.app", root / "Applications/Kestrova.app"},
        {"/Applications/Kestrova.app/", root / "Applications/Kestrova.app"},
        {"/sandbox/root/Applications/Kestrova.app", root / "Applications/Kestrova.app"},
        {"/opt//apps/Kestrova", root / "opt/apps/Kestrova"},
        {"Applications/Kestrova.app", std::nullopt},
        {"/Applications/../etc/Kestrova", std::nullopt},
        {"/Applications/./Kestrova", std::nullopt},
        {"/", std::nullopt},
        {"/sandbox/root", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = install_target(c.chosen, root);
        EXPECT_EQ(got.has_value(), c.target.has_value()) << c.chosen;
        if (got && c.target) {
            EXPECT_EQ(*got, *c.target) << c.chosen;
        }
        if (!got) {
            EXPECT_TRUE(got.error().starts_with("Failed to install: ")) << got.error();
        }
    }
    auto outside = install_target("/Applications/Kestrova.app", {});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "Failed to install: the stand-in core installs only inside a sandbox (KESTROVA_ROOT)");
}

class InstallBundle : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::write_text(build / "Kestrova", "shell", fs::perms(0755));
        testkit::write_text(build / "libApp.so", "app library");
        testkit::write_text(build / "service", "daemon", fs::perms(0755));
        testkit::write_text(build / "unrelated-test-program", "not part of it", fs::perms(0755));
    }
    testkit::TempDir dir{"kestrova-install"};
    fs::path build = dir.path() / "build" / "bin";
    fs::path target = dir.path() / "root" / "Applications" / "Kestrova.app";
};

TEST_F(InstallBundle, ABuildFoldersProgramsBecomeABundleThatReplacesTheOldOne) {
    testkit::write_text(target / "Contents" / "MacOS" / "stale", "old");
    auto installed = install_bundle({build / "Kestrova", build / "libApp.so"}, target);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, target / "Contents/MacOS/Kestrova");
    EXPECT_EQ(testkit::read_text(target / "Contents/MacOS/Kestrova"), "shell");
    EXPECT_EQ(testkit::read_text(target / "Contents/MacOS/libApp.so"), "app library");
    EXPECT_EQ(testkit::read_text(target / "Contents/MacOS/service"), "daemon");
    EXPECT_NE(testkit::read_text(target / "Contents/Info.plist").find("<string>com.pellwin.Kestrova</string>"), std::string::npos);
    EXPECT_FALSE(fs::exists(target / "Contents/MacOS/stale"));
    EXPECT_FALSE(fs::exists(target / "Contents/MacOS/unrelated-test-program"));
    EXPECT_EQ(fs::status(*installed).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // Nothing of the staging is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);
}

TEST_F(InstallBundle, ABundleIsCopiedWholeAndNeverOntoItself) {
    const fs::path app = dir.path() / "root" / "Volumes" / "Kestrova.app";
    testkit::write_text(app / "Contents/MacOS/Kestrova", "shell", fs::perms(0755));
    testkit::write_text(app / "Contents/MacOS/libApp.so", "app library");
    testkit::write_text(app / "Contents/Resources/custom.txt", "signed");
    fs::create_symlink("MacOS/Kestrova", app / "Contents/link");
    const InstallSource source{app / "Contents/MacOS/Kestrova", app / "Contents/MacOS/libApp.so"};
    ASSERT_TRUE(install_bundle(source, target));
    EXPECT_EQ(testkit::read_text(target / "Contents/Resources/custom.txt"), "signed");
    EXPECT_TRUE(fs::is_symlink(target / "Contents/link"));
    EXPECT_EQ(fs::read_symlink(target / "Contents/link"), "MacOS/Kestrova");
    for (const fs::path& onto : {app, app / "Contents", app.parent_path()}) {
        auto refused = install_bundle(source, onto);
        EXPECT_FALSE(refused) << onto;
    }
    EXPECT_EQ(testkit::read_text(app / "Contents/Resources/custom.txt"), "signed");
}

TEST_F(InstallBundle, AnInstallationThatCannotBeWrittenKeepsTheOldOne) {
    testkit::write_text(target / "Contents/MacOS/Kestrova", "old shell", fs::perms(0755));
    // The library cannot be read: the copy fails before anything is replaced.
    auto failed = install_bundle({build / "Kestrova", build / "missing.so"}, target);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Failed to install: cannot copy ")) << failed.error();
    EXPECT_EQ(testkit::read_text(target / "Contents/MacOS/Kestrova"), "old shell");
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);
    // A file where the folder should be.
    testkit::write_text(dir.path() / "root" / "Blocked", "a file");
    auto blocked = install_bundle({build / "Kestrova", build / "libApp.so"}, dir.path() / "root" / "Blocked" / "Kestrova.app");
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with("Failed to install: cannot make ")) << blocked.error();
}

}  // namespace
}  // namespace native_core
