// The shell's per-user folder planted by another user before the user's
// first start (made open to all, a lock held in it and a listener that takes
// links): the start refuses the folder, says so, and runs on its own, its
// link (and the password in it) going to no one; the server role does not
// serve its endpoint there.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "e2e/process.h"
#include "testkit/planted_listener.h"
#include "testkit/sandbox.h"

namespace {

using namespace std::chrono_literals;

class InstanceFolder : public testkit::SandboxTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "only root can plant a folder as another user";
        folder_ = root() / ("tmp/Kestrova-" + std::to_string(::geteuid()));
        std::filesystem::create_directories(folder_);
        ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
        ASSERT_EQ(::chown(folder_.c_str(), testkit::stranger_uid(), static_cast<gid_t>(-1)), 0);
    }
    std::string refusal() const {
        return "unsafe ipc parent owner, postfix=, expected uid " + std::to_string(::geteuid()) + ", got " +
               std::to_string(testkit::stranger_uid()) + ": " + folder_.string();
    }
    std::filesystem::path folder_;
};

TEST_F(InstanceFolder, AStartRefusesAnotherUsersFolderAndRunsOnItsOwn) {
    testkit::PlantedListener planted(folder_ / "app_links", folder_ / "app_instance.lock");
    ASSERT_TRUE(planted.ready());
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"kestrova://connect/123456789?password=pw-secret"},
                     {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(shell.wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell.output();
    EXPECT_NE(shell.output().find("[shell] no instance lock (" + refusal() + "); running on its own"), std::string::npos)
        << shell.output();
    EXPECT_EQ(planted.received(), "");
    ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(shell));
    EXPECT_EQ(shell.output().find("pw-secret"), std::string::npos) << "the password reached the output";
}

TEST_F(InstanceFolder, TheServerRoleDoesNotServeThere) {
    e2e::Child server(KESTROVA_BIN_DIR "/Kestrova", {"--server"}, {"QT_QPA_PLATFORM=offscreen"});
    const auto status = server.wait_exit(10s);
    ASSERT_TRUE(status.has_value()) << "it serves: " << server.collect_output();
    EXPECT_EQ(*status, 1);
    EXPECT_NE(server.output().find("[server] cannot serve " + folder_.string() + "/ipc: " + refusal()), std::string::npos)
        << server.output();
    EXPECT_FALSE(std::filesystem::exists(folder_ / "ipc"));
}

}  // namespace
