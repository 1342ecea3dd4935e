#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "config/app_paths.h"
#include "config/options.h"
#include "config/runtime.h"
#include "config/settings.h"
#include "fixtures/update_feed.h"
#include "update_sandbox.h"
#include "e2e/process.h"
#include "testkit/sandbox.h"
#include "testkit/standin_tools.h"
#include "tls/test_certificates.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrova::testkit::FeedRelease;
using kestrova::testkit::UpdateFeed;
using kestrova::testkit::UpdateSigner;

constexpr uid_t kUser = 501;

// The daemon of a machine with one graphical user, alice (uid 501), whose
// server process runs from the installed bundle.
class UpdateCycle : public e2e::UpdateSandbox {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UpdateSandbox::SetUp());
        if (IsSkipped()) return;
        bundle_ = root() / "Applications/Kestrova.app/Contents/MacOS";
        fs::create_directories(bundle_);
        fs::copy_file(DAEMON_BINARY, bundle_ / "service");
        fs::copy_file(SHELL_BINARY, bundle_ / "Kestrova");
        for (fs::path p = bundle_; p != root().parent_path(); p = p.parent_path()) fs::permissions(p, fs::perms(0755));
        fs::create_directories(root() / "tmp");
        fs::permissions(root() / "tmp", fs::perms(01777));
        fs::create_directories(root() / "var/root");
        fs::create_directories(root() / "var/run");
        fs::create_directories(root() / "etc");
        std::ofstream(root() / "etc/machine-id") << "6c1a3e0f9b2d4c58a7e1f03b5d2c9e41\n";
        // The system tools (the stand-in launchd knows alice's GUI domain) and
        // the fixtures that name the graphical user.
        testkit::install_standin_tools(root());
        fs::copy_file(fs::path(FIXTURE_TOOLS) / "who", root() / "usr/bin/who");
        fs::copy_file(fs::path(FIXTURE_TOOLS) / "id", root() / "usr/bin/id");
        fs::create_directories(root() / "standin/gui");
        std::ofstream(root() / "standin/gui/501");
        answers_ = root() / "answers";
        fs::create_directories(answers_ / "id");
        std::ofstream(answers_ / "who.out") << "alice    console  Dec 26 10:00\n";
        std::ofstream(answers_ / "id/alice") << "501\n";
        testkit::tls::write_system_roots(root(), feed_.ca_pem());
        // The store follows this test's HOME, where the daemon reads its options.
        zun_common::config::testing::reset_store();
        zun_common::config::testing::reset_settings();
        zun_common::config::set_option("allow-auto-update", "Y");
    }

    void TearDown() override {
        zun_common::config::testing::reset_store();
        zun_common::config::testing::reset_settings();
        if (daemon_) {
            daemon_->signal(SIGKILL);
            daemon_->wait_exit(5s);
        }
        if (server_pid_ > 0) {
            ::kill(server_pid_, SIGKILL);
            ::waitpid(server_pid_, nullptr, 0);
        }
    }

    // alice's `Kestrova --server`, started as alice from the bundle.
    void start_server(const std::string& answer) {
        if (!answer.empty()) std::ofstream(root() / "shell-server-answer") << answer << "\n";
        const fs::path user_home = root() / "Users/alice";
        fs::create_directories(user_home);
        ASSERT_EQ(::chown(user_home.c_str(), kUser, kUser), 0);
        const std::string program = (bundle_ / "Kestrova").string();
        const std::string home_env = "HOME=" + user_home.string();
        const std::string root_env = "KESTROVA_ROOT=" + root().string();
        server_pid_ = ::fork();
        if (server_pid_ == 0) {
            if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(126);
            char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--server"), nullptr};
            char* envp[] = {const_cast<char*>(home_env.c_str()), const_cast<char*>(root_env.c_str()),
                            const_cast<char*>("QT_QPA_PLATFORM=offscreen"), nullptr};
            ::execve(program.c_str(), argv, envp);
            ::_exit(127);
        }
        const fs::path socket = root() / "tmp/Kestrova-501/ipc";
        for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(socket)) << "alice's server did not come up";
    }

    void start_daemon() {
        daemon_ = std::make_unique<e2e::Child>(
            (bundle_ / "service").string(), std::vector<std::string>{},
            std::vector<std::string>{"KESTROVA_CONNECT_TO=" + feed_.connect_to_variable(),
                                     "KESTROVA_UPDATE_START_DELAY=0",
                                     "KESTROVA_FIXTURE_ANSWERS=" + answers_.string()});
    }

    std::string log_text() const { return testkit::read_text(home() / "Library/Logs/Kestrova/service/service_rCURRENT.log"); }

    bool wait_for_log(const std::string& needle) const {
        for (int i = 0; i < 1500; ++i) {
            if (log_text().find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::vector<std::string> download_dirs() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(root() / "tmp")) {
            if (e.path().filename().string().starts_with(".kestrovadownload-")) out.push_back(e.path().string());
        }
        return out;
    }

    UpdateFeed feed_;
    fs::path bundle_;
    fs::path answers_;
    std::unique_ptr<e2e::Child> daemon_;
    pid_t server_pid_ = -1;
};

TEST_F(UpdateCycle, ANewReleaseIsDownloadedAndVerifiedUpToTheInstall) {
    FeedRelease release;
    release.artifact = std::string(3 << 20, 'd');
    feed_.publish(release, *signer_);
    start_server("");
    start_daemon();
    // The verified bytes reach the install, which cannot attach them: they are no image.
    const std::string failed = "[root-update] Update check failed: Failed to attach DMG image at ";
    ASSERT_TRUE(wait_for_log(failed)) << log_text();
    const std::string log = log_text();
    EXPECT_NE(log.find("[root-update] New version: 1.5.2, downloading from " +
                       UpdateFeed::release_prefix("v1.5.2") + release.file_name),
              std::string::npos);
    const auto verified = log.find("[root-update] Downloaded and verified at " + (root() / "tmp").string() +
                                   "/.kestrovadownload-");
    EXPECT_NE(verified, std::string::npos);
    EXPECT_LT(verified, log.find("[root-update] Starting silent root update from "));
    EXPECT_LT(verified, log.find(failed));
    EXPECT_NE(log.find("hdiutil: attach failed - image not recognized"), std::string::npos);
    EXPECT_EQ(download_dirs(), std::vector<std::string>{});
}

TEST_F(UpdateCycle, TamperedMetadataStopsBeforeTheImage) {
    FeedRelease release;
    release.tamper_metadata = true;
    feed_.publish(release, *signer_);
    start_server("true");
    start_daemon();
    ASSERT_TRUE(wait_for_log("[root-update] Update check failed: invalid update metadata signature")) << log_text();
    EXPECT_EQ(feed_.requests_ending(release.file_name), 0);
}

TEST_F(UpdateCycle, AWrongDigestLeavesNoDirectory) {
    FeedRelease release;
    release.sha256 = std::string(64, 'e');
    feed_.publish(release, *signer_);
    start_server("true");
    start_daemon();
    ASSERT_TRUE(wait_for_log("[root-update] Update check failed: SHA256 mismatch for ")) << log_text();
    EXPECT_EQ(download_dirs(), std::vector<std::string>{});
}

TEST_F(UpdateCycle, AnActiveSessionDefersTheCycle) {
    FeedRelease release;
    feed_.publish(release, *signer_);
    start_server("false");
    start_daemon();
    ASSERT_TRUE(wait_for_log("[root-update] Active session in progress, retrying in 10 min.")) << log_text();
    EXPECT_TRUE(feed_.server().requests().empty());
}

}  // namespace
