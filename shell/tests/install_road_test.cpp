// Where "Accept and Install" writes and what it copies: the chosen folder,
// only inside a sandbox and below its root or home; the bundle around the program, or one made of a build
// folder's programs; an installation in place replaced whole, and kept when
// the new one cannot be written. The update's release image, its checks,
// and the start of the new copy once the old one has ended.

#include "native_core/install_road.h"

#include <csignal>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testkit/sandbox.h"

namespace native_core {
namespace {

namespace fs = std::filesystem;

// The install writes the folder that was chosen (and that the install page
// checked), below the sandbox root or the home folder; never another one,
// nor the sandbox or the home itself.
TEST(InstallRoad, TheTargetIsTheChosenFolder) {
    const fs::path root = "/sandbox/root", home = "/sandbox/home";
    struct Case {
        std::string chosen;
        std::optional<fs::path> target;
    } cases[] = {
        {"/sandbox/root/Applications/Kestrova.app", root / "Applications/Kestrova.app"},
        {"/sandbox/root/Applications/Kestrova.app/", root / "Applications/Kestrova.app"},
        {"/sandbox/root//opt/apps/Kestrova", root / "opt/apps/Kestrova"},
        {"/sandbox/home/Apps/Kestrova", home / "Apps/Kestrova"},
        {"/Applications/Kestrova.app", std::nullopt},
        {"/sandbox/elsewhere/Kestrova", std::nullopt},
        {"/sandbox/rootless/Kestrova", std::nullopt},
        {"Applications/Kestrova.app", std::nullopt},
        {"/sandbox/root/Applications/../etc/Kestrova", std::nullopt},
        {"/sandbox/root/Applications/./Kestrova", std::nullopt},
        {"/", std::nullopt},
        {"/sandbox/root", std::nullopt},
        {"/sandbox/root/", std::nullopt},
        {"/sandbox/home", std::nullopt},
        {"/sandbox", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = install_target(c.chosen, root, home);
        EXPECT_EQ(got.has_value(), c.target.has_value()) << c.chosen;
        if (got && c.target) {
            EXPECT_EQ(*got, *c.target) << c.chosen;
        }
        if (!got) {
            EXPECT_TRUE(got.error().starts_with("Failed to install: ")) << got.error();
        }
    }
    EXPECT_EQ(install_target("/Applications/Kestrova.app", root, home).error(),
              "Failed to install: the stand-in core installs only below the sandbox root or the home folder: "
              "/Applications/Kestrova.app");
    // Without a home only the sandbox root takes an install.
    EXPECT_FALSE(install_target("/sandbox/home/Apps/Kestrova", root, {}));
    auto outside = install_target("/Applications/Kestrova.app", {}, home);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "Failed to install: the stand-in core installs only inside a sandbox (KESTROVA_ROOT)");
}

TEST(InstallRoad, TheApplicationLivesWhereTheInstallWrites) {
    {
        testkit::ScopedEnv root("KESTROVA_ROOT", "/sandbox/root");
        EXPECT_EQ(application_folder(), "/sandbox/root/Applications/Kestrova.app");
        EXPECT_EQ(install_target(application_folder().string(), "/sandbox/root", {}), fs::path("/sandbox/root/Applications/Kestrova.app"));
    }
    testkit::ScopedEnv none("KESTROVA_ROOT", std::nullopt);
    EXPECT_EQ(application_folder(), "/Applications/Kestrova.app");
}

TEST(InstallRoad, ABundlesVersionIsWhatItsPropertyListNames) {
    testkit::TempDir dir{"kestrova-version"};
    const fs::path app = dir.path() / "Kestrova.app";
    testkit::write_text(dir.path() / "bin/Kestrova", "shell");
    EXPECT_EQ(bundle_version(dir.path() / "bin/Kestrova"), std::nullopt) << "no bundle around it";
    struct Case {
        std::string plist;
        std::optional<std::string> version;
    } cases[] = {
        {"", std::nullopt},
        {"<dict><key>CFBundleName</key><string>Kestrova</string></dict>", std::nullopt},
        {"<dict>\n\t<key>CFBundleShortVersionString</key>\n\t<string>1.5.2</string>\n</dict>", "1.5.2"},
        {"<key>CFBundleShortVersionString</key><integer>2</integer><string>9.9</string>", std::nullopt},
        {"<key>CFBundleShortVersionString</key><string>1.6.0", std::nullopt},
    };
    for (const auto& c : cases) {
        testkit::write_text(app / "Contents/Info.plist", c.plist);
        EXPECT_EQ(bundle_version(app / "Contents/MacOS/Kestrova"), c.version) << c.plist;
    }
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

TEST_F(InstallBundle, AReleaseImageNamesItsVersionAndReplacesTheInstalledCopy) {
    testkit::write_text(target / "Contents/MacOS/Kestrova", "old shell", fs::perms(0755));
    const fs::path image = dir.path() / "downloads" / "road-1" / "Kestrova.app";
    testkit::write_text(image / "stale", "an earlier download");
    ASSERT_TRUE(make_release_image({build / "Kestrova", build / "libApp.so"}, "1.6.0", image));
    EXPECT_FALSE(fs::exists(image / "stale"));
    auto installed = install_image(image, "1.6.0", "Kestrova", target);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, target / "Contents/MacOS/Kestrova");
    EXPECT_EQ(testkit::read_text(*installed), "shell");
    EXPECT_EQ(testkit::read_text(target / "Contents/MacOS/libApp.so"), "app library");
    EXPECT_EQ(bundle_version(*installed), "1.6.0");
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);
}

TEST_F(InstallBundle, AnImageThatIsNotTheReleaseIsRefusedAndTheInstalledCopyKept) {
    testkit::write_text(target / "Contents/MacOS/Kestrova", "old shell", fs::perms(0755));
    const fs::path image = dir.path() / "downloads" / "Kestrova.app";
    ASSERT_TRUE(make_release_image({build / "Kestrova", build / "libApp.so"}, "1.6.0", image));
    const fs::path linked = dir.path() / "linked" / "Kestrova.app";
    fs::create_directories(linked.parent_path());
    fs::create_directory_symlink(image, linked);
    struct Case {
        const char* what;
        fs::path image;
        std::string version, program, error;
    } cases[] = {
        {"another version", image, "1.7.0", "Kestrova", "the downloaded image is not version 1.7.0"},
        {"no such program", image, "1.6.0", "Other", "the downloaded image holds no Other"},
        {"no image", dir.path() / "missing" / "Kestrova.app", "1.6.0", "Kestrova", "the downloaded image holds no Kestrova"},
        {"a link to an image", linked, "1.6.0", "Kestrova", "the downloaded image holds no Kestrova"},
    };
    for (const auto& c : cases) {
        auto refused = install_image(c.image, c.version, c.program, target);
        ASSERT_FALSE(refused) << c.what;
        EXPECT_TRUE(refused.error().starts_with("Failed to install: " + c.error)) << c.what << ": " << refused.error();
        EXPECT_EQ(testkit::read_text(target / "Contents/MacOS/Kestrova"), "old shell") << c.what;
    }
}

// The copy starts once the process that started it has ended (the user's
// instance is then free for it), and with none of that process's descriptors.
TEST(InstallActions, TheCopyStartsAfterThisProcessEndedWithOnlyTheStandardStreams) {
    testkit::TempDir dir{"kestrova-start"};
    const fs::path said = dir.path() / "said";
    const fs::path program = dir.path() / "copy";
    // Whether its starter was still running, and whether it holds descriptor 7.
    // A starter that has ended but is not yet reaped is a zombie, which
    // `kill -0` still finds: the state field of its stat entry tells.
    testkit::write_text(program,
                        "#!/bin/sh\n"
                        "state=$(sed 's/.*) //' /proc/\"$STARTER\"/stat 2>/dev/null | cut -c1)\n"
                        "case \"$state\" in ''|Z|X) s=gone ;; *) s=alive ;; esac\n"
                        "if [ -e /proc/$$/fd/7 ]; then f=held; else f=closed; fi\n"
                        "echo \"$s $f\" > \"$SAID.part\" && mv \"$SAID.part\" \"$SAID\"\n",
                        fs::perms(0755));
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        ::setenv("STARTER", std::to_string(::getpid()).c_str(), 1);
        ::setenv("SAID", said.c_str(), 1);
        const int kept = ::open("/dev/null", O_RDONLY);  // without close-on-exec
        if (kept < 0 || ::dup2(kept, 7) < 0) ::_exit(2);
        auto started = system_install_actions().start(program);
        // Still here a while after the start: the copy must not run yet.
        ::usleep(200 * 1000);
        ::_exit(started && !fs::exists(said) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy ran before its starter ended, or did not start";
    for (int i = 0; i < 100 && !fs::exists(said); ++i) ::usleep(20 * 1000);
    EXPECT_EQ(testkit::read_text(said), "gone closed\n");
    auto refused = system_install_actions().start(dir.path() / "missing");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Failed to install: cannot start ")) << refused.error();
}

}  // namespace
}  // namespace native_core
