#include "updater/scheduler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/app_paths.h"
#include "config/options.h"
#include "config/runtime.h"
#include "config/settings.h"
#include "log/log.h"
#include "testkit/sandbox.h"
#include "testkit/virtual_clock.h"

namespace {

namespace fs = std::filesystem;
namespace updater = kestrova::updater;
using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using zun_common::log::Capture;
using zun_common::log::Level;

void set_mtime(const fs::path& path, std::chrono::system_clock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto whole = std::chrono::duration_cast<seconds>(since);
    timespec times[2];
    for (auto& t : times) {
        t.tv_sec = whole.count();
        t.tv_nsec = std::chrono::duration_cast<nanoseconds>(since - whole).count();
    }
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class Scheduler : public testkit::SandboxTest {
protected:
    void SetUp() override {
        zun_common::config::testing::reset_store();
        zun_common::config::testing::reset_settings();
        zun_common::config::set_app_name("Kestrova");
        fs::create_directories(root() / "var/root");
        fs::create_directories(root() / "var/run");
        fs::create_directories(root() / "tmp");
        steps_.no_active_sessions = [this] { return idle_; };
        steps_.check_software_update = [this]() -> updater::Result<void> {
            ++checks_;
            if (check_error_) return updater::fail(*check_error_);
            return {};
        };
        steps_.latest_release_url = [this] { return latest_; };
        steps_.fetch_signed_artifact = [this](const std::string& url, const kestrova::common::ArtifactSelector& s)
            -> updater::Result<kestrova::common::VerifiedArtifact> {
            EXPECT_EQ(url, latest_);
            EXPECT_EQ(s.platform + s.arch + s.format, "macosaarch64dmg");
            if (fetch_error_) return updater::fail(*fetch_error_);
            return kestrova::common::VerifiedArtifact{"1.5.2", "https://host/K.dmg", "K.dmg", "", 1};
        };
        steps_.download_verified_update =
            [this](const kestrova::common::VerifiedArtifact&) -> updater::Result<updater::DownloadedUpdate> {
            if (download_error_) return updater::fail(*download_error_);
            fs::create_directories(download_dir());
            std::ofstream(download_dir() / "K.dmg") << "image";
            return updater::DownloadedUpdate{download_dir().string(), (download_dir() / "K.dmg").string()};
        };
        steps_.install_update = [this](const std::string& path, const std::string& version) -> updater::Result<void> {
            EXPECT_EQ(path, (download_dir() / "K.dmg").string());
            EXPECT_EQ(version, "1.5.2");
            if (install_error_) return updater::fail(*install_error_);
            return {};
        };
    }
    void TearDown() override {
        zun_common::config::testing::reset_store();
        zun_common::config::testing::reset_settings();
    }
    fs::path download_dir() { return root() / "tmp/.kestrovadownload-abcdef"; }
    fs::path lock_path() { return root() / "var/run/kestrova-update.lock"; }
    fs::path marker() { return root() / "var/root/.kestrovaupdate_failed"; }

    testkit::VirtualClock clock_;
    updater::SchedulerSteps steps_;
    bool idle_ = true;
    int checks_ = 0;
    std::string latest_;
    std::optional<std::string> check_error_, fetch_error_, download_error_, install_error_;
};

TEST_F(Scheduler, StartUpWaitsOutTheFailureMarker) {
    struct Case {
        const char* name;
        std::optional<nanoseconds> age;  // of the marker when it is looked at; none: no marker
        std::vector<nanoseconds> sleeps;
        std::vector<std::string> lines;
    };
    const std::string elapsed = "[root-update] Previous update retry interval elapsed.";
    const std::vector<Case> cases{
        {"no marker", std::nullopt, {30s}, {}},
        {"600 s old", nanoseconds(600s), {30s, 1200s}, {"[root-update] Previous update failed; retrying in 1200 seconds.", elapsed}},
        {"a fraction more", nanoseconds(600s) + 250ms, {30s, nanoseconds(1200s) - 250ms},
         {"[root-update] Previous update failed; retrying in 1199 seconds.", elapsed}},
        {"older than the hold", nanoseconds(2000s), {30s}, {elapsed}},
        {"in the future", -nanoseconds(60s), {30s, 1800s},
         {"[root-update] Previous update failed; retrying in 1800 seconds.", elapsed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::VirtualClock clock;
        if (c.age) {
            std::ofstream(marker()).put('\0');
            fs::resize_file(marker(), 0);
            set_mtime(marker(), clock.system_now() + 30s - std::chrono::duration_cast<std::chrono::system_clock::duration>(*c.age));
        }
        Capture capture;
        updater::Scheduler(clock, steps_).start_up();
        EXPECT_EQ(clock.sleeps(), c.sleeps);
        auto lines = capture.messages(Level::info, "libkestrova::updater");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "[root-update] Auto-update scheduler thread started.");
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.lines);
        EXPECT_FALSE(fs::exists(marker()));
    }
}

TEST_F(Scheduler, EachOutcomeDecidesTheNextWait) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        seconds wait;
        std::string line;  // the cycle's last line
    };
    const std::string failed = "[root-update] Update check failed: ";
    const std::string disabled = "[root-update] Auto update is disabled, skipping.";
    const auto option = [](std::optional<std::string> value) {
        return [value] {
            if (value) zun_common::config::set_option("allow-auto-update", *value);
        };
    };
    const std::vector<Case> cases{
        {"a session is active", [this] { idle_ = false; }, 600s, "[root-update] Active session in progress, retrying in 10 min."},
        {"option unset", option(std::nullopt), 86400s, disabled},
        {"option empty", option(""), 86400s, disabled},
        {"option y", option("y"), 86400s, disabled},
        {"option true", option("true"), 86400s, disabled},
        {"option 1", option("1"), 86400s, disabled},
        {"a custom name", [] {
             zun_common::config::set_option("allow-auto-update", "Y");
             zun_common::config::set_app_name("kestrova");
         },
         86400s, "[root-update] Custom client detected, skipping stock update."},
        {"nothing newer", option("Y"), 86400s, "[root-update] No update available."},
        {"the release check fails", [this] {
             zun_common::config::set_option("allow-auto-update", "Y");
             check_error_ = "Software update check failed with HTTP status: 503 Service Unavailable";
         },
         1800s, failed + "[root-update] Failed to check for software update: Software update check failed with HTTP status: 503 Service Unavailable"},
        {"the metadata fails", [this] {
             zun_common::config::set_option("allow-auto-update", "Y");
             latest_ = "https://release";
             fetch_error_ = "invalid update metadata signature";
         },
         1800s, failed + "invalid update metadata signature"},
        {"the download fails", [this] {
             zun_common::config::set_option("allow-auto-update", "Y");
             latest_ = "https://release";
             download_error_ = "[root-update] Active session started during download, deferring update.";
         },
         1800s, failed + "[root-update] Active session started during download, deferring update."},
        {"the install fails", [this] {
             zun_common::config::set_option("allow-auto-update", "Y");
             latest_ = "https://release";
             install_error_ = "the silent install is not built yet";
         },
         1800s, failed + "the silent install is not built yet"},
        {"installed", [this] {
             zun_common::config::set_option("allow-auto-update", "Y");
             latest_ = "https://release";
         },
         1800s, "[root-update] New version: 1.5.2, downloading from https://host/K.dmg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zun_common::config::testing::reset_store();
        zun_common::config::set_app_name("Kestrova");
        idle_ = true;
        latest_.clear();
        check_error_ = fetch_error_ = download_error_ = install_error_ = std::nullopt;
        fs::remove(lock_path());
        c.arrange();
        Capture capture;
        EXPECT_EQ(updater::Scheduler(clock_, steps_).run_cycle(), c.wait);
        const auto records = capture.records();
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records.front().message, "[root-update] Running scheduled update check...");
        EXPECT_EQ(records.back().message, c.line);
        // The lock is taken after the session gate and its file stays.
        EXPECT_EQ(fs::exists(lock_path()), idle_);
        if (idle_) {
            EXPECT_EQ(fs::status(lock_path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        }
        EXPECT_FALSE(fs::exists(download_dir()));
    }
}

TEST_F(Scheduler, TheLockKeepsCyclesApart) {
    zun_common::config::set_option("allow-auto-update", "Y");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    };
    int held = -1;
    const std::vector<Case> cases{
        {"a link", [this] { fs::create_symlink(root() / "elsewhere", lock_path()); }, "Too many levels of symbolic links"},
        {"another owner", [this] {
             std::ofstream(lock_path()).flush();
             ASSERT_EQ(::chown(lock_path().c_str(), 501, 501), 0);
         },
         "[root-update] update lock is not a root-owned regular file"},
        {"a directory", [this] { fs::create_directory(lock_path()); }, "Is a directory"},
        {"held elsewhere", [&] {
             held = ::open(lock_path().c_str(), O_RDWR | O_CREAT, 0600);
             ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
         },
         "[root-update] another update is already running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(lock_path());
        c.arrange();
        Capture capture;
        EXPECT_EQ(updater::Scheduler(clock_, steps_).run_cycle(), 1800s);
        const auto errors = capture.messages(Level::error, "libkestrova::updater");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with("[root-update] Update check failed: ")) << errors[0];
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        EXPECT_EQ(checks_, 0);
    }
    ::close(held);
    fs::remove_all(lock_path());
    EXPECT_EQ(updater::Scheduler(clock_, steps_).run_cycle(), 86400s);
    EXPECT_EQ(checks_, 1);
}

TEST_F(Scheduler, TheCleanUpRemovesOnlyOldPrivateDirectories) {
    const auto now = clock_.system_now();
    const fs::path tmp = root() / "tmp";
    const fs::path outside = root() / "outside";
    fs::create_directories(outside / "keep");
    std::ofstream(outside / "keep/file") << "precious";
    struct Entry {
        std::string name;
        std::chrono::system_clock::duration age;
        fs::perms mode = fs::perms::owner_all;
        uid_t owner = 0;
        bool link = false;
        bool removed;
    };
    const std::vector<Entry> entries{
        {".kestrovadownload-old", 31min, fs::perms::owner_all, 0, false, true},
        {".kestrovaupdate-root-old", 31min, fs::perms::owner_all, 0, false, true},
        {".kestrovadownload-young", 29min, fs::perms::owner_all, 0, false, false},
        {".kestrovadownload-open", 31min, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec,
         0, false, false},
        {".kestrovadownload-theirs", 31min, fs::perms::owner_all, 501, false, false},
        {".kestrovadownload-link", 31min, fs::perms::owner_all, 0, true, false},
        {".kestrovadownload-future", -5min, fs::perms::owner_all, 0, false, false},
        {"other-old", 31min, fs::perms::owner_all, 0, false, false},
    };
    for (const auto& e : entries) {
        const fs::path path = tmp / e.name;
        if (e.link) {
            fs::create_symlink(outside / "keep", path);
        } else {
            fs::create_directory(path);
            fs::create_directories(path / "inner/deeper");
            std::ofstream(path / "inner/file") << "x";
            fs::create_symlink(outside / "keep", path / "inner/link");
            fs::permissions(path, e.mode);
            ASSERT_EQ(::chown(path.c_str(), e.owner, 0), 0);
        }
        set_mtime(path, now - e.age);
    }
    updater::Scheduler(clock_, steps_).clean_stale_directories();
    for (const auto& e : entries) {
        EXPECT_EQ(!fs::exists(fs::symlink_status(tmp / e.name)), e.removed) << e.name;
    }
    EXPECT_EQ(std::ifstream(outside / "keep/file").rdbuf()->sgetc(), 'p');
}

}  // namespace
