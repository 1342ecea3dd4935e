/*
 * Runs a server and a client as separate processes from a bundle tree built in the sandbox, and
 * judges the endpoint from outside: by file modes, by what the client prints and by the server's
 * log. SetUp lays out the tree, starts the server and waits for its pid file, so that a test body
 * can connect at once. The refusal tests look at both ends, because the client's output shows no
 * more than a connection closed without an answer, while the reason stands in the log.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/daemon_bundle.h"
#include "e2e/process.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using e2e::read_file;

using e2e::closedWithoutAnswer;

// The server binary as "service" and the client as the application beside it,
// as they stand in the installed bundle; a client under another name elsewhere.
class IpcChannel : public testkit::SandboxTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the protected endpoint is served by root";
        }
        bundle_ = root() / "Applications/Kestrova.app/Contents/MacOS";
        fs::create_directories(bundle_);
        fs::create_directories(root() / "tmp");
        fs::copy_file(IPC_E2E_SERVER, bundle_ / "service");
        fs::copy_file(IPC_E2E_CLIENT, bundle_ / "Kestrova");
        // The same binary as the accepted client in the same folder, so the file name alone sets
        // it apart.
        fs::copy_file(IPC_E2E_CLIENT, bundle_ / "intruder");
        // Opens each folder from MacOS up to the sandbox root to 0755, so that the client run as
        // nobody can reach its binary; the loop ends before the root's parent, which keeps its
        // mode.
        for (fs::path p = bundle_; p != root().parent_path(); p = p.parent_path()) {
            fs::permissions(p, fs::perms(0755));
        }
        server_ = std::make_unique<e2e::Child>((bundle_ / "service").string(), std::vector<std::string>{},
                                               std::vector<std::string>{});
        // Up to 500 waits of 10 ms, about 5 s. The tests use the socket without a wait of their
        // own, so they rely on it being there once this file is.
        const fs::path pid_file = root() / "tmp/Kestrova-service/ipc_service.pid";
        for (int i = 0; i < 500 && !fs::exists(pid_file); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(fs::exists(pid_file)) << server_->output();
    }

    void TearDown() override {
        // Null when SetUp skipped, since gtest runs TearDown even then.
        if (server_) {
            server_->signal(SIGTERM);
            server_->wait_exit(5s);
        }
    }

    std::string log_text() const { return read_file(home() / "Library/Logs/Kestrova/service/service_rCURRENT.log"); }

    // The server writes its log on its own time, perhaps after the client has ended, so the whole
    // file is read again every 10 ms for about 3 s.
    bool wait_for_log(const std::string& needle) const {
        for (int i = 0; i < 300; ++i) {
            if (log_text().find(needle) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Runs a client to its end and gives what it printed.
    std::string client(const fs::path& program, std::vector<std::string> args, bool as_nobody = false) {
        std::string path = program.string();
        if (as_nobody) {
            // setpriv takes its own options first and then the program with its arguments: {"ask",
            // "1"} becomes the three options, the path, "ask", "1".
            args.insert(args.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", path});
            path = "/usr/bin/setpriv";
        }
        e2e::Child child(path, args, {});
        auto status = child.wait_exit(10s);
        // An ASSERT would not compile here, as it returns no value from a function that must give
        // a string.
        EXPECT_TRUE(status.has_value()) << child.output();
        return child.output();
    }

    fs::path bundle_;
    std::unique_ptr<e2e::Child> server_;
};

TEST_F(IpcChannel, ServesTheSocketWithTheRightModes) {
    struct stat folder {};
    ASSERT_EQ(::stat((root() / "tmp/Kestrova-service").c_str(), &folder), 0);
    // The mask drops the file type bits and keeps the special ones. With 0711 other users can pass
    // through the folder to the socket but cannot list it.
    EXPECT_EQ(folder.st_mode & 07777, 0711u);
    struct stat socket {};
    ASSERT_EQ(::stat((root() / "tmp/Kestrova-service/ipc_service").c_str(), &socket), 0);
    // Connecting needs write permission on the socket, so 0666 lets every user in this far and
    // leaves the refusal to the server.
    EXPECT_EQ(socket.st_mode & 07777, 0666u);
    EXPECT_TRUE(wait_for_log("Started protected ipc service server: postfix=_service")) << log_text();
}

TEST_F(IpcChannel, SiblingApplicationIsAnsweredFrameAfterFrame) {
    const std::string output = client(bundle_ / "Kestrova", {"ask", "3"});
    // An error as content, yet a real reply: it shows that the question was read and answered.
    const std::string answer = R"(answer: {"t":"SecurityConfigError","c":"the configuration handler is not available"})";
    std::size_t count = 0;
    for (std::size_t at = output.find(answer); at != std::string::npos; at = output.find(answer, at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 3u) << output;
}

TEST_F(IpcChannel, ClientOfAnotherUserIsRejected) {
    const std::string output = client(bundle_ / "Kestrova", {"ask", "1"}, /*as_nobody=*/true);
    EXPECT_TRUE(closedWithoutAnswer(output)) << output;
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The number of nobody differs between systems, hence the lookup.
    EXPECT_TRUE(wait_for_log("Rejected unauthorized connection on protected service-scoped IPC channel: "
                             "postfix=_service, peer_uid=Some(" +
                             std::to_string(nobody->pw_uid) + "), active_uid=None"))
        << log_text();
}

// This client keeps root's uid, just as the accepted one does, so the executable check is what
// turns it away.
TEST_F(IpcChannel, ClientUnderAnotherNameIsRejected) {
    const std::string output = client(bundle_ / "intruder", {"ask", "1"});
    EXPECT_TRUE(closedWithoutAnswer(output)) << output;
    EXPECT_TRUE(wait_for_log("Rejected unauthorized connection on protected service-scoped IPC channel due to "
                             "executable mismatch: postfix=_service"))
        << log_text();
}

TEST_F(IpcChannel, NonSyncMessageEndsTheConnection) {
    const std::string output = client(bundle_ / "Kestrova", {"close", "1"});
    EXPECT_TRUE(closedWithoutAnswer(output)) << output;
    EXPECT_TRUE(wait_for_log("Rejected non-sync data on protected _service IPC channel: postfix=_service, "
                             "data_kind=Discriminant(7), peer_uid=Some(0)"))
        << log_text();
    // The server keeps serving others.
    EXPECT_NE(client(bundle_ / "Kestrova", {"ask", "1"}).find("answer: "), std::string::npos);
}

TEST_F(IpcChannel, SecondServerDoesNotTakeOverALiveEndpoint) {
    e2e::Child second((bundle_ / "service").string(), {}, {});
    auto status = second.wait_exit(10s);
    ASSERT_TRUE(status.has_value());
    // The server's main returns 0 even after a failed start, so this shows merely that it ended by
    // itself; the log line shows the failure.
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(wait_for_log("Failed to start ipc_service: ")) << log_text();
    EXPECT_NE(client(bundle_ / "Kestrova", {"ask", "1"}).find("answer: "), std::string::npos);
}

}  // namespace
