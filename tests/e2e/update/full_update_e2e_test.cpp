// A whole update: the stand-in launchd runs the real daemon and alice's agent
// from their property lists, alice has the application open on an X display
// of the test's own, the feed serves a signed 1.5.2 image, and the daemon
// installs it through its script, which reopens alice's application (or, when
// the image's service cannot write the property lists, rolls back and leaves
// it closed).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QGuiApplication>

#include "config/options.h"
#include "config/runtime.h"
#include "config/settings.h"
#include "fixtures/update_feed.h"
#include "update_sandbox.h"
#include "e2e/process.h"
#include "testkit/sandbox.h"
#include "testkit/standin_tools.h"
#include "tls/test_certificates.h"
#include "e2e/shell_road.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::read_file;
using e2e::wait_for;
using kestrova::testkit::FeedRelease;
using kestrova::testkit::UpdateFeed;
using kestrova::testkit::UpdateSigner;

std::string info_plist(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleExecutable</key>\n\t<string>Kestrova</string>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>com.pellwin.kestrova</string>\n"
           "\t<key>CFBundleShortVersionString</key>\n\t<string>" + version + "</string>\n</dict>\n</plist>\n";
}

class FullUpdate : public e2e::UpdateSandbox {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UpdateSandbox::SetUp());
        if (IsSkipped()) return;
        testkit::install_standin_tools(root());
        fs::permissions(root() / "tmp", fs::perms(01777));
        for (fs::path p = root(); p != root().parent_path().parent_path(); p = p.parent_path()) {
            fs::permissions(p, fs::perms(0755));
        }
        testkit::write_text(root() / "etc/machine-id", "6c1a3e0f9b2d4c58a7e1f03b5d2c9e41\n");
        fs::create_directories(root() / "var/run");
        // alice (uid 501) is at the console.
        fs::copy_file(fs::path(FIXTURE_TOOLS) / "who", root() / "usr/bin/who");
        fs::copy_file(fs::path(FIXTURE_TOOLS) / "id", root() / "usr/bin/id");
        testkit::write_text(root() / "answers/who.out", "alice    console  Dec 26 10:00\n");
        testkit::write_text(root() / "answers/id/alice", "501\n");
        // Her session's display, where the application she opens shows.
        fs::create_directories(root() / "xvfb");
        xvfb_.emplace(root() / "xvfb");
        ASSERT_TRUE(xvfb_->running()) << "Xvfb did not start";
        testkit::write_text(root() / "standin/gui/501", "DISPLAY=" + xvfb_->display() + "\nQT_QPA_PLATFORM=xcb\n");
        make_bundle(installed(), "1.5.1", "");
        testkit::tls::write_system_roots(root(), feed_.ca_pem());
        zun_common::config::testing::reset_store();
        zun_common::config::testing::reset_settings();
        zun_common::config::set_option("allow-auto-update", "Y");
        // The old installation's property lists, as its own binary writes them.
        ASSERT_EQ(std::system((installed() / "Contents/MacOS/service").string().append(" --write-plists").c_str()), 0);
        old_daemon_plist_ = read_file(daemon_plist());
        old_agent_plist_ = read_file(agent_plist());
        // A mark that tells the rewritten lists from the old ones.
        testkit::write_text(daemon_plist(), old_daemon_plist_ + "<!-- 1.5.1 -->\n");
        testkit::write_text(agent_plist(), old_agent_plist_ + "<!-- 1.5.1 -->\n");
    }

    void TearDown() override {
        zun_common::config::testing::reset_store();
        zun_common::config::testing::reset_settings();
        testkit::stop_sandbox_processes(root());
        EXPECT_TRUE(testkit::running_opened_applications(root()).empty());
    }

    fs::path installed() const { return root() / "Applications/Kestrova.app"; }
    fs::path daemon_plist() const { return root() / "Library/LaunchDaemons/com.pellwin.Kestrova_service.plist"; }
    fs::path agent_plist() const { return root() / "Library/LaunchAgents/com.pellwin.Kestrova_server.plist"; }
    fs::path service_log() const { return home() / "Library/Logs/Kestrova/service/service_rCURRENT.log"; }

    // A bundle of the built programs; `service_wrapper` (when set) stands in
    // front of the real service.
    static void make_bundle(const fs::path& bundle, const std::string& version, const std::string& service_wrapper) {
        testkit::write_text(bundle / "Contents/Info.plist", info_plist(version));
        fs::create_directories(bundle / "Contents/MacOS");
        fs::copy_file(SHELL_BINARY, bundle / "Contents/MacOS/Kestrova");
        fs::copy_file(APP_LIBRARY, bundle / "Contents/MacOS/libApp.so");
        if (service_wrapper.empty()) {
            fs::copy_file(DAEMON_BINARY, bundle / "Contents/MacOS/service");
        } else {
            testkit::write_text(bundle / "Contents/MacOS/service", service_wrapper, fs::perms(0755));
        }
        for (fs::path p = bundle / "Contents/MacOS"; p != bundle.parent_path(); p = p.parent_path()) {
            fs::permissions(p, fs::perms(0755));
        }
    }

    // Publishes a 1.5.2 image: a tar archive of a bundle.
    void publish(const std::string& service_wrapper) {
        const fs::path area = root() / "image-area";
        fs::remove_all(area);
        make_bundle(area / "Kestrova.app", "1.5.2", service_wrapper);
        const fs::path image = root() / "image.tar";
        ASSERT_EQ(std::system(("tar -cf " + image.string() + " -C " + area.string() + " Kestrova.app").c_str()), 0);
        FeedRelease release;
        release.artifact = read_file(image);
        feed_.publish(release, *signer_);
    }

    // The daemon and alice's agent, started by the stand-in launchd.
    void start_jobs() {
        testkit::ScopedEnv connect("KESTROVA_CONNECT_TO", feed_.connect_to_variable());
        testkit::ScopedEnv delay("KESTROVA_UPDATE_START_DELAY", "1");
        testkit::ScopedEnv answers("KESTROVA_FIXTURE_ANSWERS", (root() / "answers").string());
        const std::string launchctl = (root() / "bin/launchctl").string();
        ASSERT_EQ(std::system((launchctl + " bootstrap gui/501 " + agent_plist().string()).c_str()), 0);
        ASSERT_TRUE(wait_for([&] { return fs::exists(root() / "tmp/Kestrova-501/ipc"); }, 10s));
        ASSERT_EQ(std::system((launchctl + " bootstrap system " + daemon_plist().string()).c_str()), 0);
    }

    // Alice opens the installed application, as a double click would.
    void open_application() const {
        ASSERT_EQ(std::system(((root() / "bin/launchctl").string() + " asuser 501 " +
                               (root() / "usr/bin/open").string() + " -a " + installed().string()).c_str()),
                  0);
    }

    // The pid of alice's application from the installed bundle, once one runs
    // that is not `other`.
    std::optional<pid_t> user_interface(std::chrono::milliseconds limit, pid_t other = 0) const {
        std::optional<pid_t> found;
        wait_for([&] {
            for (const auto& app : testkit::running_opened_applications(root())) {
                if (app.pid != other && app.uid == 501 && app.program == installed() / "Contents/MacOS/Kestrova") {
                    found = app.pid;
                }
            }
            return found.has_value();
        }, limit);
        return found;
    }

    // Saves the screen once a main window shows on it.
    bool save_main_window(const std::string& picture) const {
        const bool shown = wait_for([&] { return e2e::widestWindow(xvfb_->display()).has_value(); }, 60s);
        EXPECT_TRUE(shown) << read_file(root() / "standin/open.log");
        if (!shown) return false;
        std::this_thread::sleep_for(500ms);
        e2e::ensureImageApp();
        fs::create_directories(KESTROVA_SCREENSHOT_DIR);
        return xvfb_->saveScreen(fs::path(KESTROVA_SCREENSHOT_DIR) / picture);
    }

    bool running(const std::string& target) const {
        return std::system(((root() / "bin/launchctl").string() + " print " + target +
                            " 2>/dev/null | grep -q 'state = running'").c_str()) == 0;
    }

    std::vector<fs::path> temp_dirs(const std::string& prefix) const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(root() / "tmp")) {
            if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
        }
        return out;
    }

    std::optional<e2e::XvfbFixture> xvfb_;
    UpdateFeed feed_;
    std::string old_daemon_plist_;
    std::string old_agent_plist_;
};

TEST_F(FullUpdate, TheDaemonInstallsTheNewReleaseAndEnds) {
    publish("");
    open_application();
    const auto before = user_interface(30s);
    ASSERT_TRUE(before.has_value()) << read_file(root() / "standin/open.log");
    ASSERT_TRUE(save_main_window("update-before.png"));
    start_jobs();
    ASSERT_TRUE(wait_for([&] { return read_file(service_log()).find("[root-update] Update script launched.") !=
                                      std::string::npos; }, 120s))
        << read_file(service_log());
    // The restarted daemon finds nothing newer.
    feed_.answer_latest({200, R"({"url":")" + UpdateFeed::release_tag_url("v1.5.1") + "\"}"});
    ASSERT_TRUE(wait_for([&] { return temp_dirs(".kestrovaupdate-root-").empty(); }, 120s))
        << read_file(temp_dirs(".kestrovaupdate-root-").at(0) / "kestrova_root_update.log");

    EXPECT_NE(read_file(installed() / "Contents/Info.plist").find("1.5.2"), std::string::npos);
    EXPECT_FALSE(fs::exists(root() / "Applications/Kestrova.app.bak"));
    EXPECT_FALSE(fs::exists(root() / "Applications/Kestrova.app.failed-update"));
    EXPECT_FALSE(fs::exists(root() / "var/root/.kestrovaupdate_failed"));
    EXPECT_EQ(read_file(daemon_plist()), old_daemon_plist_);
    EXPECT_EQ(read_file(agent_plist()), old_agent_plist_);
    EXPECT_TRUE(running("system/com.pellwin.Kestrova_service"));
    EXPECT_TRUE(running("gui/501/com.pellwin.Kestrova_server"));
    // Alice's application was stopped for the swap and reopened from the new bundle.
    ASSERT_TRUE(user_interface(30s, *before).has_value()) << read_file(root() / "standin/open.log");
    EXPECT_EQ(testkit::running_opened_applications(root()).size(), 1u);
    // The old instance ended before the swap, so the window shown now is the new one's.
    EXPECT_TRUE(save_main_window("update-reopened.png"));
}

TEST_F(FullUpdate, AServiceThatCannotWriteThePlistsIsRolledBack) {
    publish("#!/bin/sh\nif [ \"$1\" = --write-plists ]; then\n  echo 'Failed to write plists: broken build' >&2\n"
            "  exit 1\nfi\nexec '" DAEMON_BINARY "' \"$@\"\n");
    open_application();
    ASSERT_TRUE(user_interface(30s).has_value()) << read_file(root() / "standin/open.log");
    start_jobs();
    ASSERT_TRUE(wait_for([&] { return read_file(service_log()).find("[root-update] Update script launched.") !=
                                      std::string::npos; }, 120s))
        << read_file(service_log());
    ASSERT_TRUE(wait_for([&] { return fs::exists(root() / "var/root/.kestrovaupdate_failed"); }, 120s))
        << (temp_dirs(".kestrovaupdate-root-").empty()
                ? read_file(service_log())
                : read_file(temp_dirs(".kestrovaupdate-root-").at(0) / "kestrova_root_update.log"));
    const auto work = temp_dirs(".kestrovaupdate-root-");
    ASSERT_EQ(work.size(), 1u);
    const fs::path log = work[0] / "kestrova_root_update.log";
    ASSERT_TRUE(wait_for([&] { return read_file(log).find("[root-update] Rollback") != std::string::npos; }, 120s))
        << read_file(log);
    const std::string text = read_file(log);
    EXPECT_NE(text.find("[root-update] CRITICAL: new binary failed to write plists"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed to write plists: broken build"), std::string::npos) << text;
    EXPECT_NE(text.find("[root-update] Rollback daemon and agents verified healthy"), std::string::npos) << text;
    EXPECT_NE(read_file(installed() / "Contents/Info.plist").find("1.5.1"), std::string::npos);
    EXPECT_EQ(read_file(daemon_plist()), old_daemon_plist_ + "<!-- 1.5.1 -->\n");
    EXPECT_EQ(read_file(agent_plist()), old_agent_plist_ + "<!-- 1.5.1 -->\n");
    EXPECT_TRUE(running("system/com.pellwin.Kestrova_service"));
    EXPECT_TRUE(running("gui/501/com.pellwin.Kestrova_server"));
    // The application was stopped for the swap, and a rollback does not reopen it.
    EXPECT_TRUE(testkit::running_opened_applications(root()).empty());
    EXPECT_FALSE(e2e::widestWindow(xvfb_->display()).has_value());
    const auto calls = testkit::standin_calls(root());
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("open "); }),
              1);
}

}  // namespace
