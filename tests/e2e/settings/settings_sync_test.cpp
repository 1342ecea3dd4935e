// The settings' road to the real daemon: options and a permanent password
// changed beside it reach its copies of the configuration files, the
// password in hash form only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/app_paths.h"
#include "config/record_toml.h"
#include "e2e/daemon_bundle.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
namespace zc = zun_common::config;
using namespace std::chrono_literals;

using e2e::read_file;

// Runs a real daemon on home() and gives the client a separate HOME, so a value found in the
// daemon's files can only have come through the sync.
class SettingsSync : public testkit::SandboxTest {
protected:
    void SetUp() override {
        // The skip returns from SetUp and the test body does not run, but TearDown still does,
        // with daemon_ null.
        if (::geteuid() != 0) GTEST_SKIP() << "the daemon serves its protected endpoint as root";
        bundle_ = e2e::layOutBundle(root(), DAEMON_BINARY, SETTINGS_SYNC_CLIENT, "3f0e6b1c2d4a4e8f9a7b5c6d1e2f3a4b");
        client_home_ = root() / "Users/ann";
        fs::create_directories(client_home_);
        ASSERT_NO_FATAL_FAILURE(daemon_ = e2e::startDaemon(bundle_, home()));
    }
    void TearDown() override {
        // Null after a skip, a failed start, or a test that has already stopped the daemon itself.
        if (daemon_) {
            daemon_->signal(SIGKILL);
            daemon_->wait_exit(5s);
        }
    }
    std::string log_text() const { return read_file(e2e::daemonLog(home())); }
    fs::path daemon_file(const char* name) const { return home() / "Library/Preferences/com.pellwin.Kestrova" / name; }

    fs::path bundle_, client_home_;
    std::unique_ptr<e2e::Child> daemon_;
};

TEST_F(SettingsSync, ChangedSettingsReachTheDaemonsFilesInOneExchange) {
    e2e::Child client((bundle_ / "Kestrova").string(),
                      {client_home_.string(), "allow-websocket=Y", "access-mode=view", "password=Tr1cky-Secret"}, {});
    // Longer than the client's own wait of 120 polls of 100 ms, about 12 s.
    auto status = client.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << client.output();
    EXPECT_EQ(*status, 0) << client.output() << log_text();
    // Three settings mean three changed() calls, yet one exchange: the burst is grouped, and the
    // client exits with 0 only when done() is exactly 1.
    EXPECT_NE(client.output().find("synced 1 failed 0"), std::string::npos) << client.output();

    auto config2 = zc::load_config2_path(daemon_file("Kestrova2.toml"));
    ASSERT_TRUE(config2.has_value()) << log_text();
    EXPECT_EQ(config2->options["allow-websocket"], "Y");
    EXPECT_EQ(config2->options["access-mode"], "view");
    auto config = zc::load_config_path(daemon_file("Kestrova.toml"));
    ASSERT_TRUE(config.has_value());
    // Without this check, the search below would also pass if no password had arrived at all.
    EXPECT_FALSE(config->password.empty());
    for (const char* name : {"Kestrova.toml", "Kestrova2.toml"})
        EXPECT_EQ(read_file(daemon_file(name)).find("Tr1cky-Secret"), std::string::npos) << name;
}

TEST_F(SettingsSync, WithoutTheDaemonTheSyncFailsAndRetries) {
    daemon_->signal(SIGKILL);
    daemon_->wait_exit(5s);
    // Leaves TearDown nothing to signal, as this process has already been waited for.
    daemon_.reset();
    e2e::Child client((bundle_ / "Kestrova").string(), {client_home_.string(), "allow-websocket=Y"}, {});
    auto status = client.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << client.output();
    // The client stops polling at the first failure and returns 1, since done() is still 0.
    EXPECT_NE(*status, 0);
    EXPECT_NE(client.output().find("failed 1"), std::string::npos) << client.output();
}

}  // namespace
