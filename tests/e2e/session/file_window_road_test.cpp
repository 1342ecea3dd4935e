// The file-transfer window of the real `Kestrova` on an X display of the
// test's own, driven with xdotool: both panes browse their homes (the
// simulated peer's disk is a folder of the sandbox), a selection is sent,
// shows as a job card and lands on the peer's disk byte for byte, a folder
// name is checked and created there.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "e2e/x_close.h"
#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using e2e::xdotool;

using e2e::read_file;

class FileTransferRoad : public e2e::ShellRoad {
protected:
    FileTransferRoad() {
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
            if (fs::exists(p) && read_file(p) == content) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    bool waitForPath(const fs::path& p) const {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!fs::exists(p) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
        return fs::exists(p);
    }

    // Starts the window (again: on the same display); `scenario` is the stand-in's scenario text.
    void start(std::vector<std::string> args, const std::string& scenario = "") {
        ASSERT_TRUE(xvfb().running());
        if (!scenario.empty()) writeScenario(scenario);
        shell_ = launchShell(args);
        ASSERT_TRUE(shell_->wait_for_output("[App] session window 1 shown (file transfer)", 30s)) << shell_->output();
        ASSERT_TRUE(waitForCall("session_read_remote_dir")) << calls();
        std::this_thread::sleep_for(1500ms);
    }
    int count(const std::string& call) const { return static_cast<int>(callCount(call)); }
    // The window is 1280 × 720, centred on the 1440 × 900 screen.
    void click(int x, int y, int times = 1) {
        ASSERT_EQ(xdotool(xvfb().display(), "mousemove " + std::to_string(x) + " " + std::to_string(y)), 0);
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(xdotool(xvfb().display(), "click --repeat " + std::to_string(times) + " --delay 80 1"), 0);
        std::this_thread::sleep_for(800ms);
    }
    void keys(const std::string& what) {
        ASSERT_EQ(xdotool(xvfb().display(), what), 0);
        std::this_thread::sleep_for(500ms);
    }
    // A row of the list is painted blue while selected.
    bool selectedAt(int x, int y) {
        const QRgb c = xvfb().screen().pixel(x, y);
        return qBlue(c) > 200 && qRed(c) < 90;
    }
    // Blue pixels (a progress fill, a selected row, a button) in a rectangle of the screen.
    int blueIn(const QRect& r) {
        const QImage s = xvfb().screen();
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb c = s.pixel(x, y);
                n += qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) > 90 && qGreen(c) < 160;
            }
        return n;
    }
    void stop() {
        shell_->signal(SIGTERM);
        shell_->wait_exit(10s);
        output_ += shell_->output();
    }

    std::string output_;

    std::unique_ptr<e2e::Child> shell_;
};

constexpr int kLocalRow = 124, kRemoteRow = 612, kFirstRowY = 283, kSecondRowY = 313;
// The remote pane's Receive button, the first job card, the overwrite
// dialog's "Do this for all conflicts" and OK, the paused card's Resume.
constexpr int kReceiveX = 640, kToolRowY = 220;
const QRect kJobCard(1060, 100, 280, 90);
constexpr int kRememberX = 604, kRememberY = 457, kOverwriteOkX = 881, kOverwriteOkY = 532;
constexpr int kResumeX = 1293, kResumeY = 159;
// The first card's progress bar, left of its buttons.
const QRect kResumedBar(1086, 165, 200, 40);

TEST_F(FileTransferRoad, BrowseBothPanesSendAndCreateOnThePeer) {
    ASSERT_NO_FATAL_FAILURE(start({"--file-transfer", "123456789", "--password", "pw-secret-77"}));
    screenshot("file-transfer-panes.png");
    // Each pane's badge asks the core for the platform of its own side.
    for (const char* side : {R"("isRemote":false)", R"("isRemote":true)"}) {
        bool asked = false;
        std::istringstream log(calls());
        for (std::string line; std::getline(log, line);)
            asked |= line.find("\"call\":\"session_get_platform\"") != std::string::npos && line.find(side) != std::string::npos;
        EXPECT_TRUE(asked) << side;
    }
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
    click(944, 220);  // the remote group reads Home, Create Folder, Delete, More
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

// Closing the lone window ends the program only after both panes have stored
// their folders with the core, even when the core takes its time over each.
TEST_F(FileTransferRoad, ClosingTheWindowStoresBothFoldersWithASlowCore) {
    ASSERT_NO_FATAL_FAILURE(start({"--file-transfer", "123456789"},
                                  R"({"answers": [{"call": "session_peer_option", "delay_ms": 400}]})"));
    click(kLocalRow, kFirstRowY, 2);  // into "docs" here
    const int saved = count("session_peer_option");
    ASSERT_TRUE(e2e::requestClose(xvfb().display(), "File Transfer"));
    const auto status = shell_->wait_exit(10s);
    output_ += shell_->output();
    EXPECT_EQ(status, 0) << output_;
    EXPECT_EQ(count("session_peer_option"), saved + 4) << calls() << output_;
    std::istringstream log(calls());
    bool docsStored = false;
    for (std::string line; std::getline(log, line);)
        docsStored |= line.find("\"local_dir\"") != std::string::npos && line.find("/docs\"") != std::string::npos;
    EXPECT_TRUE(docsStored) << calls();
}

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

// The peer's transfers run at 1 MiB/s: a download shows its progress and
// speed on its card; a second download of two files that exist here asks
// once with "Do this for all conflicts" and overwrites both; a download cut
// by closing the window comes back paused in the next run and finishes from
// its Resume button, its bar filling as it goes. Every file ends equal to the
// peer's.
TEST_F(FileTransferRoad, ReceiveOverwriteOnceAndResumeAfterClosing) {
    const std::string big = randomBytes(3 * 1024 * 1024, 1), slow = randomBytes(8 * 1024 * 1024, 2);
    std::ofstream(peerHome() / "big.bin", std::ios::binary) << big;
    std::ofstream(peerHome() / "slow.bin", std::ios::binary) << slow;
    std::ofstream(peerHome() / "x1.txt") << "peer one";
    std::ofstream(peerHome() / "x2.txt") << "peer two";
    std::ofstream(home() / "x1.txt") << "old one";
    std::ofstream(home() / "x2.txt") << "old two";
    const std::string scenario = R"({"files": {"rate": 1048576}})";
    ASSERT_NO_FATAL_FAILURE(start({"--file-transfer", "123456789", "--password", "pw-secret-77"}, scenario));
    // The peer's home: docs, big.bin, slow.bin, x1.txt, x2.txt.
    click(kRemoteRow + 30, kSecondRowY);
    click(kReceiveX, kToolRowY);
    ASSERT_TRUE(waitForCall("session_send_files")) << calls();
    const fs::path part = home() / ".big.bin.kestrova-part";
    ASSERT_TRUE(waitForPath(part)) << "the download did not start";
    std::this_thread::sleep_for(1200ms);
    screenshot("file-transfer-receiving.png");
    EXPECT_GT(blueIn(kJobCard), 100) << "no progress bar on the running job's card";
    EXPECT_TRUE(waitForFile(home() / "big.bin", big));

    // Both x files at once: one question, answered for all.
    click(kRemoteRow + 30, kSecondRowY + 60);
    keys("key shift+Down");
    click(kReceiveX, kToolRowY);
    std::this_thread::sleep_for(1000ms);
    screenshot("file-transfer-overwrite.png");
    click(kRememberX, kRememberY);
    click(kOverwriteOkX, kOverwriteOkY);
    EXPECT_TRUE(waitForFile(home() / "x1.txt", "peer one"));
    EXPECT_TRUE(waitForFile(home() / "x2.txt", "peer two"));
    screenshot("file-transfer-overwritten.png");
    // The second conflict was answered from the first answer, without a dialog.
    EXPECT_EQ(count("session_set_confirm_override_file"), 2) << calls();
    EXPECT_EQ(calls().find(R"("needOverride":false)"), std::string::npos);
    EXPECT_EQ(calls().find(R"("remember":false)"), std::string::npos);

    // A slow download, cut by closing the window.
    click(kRemoteRow + 30, kSecondRowY + 30);
    click(kReceiveX, kToolRowY);
    const fs::path slowPart = home() / ".slow.bin.kestrova-part";
    const auto end = std::chrono::steady_clock::now() + 10s;
    while ((!fs::exists(slowPart) || fs::file_size(slowPart) < 1024 * 1024) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(slowPart)) << calls();
    const int saved = count("session_peer_option");
    ASSERT_TRUE(e2e::requestClose(xvfb().display(), "File Transfer"));
    // The window's page saves its folders as it goes; the lone window's program then ends.
    ASSERT_TRUE(waitForCall("session_peer_option", saved + 4)) << calls() << shell_->output();
    const auto status = shell_->wait_exit(10s);
    output_ += shell_->output();
    EXPECT_EQ(status, 0) << output_;
    ASSERT_TRUE(fs::exists(slowPart));
    EXPECT_LT(fs::file_size(slowPart), slow.size());
    EXPECT_FALSE(fs::exists(home() / "slow.bin"));

    // The next run lists it paused; Resume finishes it from the part file.
    ASSERT_NO_FATAL_FAILURE(start({"--file-transfer", "123456789"}, scenario));
    std::this_thread::sleep_for(500ms);
    screenshot("file-transfer-paused.png");
    click(kResumeX, kResumeY);
    ASSERT_TRUE(waitForCall("session_resume_job")) << calls();
    // The resumed card shows its progress: the bar fills as the file grows.
    std::this_thread::sleep_for(1000ms);
    const int early = blueIn(kResumedBar);
    screenshot("file-transfer-resumed-moving-1.png");
    std::this_thread::sleep_for(2000ms);
    const int later = blueIn(kResumedBar);
    screenshot("file-transfer-resumed-moving-2.png");
    EXPECT_GT(early, 100) << "the resumed job's card shows no progress";
    EXPECT_GT(later, early + 100) << "the resumed job's bar does not move";
    EXPECT_TRUE(waitForFile(home() / "slow.bin", slow));
    EXPECT_FALSE(fs::exists(slowPart));
    screenshot("file-transfer-resumed.png");
    stop();
    EXPECT_EQ(output_.find("pw-secret-77"), std::string::npos) << "the password shows in the output";
}

}  // namespace
