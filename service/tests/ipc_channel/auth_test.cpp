#include "ipc/auth/ipc_auth.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "log/log.h"
#include "support.h"
#include "testkit/sandbox.h"
#include "testkit/virtual_clock.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrova::ipc::ipc_auth::authorize_peer_with;
using macos_standin::process::ProcessInfo;
using zun_common::log::Capture;
using zun_common::log::Level;

// Real peer facts; only the server's own executable is chosen by the test, so
// the server can stand at any place in a fake bundle.
class ServerAt : public ProcessInfo {
public:
    explicit ServerAt(fs::path own) : own_(std::move(own)) {}
    std::expected<fs::path, int> current_executable_path() const override { return own_; }

private:
    fs::path own_;
};

class CountingLookups : public ServerAt {
public:
    using ServerAt::ServerAt;
    std::optional<std::string> executable_path(pid_t pid) const override {
        ++lookups;
        return ServerAt::executable_path(pid);
    }
    mutable int lookups = 0;
};

class WithoutPeerPid : public ServerAt {
public:
    using ServerAt::ServerAt;
    std::optional<pid_t> peer_pid(int) const override { return std::nullopt; }
};

class PeerAuthentication : public testkit::SandboxTest {
protected:
    void SetUp() override {
        if (!ipc_test::running_as_root()) {
            GTEST_SKIP() << "needs root to run peers as other users";
        }
        bundle_ = root() / "Applications/Kestrova.app/Contents/MacOS";
        elsewhere_ = root() / "opt/elsewhere";
        fs::create_directories(bundle_);
        fs::create_directories(elsewhere_);
        for (const char* name : {"service", "Kestrova", "KESTROVA", "Service", "helper"}) {
            fs::copy_file(IPC_PEER_BINARY, bundle_ / name);
        }
        fs::copy_file(IPC_PEER_BINARY, elsewhere_ / "Kestrova");
        fs::create_symlink(bundle_ / "service", elsewhere_ / "link-to-service");
        fs::create_hard_link(bundle_ / "service", elsewhere_ / "hard-link-to-service");
        // Everything on the way must be reachable by `nobody`.
        for (fs::path p = bundle_; p != root().parent_path(); p = p.parent_path()) {
            fs::permissions(p, fs::perms(0755));
        }
        fs::permissions(elsewhere_, fs::perms(0755));
        fs::permissions(elsewhere_.parent_path(), fs::perms(0755));
        socket_path_ = root() / "peer.sock";
        listener_ = std::make_unique<ipc_test::PlainListener>(socket_path_);
        kestrova::ipc::ipc_auth::set_rate_limit_clock_for_testing(&clock_);
    }

    void TearDown() override { kestrova::ipc::ipc_auth::set_rate_limit_clock_for_testing(nullptr); }

    void set_console_owner(std::optional<uid_t> owner) {
        const fs::path console = root() / "dev/console";
        fs::remove(console);
        if (owner) {
            fs::create_directories(console.parent_path());
            std::ofstream(console).put('\n');
            ASSERT_EQ(::chown(console.c_str(), *owner, static_cast<gid_t>(-1)), 0);
        }
    }

    // Starts `program` as a peer (as `uid` when given) and decides on its connection.
    bool decide(const fs::path& program, std::string_view postfix, std::optional<uid_t> uid = std::nullopt,
                const ProcessInfo* info = nullptr) {
        ipc_test::PeerProcess peer(program, socket_path_, uid);
        const int fd = listener_->accept(5s);
        EXPECT_GE(fd, 0) << "peer did not connect";
        if (fd < 0) {
            return false;
        }
        ServerAt default_info(bundle_ / "service");
        const bool accepted = authorize_peer_with(fd, postfix, info != nullptr ? *info : default_info);
        ::close(fd);
        return accepted;
    }

    fs::path bundle_;
    fs::path elsewhere_;
    fs::path socket_path_;
    std::unique_ptr<ipc_test::PlainListener> listener_;
    testkit::VirtualClock clock_;
};

TEST_F(PeerAuthentication, RootPeerByExecutable) {
    struct Case {
        const char* program;  // relative to the sandbox root
        std::string_view postfix;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"Applications/Kestrova.app/Contents/MacOS/service", "_service", true},
        {"Applications/Kestrova.app/Contents/MacOS/service", "_uinput_0", true},
        {"opt/elsewhere/link-to-service", "_uinput_0", true},       // canonical path
        {"opt/elsewhere/hard-link-to-service", "_uinput_0", true},  // same inode
        {"Applications/Kestrova.app/Contents/MacOS/Kestrova", "_service", true},  // sibling
        {"Applications/Kestrova.app/Contents/MacOS/KESTROVA", "_service", true},  // case ignored
        {"Applications/Kestrova.app/Contents/MacOS/Service", "_service", true},
        {"Applications/Kestrova.app/Contents/MacOS/Kestrova", "_uinput_0", false},  // no sibling rule
        {"Applications/Kestrova.app/Contents/MacOS/helper", "_service", false},     // other name
        {"opt/elsewhere/Kestrova", "_service", false},                               // other folder
    };
    set_console_owner(std::nullopt);
    for (const auto& c : cases) {
        EXPECT_EQ(decide(root() / c.program, c.postfix), c.accepted) << c.program << " on " << c.postfix;
    }
}

TEST_F(PeerAuthentication, MismatchIsLoggedWithBothPaths) {
    Capture capture;
    EXPECT_FALSE(decide(bundle_ / "Kestrova", "_uinput_1"));
    const auto warnings = capture.messages(Level::warn, "libkestrova::ipc::ipc_auth");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Rejected unauthorized connection on protected service-scoped IPC channel due to "
                               "executable mismatch: postfix=_uinput_1, peer_pid=Some("),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[0].find("err=Peer executable path mismatch on ipc channel '_uinput_1': peer_pid="),
              std::string::npos);
    EXPECT_NE(warnings[0].find("peer_exe='" + (bundle_ / "Kestrova").string() + "'"), std::string::npos);
    EXPECT_NE(warnings[0].find("current_exe='" + (bundle_ / "service").string() + "'"), std::string::npos);
}

TEST_F(PeerAuthentication, ConsoleUserRunsTheApplication) {
    set_console_owner(ipc_test::nobody_uid());
    EXPECT_TRUE(decide(bundle_ / "Kestrova", "_service", ipc_test::nobody_uid()));
    EXPECT_FALSE(decide(bundle_ / "Kestrova", "_uinput_0", ipc_test::nobody_uid()));
    EXPECT_TRUE(decide(bundle_ / "service", "_uinput_0", ipc_test::nobody_uid()));
}

TEST_F(PeerAuthentication, StrangerIsRejectedAndWarningsAreRateLimited) {
    set_console_owner(0);
    ipc_test::PeerProcess peer(bundle_ / "service", socket_path_, ipc_test::nobody_uid());
    const int fd = listener_->accept(5s);
    ASSERT_GE(fd, 0);
    CountingLookups info(bundle_ / "service");
    Capture capture;
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(authorize_peer_with(fd, "_service", info));
        clock_.advance(100ms);
    }
    clock_.advance(5s);
    EXPECT_FALSE(authorize_peer_with(fd, "_service", info));
    ::close(fd);
    EXPECT_EQ(info.lookups, 0) << "a stranger is refused before any executable lookup";

    const std::string expected = "Rejected unauthorized connection on protected service-scoped IPC channel: "
                                 "postfix=_service, peer_uid=Some(" +
                                 std::to_string(ipc_test::nobody_uid()) + "), active_uid=Some(0)";
    const auto warnings = capture.messages(Level::warn, "libkestrova::ipc::ipc_auth");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], expected);
    EXPECT_EQ(warnings[1], expected + " (x10)");
}

TEST_F(PeerAuthentication, WithoutConsoleOnlyRootIsAccepted) {
    set_console_owner(std::nullopt);
    Capture capture;
    EXPECT_FALSE(decide(bundle_ / "service", "_service", ipc_test::nobody_uid()));
    EXPECT_TRUE(capture.contains("active_uid=None"));
    EXPECT_TRUE(decide(bundle_ / "service", "_service"));
}

TEST_F(PeerAuthentication, RootPeerWithoutPidIsRejected) {
    WithoutPeerPid info(bundle_ / "service");
    Capture capture;
    EXPECT_FALSE(decide(bundle_ / "service", "_service", std::nullopt, &info));
    EXPECT_TRUE(capture.contains("due to executable mismatch: postfix=_service, peer_pid=None, err=Failed to "
                                 "resolve peer pid on ipc channel '_service'"));
}

TEST_F(PeerAuthentication, AnsweringServerMustBeRootRunningTheApplication) {
    set_console_owner(ipc_test::nobody_uid());  // the console user does not count here
    ServerAt info(bundle_ / "service");
    auto answerer = [&](const fs::path& program, std::optional<uid_t> uid) {
        ipc_test::PeerProcess peer(program, socket_path_, uid);
        const int fd = listener_->accept(5s);
        EXPECT_GE(fd, 0);
        const bool trusted = kestrova::ipc::ipc_auth::authorize_answering_peer_with(fd, "", info);
        ::close(fd);
        return trusted;
    };
    Capture capture;
    EXPECT_TRUE(answerer(bundle_ / "Kestrova", std::nullopt));
    EXPECT_TRUE(answerer(bundle_ / "service", std::nullopt));
    EXPECT_FALSE(answerer(bundle_ / "Kestrova", ipc_test::nobody_uid()));
    EXPECT_FALSE(answerer(bundle_ / "helper", std::nullopt));
    EXPECT_FALSE(answerer(elsewhere_ / "Kestrova", std::nullopt));
    EXPECT_EQ(capture.messages(Level::warn, "libkestrova::ipc::ipc_auth").size(), 3u);
}

TEST(ExecutablesMatch, ByPathOrInode) {
    testkit::TempDir dir;
    const fs::path a = dir.path() / "a";
    std::ofstream(a).put('x');
    fs::create_hard_link(a, dir.path() / "b");
    std::ofstream(dir.path() / "c").put('x');
    EXPECT_TRUE(kestrova::ipc::ipc_auth::executables_match(a, a));
    EXPECT_TRUE(kestrova::ipc::ipc_auth::executables_match(a, dir.path() / "b"));
    EXPECT_FALSE(kestrova::ipc::ipc_auth::executables_match(a, dir.path() / "c"));
    EXPECT_TRUE(kestrova::ipc::ipc_auth::executables_match("/missing/x", "/missing/x"));
    EXPECT_FALSE(kestrova::ipc::ipc_auth::executables_match("/missing/x", "/missing/y"));
}

TEST(PeerExecutablePath, ErrorsNameThePid) {
    auto missing = kestrova::ipc::ipc_auth::peer_executable_path(0x3FFFFFF0);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Failed to query peer process path from pid " + std::to_string(0x3FFFFFF0));
    auto self = kestrova::ipc::ipc_auth::peer_executable_path(::getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(*self, fs::canonical("/proc/self/exe"));
}

}  // namespace
