#include "platform/macos/install_update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "log/log.h"
#include "platform/macos/update_script.h"
#include "testkit/virtual_clock.h"
#include "update_fixture.h"

namespace kestrova::platform::macos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class InstallUpdate : public platform_test::UpdateFixture {
protected:
    // Runs the install with scripted session answers (one per query, then
    // true) and GUI sets (one per call, then the last).
    updater::Result<void> install(const fs::path& image, const std::string& version = "1.5.2") {
        InstallSeams seams;
        seams.clock = &clock_;
        seams.no_active_sessions = [this] {
            const bool answer = queries_ < sessions_.size() ? sessions_[queries_] : true;
            ++queries_;
            return answer;
        };
        seams.gui_session_uids = [this] {
            const auto at = std::min(gui_calls_++, gui_sets_.size() - 1);
            return gui_sets_[at];
        };
        seams.launch_script = [this](const std::string& script) -> updater::Result<int> {
            launched_.push_back(script);
            return 4242;
        };
        return install_update(image.string(), version, seams);
    }

    // The staging folders the install made.
    std::vector<fs::path> stagings() const { return temp_dirs(".kestrovaupdate-root-"); }

    testkit::VirtualClock clock_;
    std::vector<bool> sessions_;
    std::size_t queries_ = 0;
    std::vector<std::vector<std::uint32_t>> gui_sets_{{501}};
    std::size_t gui_calls_ = 0;
    std::vector<std::string> launched_;
    zun_common::log::Capture log_;
};

TEST(CheckAppName, Rule) {
    const std::string long_message =
        "Application name must start with a letter, number, or underscore and contain only letters, numbers, "
        "hyphens, and underscores.";
    const struct {
        const char* name;
        std::string error;
    } cases[] = {
        {"Kestrova", ""},       {"_kestrova-2", ""},     {"9lives", ""},
        {"-kestrova", long_message}, {"Kes trova", long_message}, {"Kestr\xC3\xB6va", long_message},
        {"Kestrova.app", long_message}, {"", "Application name must not be empty."},
    };
    for (const auto& c : cases) {
        const auto checked = check_app_name(c.name);
        EXPECT_EQ(checked ? std::string() : checked.error().message, c.error) << c.name;
    }
}

TEST_F(InstallUpdate, LaunchesTheScriptWithEverythingStaged) {
    gui_sets_ = {{0, 501}};
    const fs::path image = make_image(candidate(" 1.5.2 "));
    const auto before = snapshot(root() / "Applications");
    const auto result = install(image);
    ASSERT_TRUE(result.has_value()) << result.error().message;

    ASSERT_EQ(stagings().size(), 1u);
    const fs::path staging = stagings()[0];
    EXPECT_EQ(fs::status(staging).permissions(), fs::perms(0700));
    ASSERT_THAT(launched_, ElementsAre((staging / "kestrova_update.sh").string()));
    EXPECT_EQ(testkit::read_text(staging / "daemon_plist.bak"), "daemon plist\n");
    EXPECT_EQ(testkit::read_text(staging / "agent_plist.bak"), "agent plist\n");
    EXPECT_TRUE(fs::is_regular_file(staging / "Kestrova.app/Contents/MacOS/service"));
    EXPECT_NE(fs::status(staging / "kestrova_update.sh").permissions() & fs::perms::owner_exec, fs::perms::none);

    const auto expected = render_update_script(
        {.agent_plist = agent_plist().string(),
         .gui_uids = "0 501",
         .agent_label = "com.pellwin.Kestrova_server",
         .app = "Kestrova",
         .daemon_label = "com.pellwin.Kestrova_service",
         .daemon_plist = daemon_plist().string(),
         .work = staging.string(),
         .app_path = installed().string(),
         .daemon_backup = (staging / "daemon_plist.bak").string(),
         .agent_backup = (staging / "agent_plist.bak").string(),
         .staged_source = (staging / "Kestrova.app").string()},
        root().string());
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(testkit::read_text(staging / "kestrova_update.sh"), *expected);

    // Four questions, the 3 s pause between the second and the third in virtual time.
    EXPECT_EQ(queries_, 4u);
    EXPECT_THAT(clock_.sleeps(), ElementsAre(std::chrono::nanoseconds(3s)));
    EXPECT_EQ(snapshot(root() / "Applications"), before);
    EXPECT_TRUE(log_.contains("[root-update] Starting silent root update from " + image.string()));
    EXPECT_TRUE(log_.contains("[root-update] Update script launched."));
    EXPECT_TRUE(temp_dirs(".kestrovamount-").empty());
}

// Every failure before the script leaves the installed bundle, both property
// lists and the jobs as they were, and says whether the staging folder stays.
TEST_F(InstallUpdate, FailuresBeforeTheScriptTouchNothingInstalled) {
    const struct {
        const char* what;
        std::function<fs::path()> prepare;  // gives the image
        std::string error;                                // "{s}" is the staging folder, "{r}" the root
        bool staging_stays;
        std::string version = "1.5.2";
    } cases[] = {
        {"an image that does not attach", [this] {
             testkit::write_text(root() / "download/Kestrova.dmg", "junk");
             return root() / "download/Kestrova.dmg";
         }, "Failed to attach DMG image at ", true},
        {"a link in Contents", [this] {
             const auto b = candidate();
             fs::create_symlink("MacOS", b / "Contents/Current");
             return make_image(b);
         }, "[root-update] symlink in update bundle: {s}/Kestrova.app/Contents/Current", true},
        {"an identifier differing in case", [this] {
             return make_image(candidate("1.5.2", "com.pellwin.Kestrova"));
         }, "[root-update] candidate bundle identifier mismatch", true},
        {"an installed bundle without Info.plist", [this] {
             fs::remove(installed() / "Contents/Info.plist");
             return make_image(candidate());
         }, "[root-update] failed to read bundle plist value CFBundleIdentifier: Print: Entry, "
            "\":CFBundleIdentifier\", Does Not Exist", true},
        {"another version", [this] { return make_image(candidate("1.5.3")); },
         "[root-update] staged bundle version mismatch: expected 1.5.2, found 1.5.3", false},
        {"an expected version with a leading v", [this] { return make_image(candidate()); },
         "[root-update] staged bundle version mismatch: expected v1.5.2, found 1.5.2", false, "v1.5.2"},
        {"no version in the staged plist", [this] {
             const auto b = candidate();
             testkit::write_text(b / "Contents/Info.plist",
                 "<plist><dict><key>CFBundleIdentifier</key><string>com.pellwin.kestrova</string></dict></plist>\n");
             return make_image(b);
         }, "[root-update] failed to read staged bundle version: Print: Entry, \":CFBundleShortVersionString\", "
            "Does Not Exist", false},
        {"a stale .bak", [this] {
             fs::create_directories(root() / "Applications/Kestrova.app.bak");
             return make_image(candidate());
         }, "[root-update] stale application recovery path requires inspection: {r}/Applications/Kestrova.app.bak",
         false},
        {"a stale .failed-update, even a dangling link", [this] {
             fs::create_symlink("nowhere", root() / "Applications/Kestrova.app.failed-update");
             return make_image(candidate());
         }, "[root-update] stale application recovery path requires inspection: "
            "{r}/Applications/Kestrova.app.failed-update", false},
        {"a missing agent plist, after the daemon's backup", [this] {
             fs::remove(agent_plist());
             return make_image(candidate());
         }, "[root-update] required installed plist is missing: {r}/Library/LaunchAgents/com.pellwin.Kestrova_server.plist",
         true},
        {"a daemon plist that is a link", [this] {
             fs::rename(daemon_plist(), root() / "elsewhere.plist");
             fs::create_symlink(root() / "elsewhere.plist", daemon_plist());
             return make_image(candidate());
         }, "[root-update] plist is not a regular file: {r}/Library/LaunchDaemons/com.pellwin.Kestrova_service.plist",
         true},
        {"a service executable that is a folder", [this] {
             const auto b = candidate();
             fs::remove(b / "Contents/MacOS/service");
             fs::create_directories(b / "Contents/MacOS/service");
             return make_image(b);
         }, "[root-update] staged service binary is missing: {s}/Kestrova.app/Contents/MacOS/service", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root() / "tmp");
        fs::create_directories(root() / "tmp");
        const fs::path image = c.prepare();
        const auto installed_before = snapshot(root() / "Applications");
        const auto library_before = snapshot(root() / "Library");
        const auto result = install(image, c.version);
        ASSERT_FALSE(result.has_value());
        std::string expected = c.error;
        if (auto at = expected.find("{r}"); at != std::string::npos) expected.replace(at, 3, root().string());
        if (auto at = expected.find("{s}"); at != std::string::npos) {
            ASSERT_EQ(stagings().size(), 1u);
            expected.replace(at, 3, stagings()[0].string());
        }
        EXPECT_THAT(result.error().message, ::testing::StartsWith(expected));
        EXPECT_EQ(stagings().size(), c.staging_stays ? 1u : 0u);
        EXPECT_EQ(snapshot(root() / "Applications"), installed_before);
        EXPECT_EQ(snapshot(root() / "Library"), library_before);
        EXPECT_TRUE(launched_.empty());
        EXPECT_TRUE(temp_dirs(".kestrovamount-").empty());
        EXPECT_THAT(testkit::standin_calls(root()), ::testing::Not(::testing::Contains(HasSubstr("launchctl"))));
        // The fixture's own files come back for the next row.
        fs::remove_all(root() / "Applications");
        fs::remove_all(root() / "Library");
        make_bundle(installed(), "com.pellwin.kestrova", "1.5.1");
        testkit::write_text(daemon_plist(), "daemon plist\n");
        testkit::write_text(agent_plist(), "agent plist\n");
    }
}

TEST_F(InstallUpdate, AnActiveSessionAtEachQuestionDefers) {
    const struct {
        std::size_t busy_at;  // the query that answers "busy"
        std::string error;
        bool staging_stays;
        std::size_t sleeps;
    } cases[] = {
        {0, "[root-update] Active session detected, deferring update.", true, 0},
        {1, "[root-update] Active session detected after extraction, deferring update.", false, 0},
        {2, "[root-update] active session started before update launch", true, 1},
        {3, "[root-update] active session started before update launch", true, 1},
    };
    const fs::path image = make_image(candidate());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busy_at);
        fs::remove_all(root() / "tmp");
        fs::create_directories(root() / "tmp");
        sessions_.assign(4, true);
        sessions_[c.busy_at] = false;
        queries_ = 0;
        const std::size_t sleeps_before = clock_.sleeps().size();
        const auto result = install(image);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.error);
        EXPECT_EQ(queries_, c.busy_at + 1);
        EXPECT_EQ(stagings().size(), c.staging_stays ? 1u : 0u);
        EXPECT_EQ(clock_.sleeps().size() - sleeps_before, c.sleeps);
        // Only the last question comes after the script is written.
        EXPECT_EQ(c.busy_at == 3, !stagings().empty() && fs::exists(stagings()[0] / "kestrova_update.sh"));
        EXPECT_TRUE(launched_.empty());
    }
}

TEST_F(InstallUpdate, AGuiSetThatChangesWhileTheScriptIsWrittenStopsTheLaunch) {
    const struct {
        std::vector<std::vector<std::uint32_t>> sets;
        bool launches;
    } cases[] = {
        {{{501}, {501, 502}}, false},
        {{{0}, {501}}, false},
        {{{501, 502}, {501}}, false},
        {{{0}, {0}}, true},
    };
    const fs::path image = make_image(candidate());
    for (const auto& c : cases) {
        fs::remove_all(root() / "tmp");
        fs::create_directories(root() / "tmp");
        gui_sets_ = c.sets;
        gui_calls_ = 0;
        launched_.clear();
        const auto result = install(image);
        EXPECT_EQ(result.has_value(), c.launches);
        if (!c.launches) {
            EXPECT_EQ(result.error().message, "[root-update] GUI session set changed before update launch");
        }
        EXPECT_EQ(launched_.size(), c.launches ? 1u : 0u);
        ASSERT_EQ(stagings().size(), 1u);
        if (c.launches) {
            EXPECT_THAT(testkit::read_text(stagings()[0] / "kestrova_update.sh"), HasSubstr("gui_uids=\"0\"\n"));
        }
    }
}

TEST_F(InstallUpdate, AScriptThatExistsAlreadyIsNotOverwritten) {
    // A mktemp that names a folder where a script lies already.
    const fs::path folder = root() / "tmp/.kestrovaupdate-root-fixed";
    testkit::write_text(folder / "kestrova_update.sh", "planted");
    fs::remove(root() / "usr/bin/mktemp");
    testkit::write_text(root() / "usr/bin/mktemp",
        "#!/bin/sh\ncase \"$2\" in\n*kestrovaupdate-root*) echo '" + folder.string() +
            "' ;;\n*) exec /usr/bin/mktemp \"$@\" ;;\nesac\n",
        fs::perms(0755));
    const auto result = install(make_image(candidate()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "File exists (os error 17)");
    EXPECT_EQ(testkit::read_text(folder / "kestrova_update.sh"), "planted");
    EXPECT_TRUE(launched_.empty());
}

TEST(LaunchUpdateScript, DetachedInItsOwnGroupWithTheNullDevice) {
    testkit::TempDir dir("kestrova-launch");
    const fs::path script = dir.path() / "probe.sh";
    const fs::path report = dir.path() / "report";
    std::ofstream(script) << "ps -o pgid= -p $$ | tr -d ' ' > '" << report.string() << ".tmp'\n"
                          << "echo $$ >> '" << report.string() << ".tmp'\n"
                          << "readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 >> '" << report.string() << ".tmp'\n"
                          << "mv '" << report.string() << ".tmp' '" << report.string() << "'\n";
    const auto pid = launch_update_script(script.string());
    ASSERT_TRUE(pid.has_value()) << pid.error().message;
    for (int i = 0; i < 200 && !fs::exists(report); ++i) std::this_thread::sleep_for(10ms);
    ::waitpid(*pid, nullptr, 0);
    std::ifstream in(report);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::string self = std::to_string(*pid);
    EXPECT_THAT(lines, ElementsAre(self, self, "/dev/null", "/dev/null", "/dev/null"));
}

}  // namespace
}  // namespace kestrova::platform::macos
