#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/runtime.h"
#include "config/app_paths.h"
#include "config/runtime.h"
#include "ipc/active_connections.h"
#include "log/log.h"
#include "testkit/sandbox.h"
#include "updater/sessions.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace ipc = kestrova::ipc;

// A session_peer process, ended with the test.
class Peer {
public:
    Peer(const fs::path& program, const std::string& socket, uid_t euid, const std::string& mode) : socket_(socket) {
        const std::string euid_text = std::to_string(euid);
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(socket.c_str()),
                                const_cast<char*>(euid_text.c_str()), const_cast<char*>(mode.c_str()), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        for (int i = 0; i < 400 && !fs::exists(socket + ".ready"); ++i) std::this_thread::sleep_for(5ms);
    }
    ~Peer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool asked() const { return fs::exists(socket_ + ".asked"); }

private:
    std::string socket_;
    pid_t pid_ = -1;
};

class SessionQuery : public testkit::SandboxTest {
protected:
    void SetUp() override {
        zun_common::config::set_app_name("Kestrova");
        const fs::path macos = root() / "Applications/Kestrova.app/Contents/MacOS";
        fs::create_directories(macos);
        // Through a link, as a bundle may hold it.
        fs::create_symlink(KESTROVA_SESSION_PEER, macos / "Kestrova");
        fs::create_directories(root() / "elsewhere");
        fs::copy_file(KESTROVA_SESSION_PEER, root() / "elsewhere/Kestrova");
        fs::permissions(root() / "elsewhere/Kestrova", fs::perms::owner_all);
    }
    std::string endpoint(std::uint32_t uid) {
        const std::string dir = zun_common::config::ipc_dir(uid, "");
        fs::create_directories(dir);
        return dir + "/ipc";
    }
    std::expected<bool, std::string> query(std::vector<std::uint32_t> uids) {
        auto runtime = kestrova::common::Runtime::build();
        return (*runtime)->block_on(
            ipc::query_active_connections_with(std::move(uids), macos_standin::process::system_process_info()));
    }
    fs::path program() { return root() / "Applications/Kestrova.app/Contents/MacOS/Kestrova"; }
};

TEST_F(SessionQuery, EveryUserIsAskedInTurnAndOnlyTheExpectedPeerIsBelieved) {
    struct PeerSpec {
        std::uint32_t uid;
        uid_t runs_as;
        std::string mode;
        bool elsewhere = false;
    };
    struct Case {
        const char* name;
        std::vector<PeerSpec> peers;
        std::vector<std::uint32_t> uids;
        std::string outcome;  // "true", "false" or the error
        std::vector<bool> asked;
    };
    const std::vector<Case> cases{
        {"nobody to ask", {}, {}, "true", {}},
        {"both idle", {{501, 501, "true"}, {502, 502, "true"}}, {501, 502}, "true", {true, true}},
        {"the second is busy", {{501, 501, "true"}, {502, 502, "false"}}, {501, 502}, "false", {true, true}},
        {"the first is busy", {{501, 501, "false"}, {502, 502, "true"}}, {501, 502}, "false", {true, false}},
        {"another user listens", {{501, 502, "true"}}, {501}, "IPC connection failed for uid 501: Rejected user IPC peer for uid 501", {false}},
        {"another program listens", {{501, 501, "true", true}}, {501}, "IPC connection failed for uid 501: Rejected user IPC peer for uid 501", {false}},
        {"an answer after 1.5 s", {{501, 501, "late"}}, {501}, "active-connection IPC failed for uid 501: ", {true}},
        {"another variant", {{501, 501, "other"}}, {501}, "unexpected active-connection IPC response for uid 501", {true}},
        {"no value", {{501, 501, "novalue"}}, {501}, "unexpected active-connection IPC response for uid 501", {true}},
        {"an unreadable frame", {{501, 501, "garbage"}}, {501}, "active-connection IPC closed for uid 501", {true}},
        {"the error stops the round", {{501, 501, "other"}, {502, 502, "true"}}, {501, 502}, "unexpected active-connection IPC response for uid 501", {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Peer>> peers;
        for (const auto& p : c.peers) {
            const std::string socket = endpoint(p.uid);
            fs::remove(socket + ".asked");
            fs::remove(socket + ".ready");
            peers.push_back(std::make_unique<Peer>(p.elsewhere ? root() / "elsewhere/Kestrova" : program(), socket,
                                                   p.runs_as, p.mode));
        }
        const auto result = query(c.uids);
        const std::string outcome = result ? (*result ? "true" : "false") : result.error();
        if (c.outcome.ends_with(": ")) {
            EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome;
        } else {
            EXPECT_EQ(outcome, c.outcome);
        }
        for (std::size_t i = 0; i < c.asked.size(); ++i) EXPECT_EQ(peers[i]->asked(), c.asked[i]) << "peer " << i;
    }
}

TEST_F(SessionQuery, AnUnansweredQuestionHoldsTheUpdateBack) {
    // Nobody logged in: the login window's endpoint is asked, and it is missing here.
    zun_common::log::Capture capture;
    EXPECT_FALSE(kestrova::updater::no_active_sessions());
    const auto warns = capture.messages(zun_common::log::Level::warn, "libkestrova::updater");
    ASSERT_EQ(warns.size(), 1u);
    EXPECT_TRUE(warns[0].starts_with(
        "[root-update] Unable to determine active connection state; deferring update: IPC connection failed for uid 0: "))
        << warns[0];
}

}  // namespace
