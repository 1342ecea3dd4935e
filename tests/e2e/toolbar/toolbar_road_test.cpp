// The session toolbar of the real `Kestrova` on an X display of the test's
// own, driven with xdotool: its tiles, its menus, and what they send to the
// stand-in core (read back from its call log).

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "e2e/screen_probe.h"
#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using e2e::xdotool;

using e2e::Tile;
constexpr QRgb kAccent = e2e::kTileAccent;
constexpr QRgb kInactive = e2e::kTileInactive;
constexpr QRgb kDanger = e2e::kTileDanger;

class ToolbarRoad : public e2e::ShellRoad {
protected:
    // Without the session arguments the main window comes up alone.
    void start(const std::string& scenario, std::vector<std::string> args = {"--connect", "123456789"}) {
        ASSERT_TRUE(xvfb().running());
        writeScenario(scenario);
        const bool session = !args.empty();
        shell_ = launchShell(args);
        if (!session) {
            ASSERT_TRUE(shell_->wait_for_output("[App] main window shown", 30s)) << shell_->output();
            return;
        }
        ASSERT_TRUE(shell_->wait_for_output("[App] session window 1 shown", 30s)) << shell_->output();
        const bool shown = waitFor([this] { return tiles().size() >= 5; }, 20s);
        if (!shown) screenshot("toolbar-missing.png");
        ASSERT_TRUE(shown) << "no toolbar\n" << shell_->output();
    }
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) { return e2e::wait_for(done, limit); }
    std::vector<Tile> tiles() { return e2e::toolbarTiles(xvfb().screen()); }
    std::vector<Tile> tilesOnTheRight() { return e2e::toolbarTilesOnTheRight(xvfb().screen()); }
    void move(QPoint p) {
        ASSERT_EQ(xdotool(xvfb().display(), "mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y())), 0);
        std::this_thread::sleep_for(300ms);
    }
    void clickAt(QPoint p) {
        move(p + QPoint(3, 3));
        move(p);
        ASSERT_EQ(xdotool(xvfb().display(), "click 1"), 0);
        std::this_thread::sleep_for(700ms);
    }
    // The home page's remote ID field of the main window; Return connects.
    void connectFromHome(const std::string& id) {
        std::this_thread::sleep_for(1s);
        const auto main = e2e::widestWindow(xvfb().display(), 900);
        ASSERT_TRUE(main) << "no main window";
        ASSERT_EQ(xdotool(xvfb().display(), "windowraise " + main->id), 0);
        std::this_thread::sleep_for(300ms);
        clickAt(QPoint(main->x + 330, main->y + 95));
        ASSERT_EQ(xdotool(xvfb().display(), "key ctrl+a BackSpace"), 0);
        ASSERT_EQ(xdotool(xvfb().display(), "type --delay 60 " + id), 0);
        ASSERT_EQ(xdotool(xvfb().display(), "key Return"), 0);
    }
    // The pointer off the window, so that no tile is drawn hovered.
    void away() { move(QPoint(10, xvfb().screen().height() - 10)); }
    void stop() {
        shell_->signal(SIGTERM);
        shell_->wait_exit(10s);
    }
    bool logged(const std::string& call) { return callCount(call) > 0; }

    std::unique_ptr<e2e::Child> shell_;
};

// The centre of a menu entry opened from a tile: entries are 20 high below
// an 8-pixel margin, dividers 3.
QPoint entry(const Tile& tile, int index, int dividersBefore) {
    return QPoint(tile.centre.x() + 60, tile.centre.y() + 39 + index * 20 + dividersBefore * 3);
}

// The handle below a top-edge bar: the grip left of its middle, the show/hide arrow right of it.
QPoint grip(const std::vector<Tile>& t) { return QPoint((t.front().centre.x() + t.back().centre.x()) / 2 - 22, t.front().centre.y() + 33); }
QPoint arrow(const std::vector<Tile>& t) { return QPoint((t.front().centre.x() + t.back().centre.x()) / 2 + 22, t.front().centre.y() + 33); }

TEST_F(ToolbarRoad, ALinuxPeersControlActionsReachThePeer) {
    ASSERT_NO_FATAL_FAILURE(start(R"({"peer":{"displays":[[1280,720]],"platform":"Linux"}})"));
    screenshot("toolbar-expanded.png");
    const auto t = tiles();
    ASSERT_EQ(t.size(), 7u) << "pin, control actions, display, keyboard, chat, record, close";
    EXPECT_EQ(t.front().colour, kInactive);
    EXPECT_EQ(t.back().colour, kDanger);
    clickAt(t[1].centre);
    screenshot("toolbar-control-actions.png");
    clickAt(entry(t[1], 7, 1));  // Insert Ctrl + Alt + Del
    EXPECT_TRUE(waitFor([this] { return logged("session_ctrl_alt_del"); }, 5s)) << calls();
    clickAt(t[1].centre);
    clickAt(entry(t[1], 9, 1));  // Insert Lock
    EXPECT_TRUE(waitFor([this] { return logged("session_lock_screen"); }, 5s)) << calls();
    stop();
}

// The keyboard tile follows the peer's keyboard permission during the
// session: missing while it is not given, there once the peer grants it, gone
// again when the peer takes it (in each theme).
TEST_F(ToolbarRoad, TheKeyboardTileFollowsAPermissionChangedDuringTheSession) {
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        storeOptions("Kestrova_local.toml", std::string("theme = '") + theme + "'\n");
        ASSERT_NO_FATAL_FAILURE(start(R"({"peer":{"displays":[[1280,720]]},"peers":{"123456789":{"permissions":{"keyboard":false}}},
            "events":[
              {"stream":"session","peer":"123456789","event":{"name":"permission","keyboard":"true"},"after_call":"session_start","after_ms":7000},
              {"stream":"session","peer":"123456789","event":{"name":"permission","keyboard":"false"},"after_call":"session_start","after_ms":14000}]})"));
        away();
        // The peer's first "permission" event takes the keyboard the tile was drawn with.
        const bool taken = waitFor([this] { return tiles().size() == 6u; }, 10s);
        if (!taken) screenshot(std::string("toolbar-keyboard-not-taken-") + theme + ".png");
        ASSERT_TRUE(taken) << "pin, control actions, display, chat, record, close: " << tiles().size() << "\n" << shell_->output();
        auto t = tiles();
        screenshot(std::string("toolbar-keyboard-not-given-") + theme + ".png");
        ASSERT_TRUE(waitFor([this] { return tiles().size() == 7u; }, 15s)) << "no keyboard tile after the grant";
        away();
        screenshot(std::string("toolbar-keyboard-granted-") + theme + ".png");
        t = tiles();
        // The keyboard tile (after display settings) opens the keyboard menu with its modes.
        const auto before = callCount("session_get_keyboard_mode");
        clickAt(t[3].centre);
        EXPECT_TRUE(waitFor([&] { return callCount("session_get_keyboard_mode") > before; }, 5s)) << calls();
        screenshot(std::string("toolbar-keyboard-menu-") + theme + ".png");
        ASSERT_EQ(xdotool(xvfb().display(), "key Escape"), 0);
        away();
        EXPECT_TRUE(waitFor([this] { return tiles().size() == 6u; }, 15s)) << "the keyboard tile stays after the peer took the permission";
        screenshot(std::string("toolbar-keyboard-taken-") + theme + ".png");
        stop();
    }
}

// The session's chat: the user's own message in the accent colour on the
// right, the peer's answer blue-grey on the left (in each theme).
TEST_F(ToolbarRoad, OwnChatMessagesAreBlueOnTheRightAndThePeersGreyOnTheLeft) {
    constexpr QRgb kOwn = 0xFF0071FF;
    constexpr QRgb kPeers = 0xFF607D8B;
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        storeOptions("Kestrova_local.toml", std::string("theme = '") + theme + "'\n");
        ASSERT_NO_FATAL_FAILURE(start(R"({"peer":{"displays":[[1280,720]],"frame_interval_ms":60000}})"));
        away();
        const auto t = tiles();
        ASSERT_EQ(t.size(), 7u);
        clickAt(t[4].centre);
        clickAt(entry(t[4], 0, 0));  // Text chat
        ASSERT_EQ(xdotool(xvfb().display(), "type --delay 60 hello"), 0);
        ASSERT_EQ(xdotool(xvfb().display(), "key Return"), 0);
        ASSERT_TRUE(waitFor([this] { return logged("session_send_chat"); }, 5s)) << calls();
        // The bubbles: the widest run of each colour on some row below the
        // toolbar (the tab bar's selection line is the accent colour too).
        struct Run {
            int left = -1, right = -1;
        };
        auto widest = [](const QImage& s, QRgb colour) {
            const auto [middle, length] = e2e::longestRun(s, QRect(0, 200, s.width(), s.height() - 200), colour, 6);
            if (length == 0) return Run{};
            const int left = middle.x() - length / 2;  // the middle is (left + right) / 2, rounded down
            return Run{left, left + length};
        };
        Run own, peers;
        const bool both = waitFor([&] {
            const QImage s = xvfb().screen();
            own = widest(s, kOwn);
            peers = widest(s, kPeers);
            return own.right - own.left > 20 && peers.right - peers.left > 20;
        }, 5s);
        screenshot(std::string("session-chat-") + theme + ".png");
        ASSERT_TRUE(both) << "own " << own.left << ".." << own.right << ", peer's " << peers.left << ".." << peers.right;
        EXPECT_GT(own.right, peers.right) << "the own message is not on the right";
        EXPECT_GT(own.left, peers.left);
        stop();
    }
}

// "Take screenshot" from the Control Actions menu: the choice that comes up
// takes Escape (it has no Escape action of its own), so the key neither
// closes it nor reaches the peer.
TEST_F(ToolbarRoad, TheScreenshotChoiceTakesEscape) {
    ASSERT_NO_FATAL_FAILURE(start(R"({"peer":{"displays":[[1280,720]],"platform":"Linux","frame_interval_ms":60000}})"));
    const auto t = tiles();
    clickAt(t[1].centre);
    clickAt(entry(t[1], 12, 1));  // Take screenshot
    ASSERT_TRUE(waitFor([this] { return logged("session_take_screenshot"); }, 5s)) << calls();
    std::this_thread::sleep_for(1s);
    screenshot("toolbar-screenshot-choice.png");
    const QImage open = xvfb().screen();
    const std::size_t before = calls().size();
    ASSERT_EQ(xdotool(xvfb().display(), "key Escape"), 0);
    std::this_thread::sleep_for(700ms);
    const std::string after = calls().substr(before);
    EXPECT_EQ(after.find("_key_event"), std::string::npos) << "Escape reached the peer: " << after;
    EXPECT_EQ(after.find("session_handle_screenshot"), std::string::npos) << "Escape acted: " << after;
    screenshot("toolbar-screenshot-after-escape.png");
    const QRect dialog(500, 350, 440, 200);
    EXPECT_EQ(xvfb().screen().copy(dialog), open.copy(dialog)) << "the choice went away";
    stop();
}

TEST_F(ToolbarRoad, PinCollapseAndPrivacyMode) {
    ASSERT_NO_FATAL_FAILURE(start(R"({"peer":{"displays":[[1280,720]]}})"));
    auto t = tiles();
    clickAt(t[0].centre);
    away();
    const bool pinned = waitFor([this] { return tiles().size() >= 5 && tiles().front().colour == kAccent; }, 5s);
    screenshot("toolbar-pinned.png");
    ASSERT_TRUE(pinned) << "the pin tile turns blue";
    EXPECT_NE(calls().find("remoteMenubarState"), std::string::npos);
    // Collapsed, only the handle stays; its arrow brings the bar back.
    clickAt(arrow(t));
    away();
    ASSERT_TRUE(waitFor([this] { return tiles().empty(); }, 5s)) << "the bar is gone";
    screenshot("toolbar-collapsed.png");
    EXPECT_NE(calls().find("collapse_toolbar"), std::string::npos);
    // Alone, the handle sits at the top of the page.
    clickAt(QPoint(arrow(t).x(), t[0].centre.y() - 13));
    away();
    ASSERT_TRUE(waitFor([this] { return tiles().size() >= 5; }, 5s)) << "the bar is back";
    // Display Settings: privacy mode on, shown checked the next time.
    t = tiles();
    clickAt(t[2].centre);
    screenshot("toolbar-display-menu.png");
    clickAt(entry(t[2], 14, 3));
    EXPECT_TRUE(waitFor([this] { return calls().find("privacy-mode") != std::string::npos; }, 5s)) << calls();
    std::this_thread::sleep_for(500ms);
    clickAt(t[2].centre);
    screenshot("toolbar-privacy-on.png");
    stop();
}

TEST_F(ToolbarRoad, TheResolutionsMenuAsksThePeerForAnotherSize) {
    ASSERT_NO_FATAL_FAILURE(start(R"({"peer":{"displays":[[1920,1080]],"resolutions":[[1920,1080],[1280,720]]}})"));
    const auto t = tiles();
    clickAt(t[2].centre);
    const QPoint resolution = entry(t[2], 5, 1);
    clickAt(resolution);
    screenshot("toolbar-resolutions.png");
    clickAt(resolution + QPoint(250, 29));  // 1280x720, the submenu's second entry
    EXPECT_TRUE(waitFor([this] { return logged("session_change_resolution"); }, 5s)) << calls();
    const std::string log = calls();
    const auto at = log.find("\"call\":\"session_change_resolution\"");
    ASSERT_NE(at, std::string::npos);
    const auto line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("1280"), std::string::npos) << line;
    EXPECT_NE(line.find("720"), std::string::npos) << line;
    std::this_thread::sleep_for(1s);
    screenshot("toolbar-after-resolution.png");
    stop();
}

TEST_F(ToolbarRoad, MultiEdgeDragDocksOnTheRightEdge) {
    fs::create_directories(prefs());
    std::ofstream(prefs() / "Kestrova_local.toml") << "[options]\nallow-multi-edge-toolbar-dock = 'Y'\n";
    // Two displays: the monitor menu's tile is turned with the bar.
    ASSERT_NO_FATAL_FAILURE(start(R"({"peer":{"displays":[[1280,720],[1280,720]]}})", {}));
    ASSERT_NO_FATAL_FAILURE(connectFromHome("123456789"));
    ASSERT_TRUE(waitFor([this] { return tiles().size() >= 5; }, 30s)) << shell_->output();
    const auto t = tiles();
    const QPoint from = grip(t);
    move(from);
    ASSERT_EQ(xdotool(xvfb().display(), "mousedown 1"), 0);
    for (int i = 1; i <= 10; ++i) move(from + QPoint((1340 - from.x()) * i / 10, (420 - from.y()) * i / 10));
    screenshot("toolbar-dragging.png");
    ASSERT_EQ(xdotool(xvfb().display(), "mouseup 1"), 0);
    std::this_thread::sleep_for(800ms);
    away();
    screenshot("toolbar-right-edge.png");
    const std::string log = calls();
    const auto at = log.find("remote-menubar-edge");
    bool right = false;
    for (auto p = at; p != std::string::npos; p = log.find("remote-menubar-edge", p + 1)) {
        const auto line = log.substr(p, log.find('\n', p) - p);
        right = right || line.find("right") != std::string::npos;
    }
    EXPECT_TRUE(right) << log;
    EXPECT_NE(log.find("remote-menubar-frac"), std::string::npos);
    // Closed with its Close tile; the next tab of the peer starts where the toolbar was left.
    const auto side = tilesOnTheRight();
    ASSERT_GE(side.size(), 5u);
    clickAt(side.back().centre);
    ASSERT_TRUE(waitFor([this] { return tilesOnTheRight().empty(); }, 10s)) << "the session window stays";
    ASSERT_NO_FATAL_FAILURE(connectFromHome("123456789"));
    const bool again = waitFor([this] { return tilesOnTheRight().size() >= 5; }, 30s);
    away();
    screenshot("toolbar-next-tab-right-edge.png");
    EXPECT_TRUE(again) << shell_->output();
    EXPECT_TRUE(tiles().empty()) << "nothing on the top edge";
    stop();
}

TEST_F(ToolbarRoad, ScaleOriginalThenAdjustWindowFitsTheWindow) {
    ASSERT_NO_FATAL_FAILURE(start(R"({"peer":{"displays":[[1280,720]]}})"));
    const auto before = e2e::widestWindow(xvfb().display());
    ASSERT_TRUE(before);
    auto t = tiles();
    clickAt(t[2].centre);
    clickAt(entry(t[2], 0, 0));  // Scale original
    std::this_thread::sleep_for(500ms);
    t = tiles();
    clickAt(t[2].centre);
    screenshot("toolbar-adjust-window-offered.png");
    clickAt(entry(t[2], 0, 0));  // Adjust Window
    std::optional<e2e::WindowBox> after;
    const bool fitted = waitFor(
        [&] {
            after = e2e::widestWindow(xvfb().display(), 300);
            return after && (after->w != before->w || after->h != before->h);
        },
        5s);
    away();
    screenshot("toolbar-adjusted-window.png");
    ASSERT_TRUE(fitted) << "the window keeps " << before->w << "x" << before->h;
    // The picture at its original size plus the window's margins and tab bar.
    EXPECT_GE(after->w, 1280);
    EXPECT_LE(after->w, 1280 + 40);
    EXPECT_GE(after->h, 720);
    EXPECT_LE(after->h, 720 + 120);
    // Reopened, "Scale custom" keeps the menu open and shows the custom scale row in it at once.
    t = tiles();
    ASSERT_GE(t.size(), 5u) << shell_->output();
    clickAt(t[2].centre);
    clickAt(entry(t[2], 3, 1));  // Scale custom, below Adjust Window and its divider
    EXPECT_TRUE(waitFor([this] { return calls().find("\"custom\"") != std::string::npos; }, 5s)) << calls();
    std::this_thread::sleep_for(800ms);
    away();
    screenshot("toolbar-scale-custom-row.png");
    // The rebuilt menu has no "Adjust Window": the row lies under "Scale custom".
    // Its value thumb is a long blue run, looked for above the percent text.
    const QImage shown = xvfb().screen();
    const int rowY = entry(t[2], 2, 0).y() + 19;
    int longest = 0;
    for (int x = 0, run = 0; x < shown.width(); ++x) {
        const QRgb c = shown.pixel(x, rowY);
        run = qBlue(c) > 180 && qRed(c) < 90 && qGreen(c) < 170 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_GE(longest, 40) << "no custom scale row in the open menu";
    EXPECT_GE(tiles().size(), 5u) << shell_->output();
    stop();
}

TEST_F(ToolbarRoad, TheBarCollapsesByItselfOnlyWhileThePointerIsOverTheImage) {
    ASSERT_NO_FATAL_FAILURE(start(R"({"peer":{"displays":[[1280,720]]}})"));
    const auto box = e2e::widestWindow(xvfb().display());
    ASSERT_TRUE(box);
    const QPoint image(box->x + box->w / 2, box->y + box->h * 2 / 3);
    // Over the image and away again within the delay: the bar stays.
    move(image);
    move(image + QPoint(20, 10));
    away();
    std::this_thread::sleep_for(5500ms);
    EXPECT_GE(tiles().size(), 5u) << "left the image before the delay ran out";
    // Over the image for longer than 5 s: only the handle stays.
    move(image);
    move(image + QPoint(20, 10));
    const bool collapsed = waitFor([this] { return tiles().empty(); }, 8s);
    screenshot("toolbar-auto-collapsed.png");
    EXPECT_TRUE(collapsed);
    // Only shown, never stored.
    std::istringstream lines(calls());
    for (std::string line; std::getline(lines, line);) {
        const bool toggled = line.find("\"call\":\"session_toggle_option\"") != std::string::npos;
        EXPECT_FALSE(toggled && line.find("collapse_toolbar") != std::string::npos) << line;
    }
    stop();
}

TEST_F(ToolbarRoad, TwoDisplaysSwitchFromTheBarTheMonitorMenuAndTheCollapsedHandle) {
    fs::create_directories(prefs());
    std::ofstream(prefs() / "Kestrova_local.toml")
        << "[options]\nallow-monitor-switch-main-toolbar = 'Y'\nallow-monitor-switch-min-toolbar = 'Y'\n";
    ASSERT_NO_FATAL_FAILURE(start(R"({"peer":{"displays":[[1280,720],[1280,720]],"platform":"Windows","version":"1.4.8"}})"));
    auto switches = [this] {
        const std::string log = calls();
        int count = 0;
        for (auto p = log.find("\"call\":\"session_switch_display\""); p != std::string::npos;
             p = log.find("\"call\":\"session_switch_display\"", p + 1))
            ++count;
        return count;
    };
    // Counted from the Close tile: tiles 36 apart (record, chat, keyboard,
    // display, control actions before it), the monitor tile (the layout of
    // two displays) 94 wide.
    auto t = tiles();
    ASSERT_GE(t.size(), 5u);
    const QPoint close = t.back().centre;
    const QPoint keyboard = close - QPoint(108, 0);
    const QPoint monitors = close - QPoint(180 + 18 + 47, 0);
    const QPoint barSwitch = monitors - QPoint(47 + 18, 0);
    screenshot("toolbar-two-displays.png");
    // The bar's switch moves on to the second display.
    int before = switches();
    clickAt(barSwitch);
    EXPECT_TRUE(waitFor([&] { return switches() > before; }, 5s)) << calls();
    std::this_thread::sleep_for(800ms);
    away();
    // The monitor menu: its first button switches back.
    clickAt(monitors);
    screenshot("toolbar-monitor-menu.png");
    before = switches();
    clickAt(QPoint(monitors.x() - 47 + 2 + 6 + 6 + 16, monitors.y() + 16 + 8 + 12 + 16));
    EXPECT_TRUE(waitFor([&] { return switches() > before; }, 5s)) << "the first display's button switches back";
    away();
    std::this_thread::sleep_for(800ms);
    // The keyboard menu.
    clickAt(keyboard);
    screenshot("toolbar-keyboard-menu.png");
    ASSERT_EQ(xdotool(xvfb().display(), "key Escape"), 0);
    std::this_thread::sleep_for(500ms);
    // Collapsed, the handle keeps the switch.
    clickAt(arrow(t));
    away();
    ASSERT_TRUE(waitFor([this] { return tiles().empty(); }, 5s));
    screenshot("toolbar-collapsed-monitor-switch.png");
    stop();
}

// The box around what differs between two pictures of the screen, below a
// line. The peer's picture sweeps a band across its whole width: rows that
// changed wider than `maxWidth` are that band and are left out.
QRect changed(const QImage& a, const QImage& b, int fromY, int maxWidth) {
    QRect box;
    for (int y = fromY; y < std::min(a.height(), b.height()); ++y) {
        QRect row;
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) row |= QRect(x, y, 1, 1);
        if (row.width() <= maxWidth) box |= row;
    }
    return box;
}

// An Android peer: the mobile bar over the image, shown and hidden by its
// tile; the recording tile starts a recording and turns red; a voice call
// asked from the chat menu shows its tile, whose menu lists the input device
// and ends the call.
TEST_F(ToolbarRoad, AnAndroidPeersMobileBarRecordingAndVoiceCall) {
    // One picture of the peer, not a moving one: what differs between two
    // screens is then the bar alone, not also its pointer and its band.
    ASSERT_NO_FATAL_FAILURE(start(R"({"peer":{"displays":[[1280,720]],"platform":"Android","frame_interval_ms":60000}})"));
    away();
    auto t = tiles();
    screenshot("toolbar-android.png");
    ASSERT_EQ(t.size(), 8u) << "pin, mobile actions, control actions, display, keyboard, chat, record, close";
    EXPECT_EQ(t[1].colour, kAccent) << "the mobile bar is not shown";
    EXPECT_EQ(t[6].colour, kAccent);

    // The mobile bar goes with its tile and comes back with it.
    const QImage withBar = xvfb().screen();
    clickAt(t[1].centre);
    away();
    ASSERT_TRUE(waitFor([this] { return tiles().size() == 8u && tiles()[1].colour == kInactive; }, 5s)) << "the tile stays on";
    EXPECT_TRUE(waitFor([this] { return calls().find("showMobileActions") != std::string::npos; }, 5s)) << calls();
    // Below the toolbar and its handle, whose tiles change with it.
    const QRect bar = changed(withBar, xvfb().screen(), t[1].centre.y() + 60, 600);
    EXPECT_GT(bar.width(), 150) << "no bar went away";
    EXPECT_LT(bar.width(), 400);
    screenshot("toolbar-android-bar-hidden.png");
    clickAt(t[1].centre);
    away();
    ASSERT_TRUE(waitFor([this] { return tiles().size() == 8u && tiles()[1].colour == kAccent; }, 5s)) << "the bar did not come back";
    // Its Home button (the second of four) taps the peer's middle button.
    const auto before = calls().size();
    clickAt(QPoint(bar.left() + bar.width() * 3 / 8, bar.center().y()));
    EXPECT_TRUE(waitFor([&] { return calls().substr(before).find("wheel") != std::string::npos; }, 5s)) << calls().substr(before);

    clickAt(t[6].centre);
    EXPECT_TRUE(waitFor([this] { return logged("session_record_screen"); }, 5s)) << calls();
    away();
    EXPECT_TRUE(waitFor([this] { return tiles().size() == 8u && tiles()[6].colour == kDanger; }, 5s)) << "recording does not show";
    screenshot("toolbar-recording.png");

    clickAt(t[5].centre);
    clickAt(entry(t[5], 1, 0));  // Voice call
    EXPECT_TRUE(waitFor([this] { return logged("session_request_voice_call"); }, 5s)) << calls();
    away();
    ASSERT_TRUE(waitFor([this] { return tiles().size() == 9u; }, 5s)) << "no voice-call tile";
    t = tiles();
    EXPECT_EQ(t[6].colour, kAccent);
    clickAt(t[6].centre);
    screenshot("toolbar-voice-call-menu.png");
    clickAt(entry(t[6], 1, 1));  // End call, after the one input device
    EXPECT_TRUE(waitFor([this] { return logged("session_close_voice_call"); }, 5s)) << calls();
    away();
    EXPECT_TRUE(waitFor([this] { return tiles().size() == 8u; }, 5s)) << "the voice-call tile stayed";
    stop();
}

// The Note entry of a signed-out user opens the login dialog, not the note;
// closing the login leaves the note unasked.
TEST_F(ToolbarRoad, TheNoteOfASignedOutUserOpensTheLoginFirst) {
    ASSERT_NO_FATAL_FAILURE(start(R"({"peer":{"displays":[[1280,720]]}})"));
    const auto t = tiles();
    clickAt(t[1].centre);
    screenshot("toolbar-control-actions-mac.png");
    const auto before = calls().size();
    clickAt(entry(t[1], 6, 0));  // Note
    away();
    // The login dialog's texts are asked of the core as it is built.
    EXPECT_TRUE(waitFor([&] { return calls().find(R"("name":"Enter your password")", before) != std::string::npos; }, 5s))
        << "no login dialog\n" << calls().substr(before);
    screenshot("toolbar-note-signed-out.png");
    EXPECT_FALSE(logged("session_get_last_audit_note")) << "the note opened without a login";
    ASSERT_EQ(xdotool(xvfb().display(), "key Escape"), 0);
    std::this_thread::sleep_for(800ms);
    screenshot("toolbar-note-login-closed.png");
    EXPECT_FALSE(logged("session_get_last_audit_note")) << "a closed login opened the note";
    EXPECT_FALSE(logged("session_close"));
    stop();
}

// With a note pending for the session, the toolbar's Close asks for it (the
// close question) and the session stays until the user answers; a cancel
// keeps it.
TEST_F(ToolbarRoad, CloseAsksForThePendingNoteFirst) {
    fs::create_directories(prefs());
    std::ofstream(prefs() / "Kestrova_local.toml") << "[options]\nallow-ask-for-note = 'Y'\n";
    ASSERT_NO_FATAL_FAILURE(start(R"({"peer":{"displays":[[1280,720]]},
        "answers":[{"call":"session_get_audit_server_sync","value":"http://127.0.0.1:9/api/audit/conn"},
                   {"call":"session_get_audit_guid","value":"g-1"}]})"));
    const auto t = tiles();
    ASSERT_EQ(t.back().colour, kDanger);
    const auto before = calls().size();
    clickAt(t.back().centre);
    away();
    EXPECT_TRUE(waitFor([&] { return calls().find(R"("name":"note-at-conn-end-tip")", before) != std::string::npos; }, 5s))
        << "no note question\n" << calls().substr(before);
    std::this_thread::sleep_for(500ms);
    screenshot("toolbar-close-note.png");
    EXPECT_TRUE(logged("will_session_close_close_session")) << calls();
    EXPECT_FALSE(logged("session_close")) << "the session closed without asking";
    EXPECT_EQ(shell_->collect_output().find("REMOTE PAGE dispose session "), std::string::npos);
    // Esc in the note field cancels the close.
    ASSERT_EQ(xdotool(xvfb().display(), "key Escape"), 0);
    std::this_thread::sleep_for(1s);
    screenshot("toolbar-close-cancelled.png");
    EXPECT_FALSE(logged("session_close"));
    EXPECT_GE(tiles().size(), 5u) << "the session's toolbar is still there";
    stop();
}

}  // namespace
