// The file-transfer window of the real `Kestrova` on an X display of the
// test's own, in both themes: each pane's button group reads Home, Create
// Folder, Delete, More from left to right (read from the screen and pressed
// with xdotool), and the file questions show their red warning sign.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QImage>
#include <gtest/gtest.h>

#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using e2e::xdotool;

// The window is 1280 × 720, centred on the 1440 × 900 screen: the panes take
// 3 : 3 : 2 of its width, row 3 of their tool bars is at y 220.
constexpr int kLocalLeft = 80, kRemoteLeft = 560, kRemoteRight = 1040, kToolRowY = 220;
constexpr int kLocalRow = 124, kRemoteRow = 612, kFirstRowY = 283, kSecondRowY = 313;
// The red of the questions' warning sign.
constexpr QRgb kWarningRed = qRgb(0xF4, 0x43, 0x36);

struct Segment {
    int left, right;
    int middle() const { return (left + right) / 2; }
};

class FilePaneRoad : public e2e::ShellRoad {
protected:
    FilePaneRoad() {
        fs::create_directories(home() / "docs");
        std::ofstream(home() / "docs/a.txt") << "hello";
        std::ofstream(home() / "docs/x1.txt") << "old one";
        fs::create_directories(peerHome() / "docs");
        std::ofstream(peerHome() / "x1.txt") << "peer one";
    }
    fs::path peerHome() const { return root().parent_path() / "peer-files/home/peer"; }

    void start(const char* theme) {
        ASSERT_TRUE(xvfb().running());
        storeOptions("Kestrova_local.toml", std::string("theme = '") + theme + "'\n");
        // The peer's alias, which the tab shows as plain text.
        writeScenario(R"({"peer_lists": {"recent": [{"id": "123456789", "alias": "Desk & <b>Co</b>", "hostname": "peer-123456789"}]}})");
        shell_ = launchShell({"--file-transfer", "123456789"});
        ASSERT_TRUE(shell_->wait_for_output("[App] session window 1 shown (file transfer)", 30s)) << shell_->output();
        ASSERT_TRUE(waitForCall("session_read_remote_dir")) << calls();
        std::this_thread::sleep_for(1500ms);
        park();
    }
    void stop() {
        ASSERT_TRUE(shell_);
        EXPECT_EQ(stopShell(*shell_), 0) << shell_->output();
        shell_.reset();
    }
    // The pointer away from every control, so nothing shows as hovered.
    void park() {
        ASSERT_EQ(xdotool(display(), "mousemove 700 760"), 0);
        std::this_thread::sleep_for(400ms);
    }
    void click(int x, int y, int times = 1, int button = 1) {
        ASSERT_EQ(xdotool(display(), "mousemove " + std::to_string(x) + " " + std::to_string(y)), 0);
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(xdotool(display(), "click --repeat " + std::to_string(times) + " --delay 80 " + std::to_string(button)), 0);
        std::this_thread::sleep_for(800ms);
    }
    void key(const std::string& keys) {
        ASSERT_EQ(xdotool(display(), "key " + keys), 0);
        std::this_thread::sleep_for(500ms);
    }
    // The boxes of row 3 in one pane, left to right, the blue transfer
    // button apart: what differs from the pane's own background.
    static std::vector<Segment> boxes(const QImage& screen, int from, int to, std::optional<Segment>& transfer) {
        const QRgb background = screen.pixel(from + 4, kToolRowY);
        std::vector<Segment> runs;
        for (int x = from + 4; x < to - 4; ++x) {
            if (e2e::colourNear(screen.pixel(x, kToolRowY), background, 4)) continue;
            if (!runs.empty() && x - runs.back().right <= 2) {
                runs.back().right = x;
            } else {
                runs.push_back({x, x});
            }
        }
        // The transfer button's white text splits it: every run with blue
        // in it is a piece of that one button.
        std::vector<Segment> out;
        for (const auto& r : runs) {
            bool blue = false;
            for (int x = r.left; x <= r.right && !blue; ++x) {
                const QRgb c = screen.pixel(x, kToolRowY);
                // Solid or translucent #0071FF, over either theme's background.
                blue = qBlue(c) > 150 && qBlue(c) > qRed(c) + 100;
            }
            if (blue) {
                transfer = transfer ? Segment{std::min(transfer->left, r.left), std::max(transfer->right, r.right)} : r;
            } else if (r.right - r.left >= 12) {
                out.push_back(r);
            }
        }
        return out;
    }
    static QImage box(const QImage& screen, const Segment& s) { return screen.copy(s.left, kToolRowY - 12, s.right - s.left + 1, 24); }
    // Pixels that changed between two screens inside a rectangle.
    static int changed(const QImage& a, const QImage& b, const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    }
    int redIn(const QRect& r) {
        const QImage s = xvfb().screen();
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += e2e::colourNear(s.pixel(x, y), kWarningRed, 14);
        return n;
    }

    std::unique_ptr<e2e::Child> shell_;
};

// Both panes' groups read the same; the local one stands at its pane's start
// before Send, the remote one at its pane's end after Receive. Home, Create
// Folder and More of each pane then do what they say.
TEST_F(FilePaneRoad, BothPanesReadHomeCreateFolderDeleteMore) {
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        ASSERT_NO_FATAL_FAILURE(start(theme));
        screenshot(std::string("file-pane-buttons-") + theme + ".png");
        const QImage screen = xvfb().screen();
        std::optional<Segment> send, receive;
        const auto local = boxes(screen, kLocalLeft, kRemoteLeft, send);
        const auto remote = boxes(screen, kRemoteLeft, kRemoteRight, receive);
        auto describe = [](const std::vector<Segment>& v) {
            std::string out;
            for (const auto& s : v) out += std::to_string(s.left) + "-" + std::to_string(s.right) + " ";
            return out;
        };
        ASSERT_EQ(local.size(), 4u) << describe(local);
        ASSERT_EQ(remote.size(), 4u) << describe(remote);
        ASSERT_TRUE(send && receive);
        EXPECT_GT(send->left, local.back().right);
        EXPECT_LT(receive->right, remote.front().left);
        EXPECT_LT(local.front().left, kLocalLeft + 24);
        EXPECT_GT(remote.back().right, kRemoteRight - 24);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(box(screen, local[i]), box(screen, remote[i])) << "box " << i;

        // Home: into "docs" first, then back home on each side.
        click(kLocalRow, kFirstRowY, 2);
        const auto localReads = callCount("session_read_local_dir_sync");
        click(local[0].middle(), kToolRowY);
        EXPECT_TRUE(waitForCall("session_read_local_dir_sync", localReads + 1)) << calls();
        click(kRemoteRow, kFirstRowY, 2);
        const auto remoteReads = callCount("session_read_remote_dir");
        ASSERT_TRUE(waitForCall("session_read_remote_dir", remoteReads)) << calls();
        click(remote[0].middle(), kToolRowY);
        EXPECT_TRUE(waitForCall("session_read_remote_dir", remoteReads + 1)) << calls();
        // Create Folder opens its dialog in the middle of the page; More its
        // menu at the pointer.
        for (const auto* pane : {&local, &remote}) {
            park();
            const QImage before = xvfb().screen();
            click((*pane)[1].middle(), kToolRowY);
            const QImage dialog = xvfb().screen();
            EXPECT_GT(changed(before, dialog, QRect(620, 380, 200, 100)), 1000) << "no Create Folder dialog";
            key("Escape");
            park();
            const QImage after = xvfb().screen();
            click((*pane)[3].middle(), kToolRowY);
            const QImage menu = xvfb().screen();
            EXPECT_GT(changed(after, menu, QRect((*pane)[3].left - 150, kToolRowY + 14, 300, 60)), 200) << "no More menu";
            EXPECT_LT(changed(after, menu, QRect(620, 380, 200, 100)), 50) << "More opened a dialog";
            key("Escape");
        }
        ASSERT_NO_FATAL_FAILURE(stop());
    }
}

// The removal and overwrite questions carry the red warning sign beside
// their titles; the rename and new-folder dialogs their Cancel and OK.
TEST_F(FilePaneRoad, TheQuestionsShowTheRedSignInBothThemes) {
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        ASSERT_NO_FATAL_FAILURE(start(theme));
        const QImage screen = xvfb().screen();
        std::optional<Segment> send, receive;
        const auto local = boxes(screen, kLocalLeft, kRemoteLeft, send);
        const auto remote = boxes(screen, kRemoteLeft, kRemoteRight, receive);
        ASSERT_EQ(local.size(), 4u);
        ASSERT_EQ(remote.size(), 4u);
        ASSERT_TRUE(receive);
        const QRect page(80, 100, 1280, 700);

        // Home on both sides (a run keeps the folders of the one before),
        // then into "docs" here: a.txt, x1.txt. a.txt selected, Delete.
        click(local[0].middle(), kToolRowY);
        click(remote[0].middle(), kToolRowY);
        click(kLocalRow, kFirstRowY, 2);
        click(kLocalRow + 30, kFirstRowY);
        click(local[2].middle(), kToolRowY);
        park();
        screenshot(std::string("file-remove-dialog-") + theme + ".png");
        EXPECT_GT(redIn(page), 40) << "no red sign on the removal question";
        key("Escape");

        // x1.txt of the peer's home onto this side's x1.txt: the overwrite question.
        click(kRemoteRow + 30, kSecondRowY);
        click(receive->middle(), kToolRowY);
        std::this_thread::sleep_for(800ms);
        park();
        screenshot(std::string("file-overwrite-dialog-") + theme + ".png");
        EXPECT_GT(redIn(page), 40) << "no red sign on the overwrite question";
        key("Escape");

        // Rename from a row's menu, and Create Folder.
        click(kLocalRow + 30, kFirstRowY, 1, 3);
        click(kLocalRow + 60, kFirstRowY + 12);
        park();
        screenshot(std::string("file-rename-dialog-") + theme + ".png");
        key("Escape");
        click(remote[1].middle(), kToolRowY);
        park();
        screenshot(std::string("file-new-folder-dialog-") + theme + ".png");
        key("Escape");
        ASSERT_NO_FATAL_FAILURE(stop());
    }
    // Cancelled, the overwrite left this side's file as it was.
    EXPECT_EQ(e2e::read_file(home() / "docs/x1.txt"), "old one");
}

}  // namespace
