#include "platform/macos/update_bundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "log/log.h"
#include "platform/macos/verified_dmg/verified_dmg.h"
#include "update_fixture.h"

namespace kestrova::platform::macos {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class UpdateBundle : public platform_test::UpdateFixture {};

TEST_F(UpdateBundle, WalkAllowsLinksOnlyInsideTheirFramework) {
    const struct {
        const char* what;
        std::function<fs::path(const fs::path&)> change;  // gives the path the error names
        std::string error;                                  // empty: passes; the path is appended
    } cases[] = {
        {"the framework's own Current link passes", [](const fs::path&) { return fs::path(); }, ""},
        {"the same kind of link in Contents fails",
         [](const fs::path& b) {
             // The target resolves beside the link, to Contents/MacOS, and so stays in the bundle.
             // It fails all the same because no framework encloses the link.
             fs::create_directory_symlink("MacOS", b / "Contents/Current");
             return b / "Contents/Current";
         },
         "[root-update] symlink in update bundle: "},
        {"a framework link up and into MacOS fails",
         [](const fs::path& b) {
             // From Versions/A the four steps up pass Versions, Core.framework and Frameworks and
             // end in Contents. The target exists inside the bundle, so only the framework
             // boundary can refuse it.
             const auto at = b / "Contents/Frameworks/Core.framework/Versions/A/Escape";
             fs::create_symlink("../../../../MacOS/service", at);
             return at;
         },
         "[root-update] symlink outside framework: "},
        {"an absolute link to the framework's own file passes",
         [](const fs::path& b) {
             // An absolute target is allowed when it lands inside the framework, so the decision
             // rests on where the link leads and not on how it is written.
             fs::create_symlink(b / "Contents/Frameworks/Core.framework/Versions/A/Core",
                                b / "Contents/Frameworks/Core.framework/Absolute");
             return fs::path();
         },
         ""},
        {"a dangling link fails with the system's not-found error",
         [](const fs::path& b) {
             fs::create_symlink("Versions/B/Gone", b / "Contents/Frameworks/Core.framework/Gone");
             // An empty path tells the loop below that this message carries no path.
             return fs::path();
         },
         "No such file or directory (os error 2)"},
        {"a nested framework roots its own links: into the outer one fails",
         [](const fs::path& b) {
             // Self stays within Inner.framework and passes. Outer leads to Versions/A/Core, which
             // is inside Core.framework but outside the inner one, and the nearest framework is
             // the one that counts.
             const auto inner = b / "Contents/Frameworks/Core.framework/Versions/A/Frameworks/Inner.framework";
             testkit::write_text(inner / "Inner", "code");
             fs::create_symlink("Inner", inner / "Self");
             fs::create_symlink("../../Core", inner / "Outer");
             return inner / "Outer";
         },
         "[root-update] symlink outside framework: "},
        {"a file named .framework is ordinary and roots nothing",
         [](const fs::path& b) {
             // Only a folder can act as a framework, so Alias is judged as a link lying directly
             // in Contents.
             testkit::write_text(b / "Contents/Plain.framework", "not a folder");
             fs::create_symlink("Plain.framework", b / "Contents/Alias");
             return b / "Contents/Alias";
         },
         "[root-update] symlink in update bundle: "},
        {"a named pipe fails",
         [](const fs::path& b) {
             ::mkfifo((b / "Contents/Resources.pipe").c_str(), 0600);
             return b / "Contents/Resources.pipe";
         },
         "[root-update] unsupported file in update bundle: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a rebuilt bundle, so a link left by one case cannot fail the next.
        const fs::path bundle = candidate();
        const fs::path named = c.change(bundle);
        const auto walked = check_update_bundle(bundle);
        if (c.error.empty()) {
            EXPECT_TRUE(walked.has_value()) << walked.error().message;
        } else {
            ASSERT_FALSE(walked.has_value());
            // The whole message is compared, so a refusal that names another file than the one the
            // case added fails too.
            EXPECT_EQ(walked.error().message, named.empty() ? c.error : c.error + named.string());
        }
    }
}

TEST_F(UpdateBundle, AttachCopyAndDetach) {
    const fs::path image = make_image(candidate());
    auto mount = verified_dmg::attach_dmg(image.string());
    ASSERT_TRUE(mount.has_value()) << mount.error().message;
    // Only the start of the mount path is fixed, so later checks use the returned value.
    EXPECT_THAT(*mount, StartsWith((root() / "tmp/.kestrovamount-").string()));
    EXPECT_TRUE(fs::is_regular_file(fs::path(*mount) / "Kestrova.app/Contents/MacOS/service"));
    EXPECT_THAT(testkit::standin_calls(root()),
                ::testing::Contains("hdiutil attach -readonly -nobrowse -mountpoint " + *mount + " " + image.string()));

    const fs::path staging = root() / "tmp/staging";
    fs::create_directories(staging);
    ASSERT_TRUE(copy_app_from_image(*mount, staging).has_value());
    // The snapshot records links by their target and does not follow them, so a copy that turned
    // Versions/Current into a real folder would differ.
    EXPECT_EQ(snapshot(staging / "Kestrova.app"), snapshot(root() / "build-area/Kestrova.app"));
    // copy_app_from_image also detaches the image and removes the mount folder; the caller has
    // nothing left to undo.
    EXPECT_FALSE(fs::exists(*mount));
    EXPECT_THAT(testkit::standin_calls(root()), ::testing::Contains("hdiutil detach " + *mount + " -force"));
}

TEST_F(UpdateBundle, AttachAndCopyFailures) {
    // Not an image at all: the mount folder goes again.
    const fs::path junk = root() / "download/junk.dmg";
    testkit::write_text(junk, "not an archive");
    auto mount = verified_dmg::attach_dmg(junk.string());
    ASSERT_FALSE(mount.has_value());
    EXPECT_THAT(mount.error().message, StartsWith("Failed to attach DMG image at " + junk.string() + " to " +
                                                  (root() / "tmp/.kestrovamount-").string()));
    EXPECT_THAT(mount.error().message,
                HasSubstr(": exit status: 1: hdiutil: attach failed - image not recognized"));
    EXPECT_TRUE(temp_dirs(".kestrovamount-").empty());

    // A copy that fails still detaches; so does a copy that leaves nothing.
    const fs::path image = make_image(candidate());
    const fs::path staging = root() / "tmp/staging";
    fs::create_directories(staging);
    // The first ditto run fails with status 1. The second reports success but copies nothing,
    // which only a look at the destination can reveal. The expected texts below have to stay in
    // this order.
    testkit::inject_standin_fault(root(), "ditto", 1, 1, "ditto: No space left on device");
    testkit::inject_standin_fault(root(), "ditto", 2, 0, "");
    for (const std::string expected :
         {"Failed to copy application from {m}/Kestrova.app to {s}/Kestrova.app: ExitStatus(unix_wait_status(256))",
          "Copy operation failed - destination not found at {s}/Kestrova.app"}) {
        // Every round needs its own mount, because the copy gives it up even when it fails.
        mount = verified_dmg::attach_dmg(image.string());
        ASSERT_TRUE(mount.has_value());
        std::string text = expected;
        // Only the first text mentions the mount, hence the check; {s} occurs in both. The 256 in
        // that text is the raw wait status of exit code 1.
        if (auto at = text.find("{m}"); at != std::string::npos) text.replace(at, 3, *mount);
        text.replace(text.find("{s}"), 3, staging.string());
        const auto copied = copy_app_from_image(*mount, staging);
        ASSERT_FALSE(copied.has_value());
        EXPECT_EQ(copied.error().message, text);
        EXPECT_FALSE(fs::exists(*mount));
    }
}

TEST_F(UpdateBundle, PlistReadsTrimAndWordTheirErrors) {
    // The blanks and the tab around the version must be gone from the value that is read.
    const fs::path bundle = candidate(" 1.5.2 \t");
    auto id = read_bundle_plist_value(bundle);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, "com.pellwin.kestrova");
    auto version = read_staged_bundle_version(bundle / "Contents/Info.plist");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(*version, "1.5.2");

    // A lone blank is trimmed to nothing, so it is reported as empty just like the empty version.
    testkit::write_text(bundle / "Contents/Info.plist", platform_test::info_plist(" ", ""));
    EXPECT_EQ(read_bundle_plist_value(bundle).error().message,
              "[root-update] bundle plist value CFBundleIdentifier is empty");
    EXPECT_EQ(read_staged_bundle_version(bundle / "Contents/Info.plist").error().message,
              "[root-update] staged bundle version is empty");
    // C3 opens a two-byte sequence that never gets its second byte, and FF cannot occur in UTF-8
    // at all. Both values are refused, not repaired.
    testkit::write_text(bundle / "Contents/Info.plist", platform_test::info_plist("caf\xC3", "1.\xFF"));
    EXPECT_EQ(read_bundle_plist_value(bundle).error().message,
              "[root-update] bundle plist value CFBundleIdentifier is not UTF-8: invalid utf-8 sequence");
    EXPECT_EQ(read_staged_bundle_version(bundle / "Contents/Info.plist").error().message,
              "[root-update] staged bundle version is not UTF-8: invalid utf-8 sequence");
    // A missing plist is reported in the same words as a missing entry.
    fs::remove(bundle / "Contents/Info.plist");
    EXPECT_EQ(read_bundle_plist_value(bundle).error().message,
              "[root-update] failed to read bundle plist value CFBundleIdentifier: Print: Entry, "
              "\":CFBundleIdentifier\", Does Not Exist");
    EXPECT_EQ(read_staged_bundle_version(bundle / "Contents/Info.plist").error().message,
              "[root-update] failed to read staged bundle version: Print: Entry, \":CFBundleShortVersionString\", "
              "Does Not Exist");
}

TEST_F(UpdateBundle, BackupCopiesARegularFileOnly) {
    const fs::path backup = root() / "tmp/daemon_plist.bak";
    // The unusual mode lets the check below show that permissions are copied along with the
    // content.
    testkit::write_text(daemon_plist(), "daemon plist\n", fs::perms(0640));
    // The old backup is longer than the new text, so a copy that did not truncate it would leave a
    // tail behind.
    testkit::write_text(backup, "an older backup, replaced");
    ASSERT_TRUE(backup_installed_plist(daemon_plist(), backup).has_value());
    EXPECT_EQ(testkit::read_text(backup), "daemon plist\n");
    EXPECT_EQ(fs::status(backup).permissions(), fs::perms(0640));

    fs::remove(agent_plist());
    EXPECT_EQ(backup_installed_plist(agent_plist(), backup).error().message,
              "[root-update] required installed plist is missing: " + agent_plist().string());
    // The link leads to a good regular file and is still refused, so the check has to look at the
    // link itself and not at its target.
    fs::create_symlink(daemon_plist(), agent_plist());
    EXPECT_EQ(backup_installed_plist(agent_plist(), backup).error().message,
              "[root-update] plist is not a regular file: " + agent_plist().string());
}

}  // namespace
}  // namespace kestrova::platform::macos
