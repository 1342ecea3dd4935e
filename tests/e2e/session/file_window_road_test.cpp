// The file-transfer window of the real `Kestrova` on an X display of the
// test's own, driven with xdotool: both panes browse their homes (the
// simulated peer's disk is a folder of the sandbox), a selection is sent,
// shows as a job card and lands on the peer's disk byte for byte, a folder
// name is checked and created there.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "process.h"
#include "testkit/sandbox.h"
#include "xvfb_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int xdotool(const std::string& display, const std::string& args) {
    return std::system(("DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1").c_str());
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FileTransferRoad : public testkit::SandboxTest {
protected:
    FileTransferRoad() {
        int argc = 1;
        static char name[] = "e2e_file_window_tests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication* app = new QGuiApplication(argc, argv);  // for QImage's PNG writer
        (void)app;
        fs::create_directories(KESTROVA_SCREENSHOT_DIR);
        fs::create_directories(home() / "docs/sub");
        std::ofstream(home() / "docs/a.txt") << "hello";
        std::ofstream(home() / "docs/b.bin") << std::string(5000, 'b');
        fs::create_directories(peerHome() / "docs");
        std::ofstream(peerHome() / "docs/peer-note.txt") << "from the peer";
    }
    // The simulated peer's disk lies beside the sandbox root; its home is /home/peer.
    fs::path peerHome() const { return root().parent_path() / "peer-files/home/peer"; }
    bool waitForFile(const fs::path& p, const std::string& content) const {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (fs::exists(p) && readFile(p) == content) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    fs::path callLog() const { return home() / "calls.jsonl"; }
    std::string calls() const { return readFile(callLog()); }

    void start(std::vector<std::string> args) {
        xvfb_ = std::make_unique<e2e::XvfbFixture>(fb_.path());
        ASSERT_TRUE(xvfb_->running()) << "Xvfb did not start";
        platform_ = std::make_unique<testkit::ScopedEnv>("QT_QPA_PLATFORM", "xcb");
        display_ = std::make_unique<testkit::ScopedEnv>("DISPLAY", xvfb_->display());
        shell_ = std::make_unique<e2e::Child>(KESTROVA_BIN_DIR "/Kestrova", args,
                                              std::vector<std::string>{"KESTROVA_STANDIN_CALL_LOG=" + callLog().string()});
        ASSERT_TRUE(shell_->wait_for_output("[App] session window 1 shown (file transfer)", 30s)) << shell_->output();
        ASSERT_TRUE(waitForCall("session_read_remote_dir")) << calls();
        std::this_thread::sleep_for(1500ms);
    }
    bool waitForCall(const std::string& call, int atLeast = 1) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (count(call) >= atLeast) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    int count(const std::string& call) const {
        const std::string log = calls(), needle = "\"call\":\"" + call + "\"";
        int n = 0;
        for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
        return n;
    }
    // The window is 1280 × 720, centred on the 1440 × 900 screen.
    void click(int x, int y, int times = 1) {
        ASSERT_EQ(xdotool(xvfb_->display(), "mousemove " + std::to_string(x) + " " + std::to_string(y)), 0);
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(xdotool(xvfb_->display(), "click --repeat " + std::to_string(times) + " --delay 80 1"), 0);
        std::this_thread::sleep_for(800ms);
    }
    void keys(const std::string& what) {
        ASSERT_EQ(xdotool(xvfb_->display(), what), 0);
        std::this_thread::sleep_for(500ms);
    }
    void screenshot(const std::string& name) { xvfb_->saveScreen(fs::path(KESTROVA_SCREENSHOT_DIR) / name); }
    // A row of the list is painted blue while selected.
    bool selectedAt(int x, int y) const {
        const QRgb c = xvfb_->screen().pixel(x, y);
        return qBlue(c) > 200 && qRed(c) < 90;
    }
    void stop() {
        shell_->signal(SIGTERM);
        shell_->wait_exit(10s);
    }

    testkit::TempDir fb_{"kestrova-xvfb"};
    std::unique_ptr<e2e::XvfbFixture> xvfb_;
    std::unique_ptr<testkit::ScopedEnv> platform_, display_;
    std::unique_ptr<e2e::Child> shell_;
};

constexpr int kLocalRow = 124, kRemoteRow = 612, kFirstRowY = 283, kSecondRowY = 313;

TEST_F(FileTransferRoad, BrowseBothPanesSendAndCreateOnThePeer) {
    ASSERT_NO_FATAL_FAILURE(start({"--file-transfer", "123456789", "--password", "pw-secret-77"}));
    screenshot("file-transfer-panes.png");
    // Into "docs" on both sides by double clicks.
    const int remoteReads = count("session_read_remote_dir");
    click(kLocalRow, kFirstRowY, 2);
    click(kRemoteRow, kFirstRowY, 2);
    ASSERT_TRUE(waitForCall("session_read_remote_dir", remoteReads + 1)) << calls();
    // "sub" first, then a.txt and b.bin: a click, then Shift+Down widens the selection.
    click(kLocalRow + 30, kSecondRowY);
    keys("key shift+Down");
    EXPECT_TRUE(selectedAt(kLocalRow + 200, kSecondRowY));
    EXPECT_TRUE(selectedAt(kLocalRow + 200, kSecondRowY + 30));
    EXPECT_FALSE(selectedAt(kLocalRow + 200, kFirstRowY));
    screenshot("file-transfer-selection.png");
    click(503, 220);  // Send
    ASSERT_TRUE(waitForCall("session_send_files", 2)) << calls();
    std::this_thread::sleep_for(500ms);
    screenshot("file-transfer-jobs.png");
    const std::string log = calls();
    EXPECT_NE(log.find("docs/a.txt"), std::string::npos) << log;
    EXPECT_NE(log.find("docs/b.bin"), std::string::npos) << log;
    EXPECT_TRUE(waitForFile(peerHome() / "docs/a.txt", "hello"));
    EXPECT_TRUE(waitForFile(peerHome() / "docs/b.bin", std::string(5000, 'b')));

    // Create Folder on the peer: a slash is refused, a plain name is created there.
    click(979, 220);
    keys("type --delay 40 a/b");
    keys("key Return");
    screenshot("file-transfer-new-folder.png");
    EXPECT_EQ(count("session_create_dir"), 0);
    keys("key ctrl+a BackSpace");
    keys("type --delay 40 fresh");
    keys("key Return");
    ASSERT_TRUE(waitForCall("session_create_dir")) << calls();
    EXPECT_NE(calls().find("docs/fresh"), std::string::npos);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!fs::is_directory(peerHome() / "docs/fresh") && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::is_directory(peerHome() / "docs/fresh"));

    stop();
    EXPECT_EQ(shell_->output().find("pw-secret-77"), std::string::npos) << "the password shows in the output";
}

}  // namespace
