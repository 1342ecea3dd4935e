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
#include "process.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
namespace zc = zun_common::config;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SettingsSync : public testkit::SandboxTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the daemon serves its protected endpoint as root";
        bundle_ = root() / "Applications/Kestrova.app/Contents/MacOS";
        fs::create_directories(bundle_);
        fs::create_directories(root() / "tmp");
        fs::create_directories(root() / "etc");
        std::ofstream(root() / "etc/machine-id") << "3f0e6b1c2d4a4e8f9a7b5c6d1e2f3a4b\n";
        fs::copy_file(DAEMON_BINARY, bundle_ / "service");
        fs::copy_file(SETTINGS_SYNC_CLIENT, bundle_ / "Kestrova");
        for (fs::path p = bundle_; p != root().parent_path(); p = p.parent_path()) fs::permissions(p, fs::perms(0755));
        client_home_ = root() / "Users/ann";
        fs::create_directories(client_home_);
        daemon_ = std::make_unique<e2e::Child>((bundle_ / "service").string(), std::vector<std::string>{},
                                               std::vector<std::string>{});
        ASSERT_TRUE(wait_for_log("Started protected ipc service server: postfix=_service")) << daemon_->output();
    }
    void TearDown() override {
        if (daemon_) {
            daemon_->signal(SIGKILL);
            daemon_->wait_exit(5s);
        }
    }
    std::string log_text() const { return read_file(home() / "Library/Logs/Kestrova/service/service_rCURRENT.log"); }
    bool wait_for_log(const std::string& needle) const {
        for (int i = 0; i < 500; ++i) {
            if (log_text().find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    fs::path daemon_file(const char* name) const { return home() / "Library/Preferences/com.pellwin.Kestrova" / name; }

    fs::path bundle_, client_home_;
    std::unique_ptr<e2e::Child> daemon_;
};

TEST_F(SettingsSync, ChangedSettingsReachTheDaemonsFilesInOneExchange) {
    e2e::Child client((bundle_ / "Kestrova").string(),
                      {client_home_.string(), "allow-websocket=Y", "access-mode=view", "password=Tr1cky-Secret"}, {});
    auto status = client.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << client.output();
    EXPECT_EQ(*status, 0) << client.output() << log_text();
    EXPECT_NE(client.output().find("synced 1 failed 0"), std::string::npos) << client.output();

    auto config2 = zc::load_config2_path(daemon_file("Kestrova2.toml"));
    ASSERT_TRUE(config2.has_value()) << log_text();
    EXPECT_EQ(config2->options["allow-websocket"], "Y");
    EXPECT_EQ(config2->options["access-mode"], "view");
    auto config = zc::load_config_path(daemon_file("Kestrova.toml"));
    ASSERT_TRUE(config.has_value());
    EXPECT_FALSE(config->password.empty());
    for (const char* name : {"Kestrova.toml", "Kestrova2.toml"})
        EXPECT_EQ(read_file(daemon_file(name)).find("Tr1cky-Secret"), std::string::npos) << name;
}

TEST_F(SettingsSync, WithoutTheDaemonTheSyncFailsAndRetries) {
    daemon_->signal(SIGKILL);
    daemon_->wait_exit(5s);
    daemon_.reset();
    e2e::Child client((bundle_ / "Kestrova").string(), {client_home_.string(), "allow-websocket=Y"}, {});
    auto status = client.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << client.output();
    EXPECT_NE(*status, 0);
    EXPECT_NE(client.output().find("failed 1"), std::string::npos) << client.output();
}

}  // namespace
