// The remote-desktop and view-camera windows of the real `Kestrova` on an X
// display of the test's own, driven with xdotool: the painted picture (by
// frames and by textures), the keyboard grab as the core sees it in its call
// log, and the tab's close.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "e2e/x_close.h"
#include "e2e/x_settings.h"
#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using e2e::xdotool;

int countOf(const std::string& text, const std::string& needle) { return static_cast<int>(e2e::occurrences(text, needle)); }

// Left of the middle: the toolbar's tiles are tinted too.
QRect picture(const QImage& s) { return e2e::tintedPicture(s, 4); }

// The height on the screen of the white box at the top left of the peer's
// picture (56 of its pixels): the longest white run down a column that ends
// on the picture's tint; 0 when none shows.
int labelHeight(const QImage& s) {
    int best = 0;
    for (int x = 0; x < s.width(); x += 2) {
        for (int y = 0, run = 0; y < s.height(); ++y) {
            const QRgb c = s.pixel(x, y);
            if (qRed(c) >= 245 && qGreen(c) >= 245 && qBlue(c) >= 245) {
                ++run;
                continue;
            }
            if (e2e::isTinted(c)) best = std::max(best, run);
            run = 0;
        }
    }
    return best;
}

class RemoteScreenRoad : public e2e::ShellRoad {
protected:

    // Starts the program on its own display and waits for a steady picture.
    void start(std::vector<std::string> args, const std::string& scenario = "{}") {
        ASSERT_NO_FATAL_FAILURE(launch(std::move(args), scenario));
        ASSERT_TRUE(shell_->wait_for_output("[App] session window 1 shown", 30s)) << shell_->output();
        ASSERT_NO_FATAL_FAILURE(waitForPicture());
    }
    void launch(std::vector<std::string> args, const std::string& scenario) {
        ASSERT_TRUE(xvfb().running());
        writeScenario(scenario);
        shell_ = launchShell(args);
    }
    void waitForPicture() {
        QRect previous;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            pic_ = picture(xvfb().screen());
            if (pic_.width() > 400 && pic_ == previous) break;
            previous = pic_;
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_GT(pic_.width(), 400) << shell_->output();
        // The call log is what the checks below read.
        ASSERT_NE(calls().find(R"("call":"session_start)"), std::string::npos) << shell_->output();
    }
    // The picture moves: a later screen differs inside it from this one. A
    // software renderer under load may take a while for its next frame.
    bool pictureMoves() {
        const QImage first = xvfb().screen();
        return e2e::wait_for(
            [&] {
                const QImage now = xvfb().screen();
                int changed = 0;
                for (int y = pic_.top(); y < pic_.bottom(); y += 4)
                    for (int x = pic_.left(); x < pic_.right(); x += 4) changed += first.pixel(x, y) != now.pixel(x, y) ? 1 : 0;
                return changed > 10;
            },
            10s);
    }
    void move(int x, int y) {
        ASSERT_EQ(xdotool(xvfb().display(), "mousemove " + std::to_string(x) + " " + std::to_string(y)), 0);
        std::this_thread::sleep_for(300ms);
    }
    // Into the picture from its edge, so that Qt sees the pointer enter.
    void enterPicture() {
        move(pic_.left() + pic_.width() / 3 - 20, pic_.top() + pic_.height() / 3 - 20);
        move(pic_.left() + pic_.width() / 3, pic_.top() + pic_.height() / 3);
    }
    // Over the tab bar: inside the window, outside the image.
    void leavePicture() { move(pic_.left() + 300, std::max(2, pic_.top() - 14)); }
    // Without a window manager the window is focused by a click into it.
    void click() {
        ASSERT_EQ(xdotool(xvfb().display(), "click 1"), 0);
        std::this_thread::sleep_for(300ms);
    }
    void type(const std::string& text) {
        ASSERT_EQ(xdotool(xvfb().display(), "type --delay 60 " + text), 0);
        std::this_thread::sleep_for(500ms);
    }
    // The main window's home page: its remote ID field, then Return connects.
    // The main window is the widest one until a session window is up.
    void connectFromHome(const std::string& id) {
        if (!main_) main_ = e2e::widestWindow(xvfb().display(), 900);
        ASSERT_TRUE(main_) << "no main window on the display";
        ASSERT_EQ(xdotool(xvfb().display(), "windowraise " + main_->id), 0);
        std::this_thread::sleep_for(300ms);
        move(main_->x + 330, main_->y + 95);
        click();
        ASSERT_EQ(xdotool(xvfb().display(), "key ctrl+a BackSpace"), 0);
        type(id);
        ASSERT_EQ(xdotool(xvfb().display(), "key Return"), 0);
    }
    void stop() {
        shell_->signal(SIGTERM);
        shell_->wait_exit(10s);
    }

    std::unique_ptr<e2e::Child> shell_;
    QRect pic_;
    std::optional<e2e::WindowBox> main_;
};

// The desktop's DPI ("Xft/DPI" of its settings manager) doubled during the
// session doubles the window's pixel ratio with neither a resize nor a screen
// change; at "original" the view style follows it: the core is asked for the
// style again and the picture stays at one of its pixels per screen pixel.
TEST_F(RemoteScreenRoad, APixelRatioChangedOnTheSameScreenReachesTheViewStyle) {
    e2e::XSettingsManager settings(display(), 96);
    ASSERT_TRUE(settings.owns());
    ASSERT_NO_FATAL_FAILURE(start({"--connect", "123456789"}, R"({"peer": {"displays": [[640, 400]]},
        "answers": [{"call": "session_get_view_style", "value": "original"}]})"));
    EXPECT_EQ(labelHeight(xvfb().screen()), 56);
    const auto asked = callCount("session_get_view_style");
    ASSERT_TRUE(settings.setDpi(192));
    const bool followed = waitForCall("session_get_view_style", asked + 1, 10s);
    int label = 0;
    e2e::wait_for([&] { return (label = labelHeight(xvfb().screen())) == 56; }, 3s);
    screenshot("remote-pixel-ratio-doubled.png");
    EXPECT_TRUE(followed) << calls();
    EXPECT_EQ(label, 56) << "the picture's pixels are drawn " << label / 56.0 << " screen pixels high";
    stop();
}

TEST_F(RemoteScreenRoad, KeysReachThePeerOnlyWhileThePointerIsOverThePicture) {
    ASSERT_NO_FATAL_FAILURE(start({"--connect", "123456789"}));
    screenshot("remote-connect.png");
    enterPicture();
    click();
    type("a");
    const int over = countOf(calls(), "\"session_handle_ui_key_event\"");
    EXPECT_GE(over, 2) << "press and release of the key typed over the picture";
    leavePicture();
    type("b");
    EXPECT_EQ(countOf(calls(), "\"session_handle_ui_key_event\""), over) << "no key with the pointer outside the picture";
    enterPicture();
    type("c");
    EXPECT_GT(countOf(calls(), "\"session_handle_ui_key_event\""), over) << "the grab comes back with the pointer";
    screenshot("remote-connect-typed.png");
    stop();
}

// The pointer over the picture shows the peer's cursor (the stand-in's red
// arrow) as the local cursor; while the peer moves its cursor by itself the
// local one is hidden, and a local move brings it back.
TEST_F(RemoteScreenRoad, ThePointerShowsThePeersCursorUnlessThePeerMovedIt) {
    ASSERT_NO_FATAL_FAILURE(start({"--connect", "123456789"},
                                  R"({"events": [{"stream": "session", "peer": "123456789",
        "event": {"name": "cursor_position", "x": "100", "y": "100"}, "after_call": "session_start", "after_ms": 10000}]})"));
    enterPicture();
    const auto at = e2e::pointerLocation(xvfb().display());
    ASSERT_TRUE(at);
    // The arrow's pixels right of and below the pointer's hot spot.
    auto arrowAt = [this](std::pair<int, int> p) {
        const QImage s = xvfb().screen();
        int red = 0;
        for (int y = p.second; y < p.second + 16; ++y)
            for (int x = p.first; x < p.first + 16; ++x) {
                const QRgb c = s.pixel(x, y);
                red += qRed(c) > 200 && qGreen(c) < 40 && qBlue(c) < 40 ? 1 : 0;
            }
        return red;
    };
    auto arrow = [&] { return arrowAt(*at); };
    EXPECT_TRUE(e2e::wait_for([&] { return arrow() > 10; }, 5s)) << "the peer's cursor is not the local one";
    screenshot("remote-cursor-peer.png");
    EXPECT_TRUE(e2e::wait_for([&] { return arrow() == 0; }, 15s)) << "the cursor stays while the peer moves its own";
    screenshot("remote-cursor-hidden.png");
    move(at->first + 40, at->second + 30);
    const auto moved = e2e::pointerLocation(xvfb().display());
    ASSERT_TRUE(moved);
    auto again = [&] { return arrowAt(*moved); };
    EXPECT_TRUE(e2e::wait_for([&] { return again() > 10; }, 5s)) << "a local move does not bring the cursor back";
    stop();
}

// A press on the quality panel goes to the peer like one on the picture,
// but it never takes the keyboard: keys typed afterwards stay local.
TEST_F(RemoteScreenRoad, APressOnTheQualityPanelNeverTakesTheKeyboard) {
    ASSERT_NO_FATAL_FAILURE(start({"--connect", "123456789"},
                                  R"({"answers":[{"call":"session_get_toggle_option","value":true}]})"));
    // The panel: 10 from the picture's top and right edges; a press inside its corner.
    const QPoint panel(pic_.right() - 24, pic_.top() + 18);
    leavePicture();
    move(panel.x() + 4, panel.y() - 4);
    move(panel.x(), panel.y());
    screenshot("remote-quality-panel.png");
    const int downsBefore = countOf(calls(), R"(\"type\":\"down\")");
    click();
    EXPECT_GT(countOf(calls(), R"(\"type\":\"down\")"), downsBefore) << "the press reaches the peer";
    type("a");
    EXPECT_EQ(countOf(calls(), "\"session_handle_ui_key_event\""), 0) << "a key reached the peer after a press on the panel";
    // Over the picture itself a press takes the keys as before.
    enterPicture();
    click();
    type("b");
    EXPECT_GE(countOf(calls(), "\"session_handle_ui_key_event\""), 2);
    stop();
}

TEST_F(RemoteScreenRoad, WithTheCoresInputSourceTheGrabIsEnterAndLeave) {
    ASSERT_NO_FATAL_FAILURE(start({"--connect", "123456789"},
                                  R"({"answers":[{"call":"main_get_input_source","value":"Input source 1"}]})"));
    enterPicture();
    click();
    auto log = calls();
    EXPECT_NE(log.find(R"("call":"session_enter_or_leave")"), std::string::npos) << log;
    const auto entered = log.rfind(R"("call":"session_enter_or_leave")");
    ASSERT_NE(entered, std::string::npos);
    EXPECT_NE(log.find("true", entered), std::string::npos) << log.substr(entered);
    leavePicture();
    log = calls();
    const auto left = log.rfind(R"("call":"session_enter_or_leave")");
    ASSERT_GT(left, entered);
    const auto line = log.substr(left, log.find('\n', left) - left);
    EXPECT_NE(line.find("false"), std::string::npos) << line;
    stop();
}

TEST_F(RemoteScreenRoad, ClosingTheWindowStoresTheCanvasAndClosesTheSession) {
    ASSERT_NO_FATAL_FAILURE(start({"--connect", "123456789"}));
    ASSERT_TRUE(e2e::requestClose(xvfb().display(), "Remote Desktop")) << "no session window on the display";
    EXPECT_TRUE(shell_->wait_for_output("REMOTE PAGE dispose session ", 10s)) << shell_->output();
    std::string log;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        log = calls();
        if (log.find(R"("call":"session_close")") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    const auto canvas = log.find(R"("call":"session_set_ui_option")");
    ASSERT_NE(canvas, std::string::npos) << log << shell_->output();
    EXPECT_NE(log.substr(canvas, log.find('\n', canvas) - canvas).find("canvas"), std::string::npos);
    const auto closed = log.find(R"("call":"session_close")");
    ASSERT_NE(closed, std::string::npos);
    EXPECT_LT(canvas, closed) << "the canvas is stored before the session closes";
    auto status = shell_->wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the program did not end\n" << shell_->output();
}

// The core hands the main window the URL-scheme request "close" (as when
// another process asks the program to quit): every session window closes,
// then the main window, and the program ends.
TEST_F(RemoteScreenRoad, ACloseRequestClosesTheSessionWindowsAndEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(launch({}, R"({"events": [{"stream": "global", "role": "main",
        "event": {"name": "on_url_scheme_received", "url": "close"}, "after_call": "session_start", "after_ms": 6000}]})"));
    ASSERT_TRUE(shell_->wait_for_output("[App] main window shown", 30s)) << shell_->output();
    std::this_thread::sleep_for(1s);
    ASSERT_NO_FATAL_FAILURE(connectFromHome("123456789"));
    ASSERT_TRUE(shell_->wait_for_output("[App] session window 1 shown", 30s)) << shell_->output();
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    EXPECT_EQ(e2e::shownWindows(xvfb().display()).size(), 2u) << "the main and the session window";
    screenshot("close-request-before.png");
    ASSERT_TRUE(shell_->wait_for_output("closing all instances", 20s)) << shell_->output();
    EXPECT_TRUE(shell_->wait_for_output("closing multi window, type: WindowType.RemoteDesktop id: 1", 10s)) << shell_->output();
    EXPECT_TRUE(shell_->wait_for_output("REMOTE PAGE dispose session ", 10s)) << shell_->output();
    auto status = shell_->wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the program did not end\n" << shell_->output();
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(e2e::shownWindows(xvfb().display()).empty());
}

TEST_F(RemoteScreenRoad, TheCameraWindowSendsNoKeyOrMouse) {
    ASSERT_NO_FATAL_FAILURE(start({"--view-camera", "123456789"}));
    screenshot("view-camera.png");
    enterPicture();
    ASSERT_EQ(xdotool(xvfb().display(), "click 1"), 0);
    type("x");
    const auto log = calls();
    EXPECT_EQ(log.find("\"session_handle_ui_key_event\""), std::string::npos);
    EXPECT_EQ(log.find("\"session_send_mouse\""), std::string::npos);
    stop();
}

TEST_F(RemoteScreenRoad, InRelativeMouseModeThePointerIsRecentredWhereTheWindowWasMoved) {
    fs::create_directories(prefs());
    // Cmd+Option+R toggles relative mouse mode.
    std::ofstream(prefs() / "Kestrova_local.toml")
        << "[options]\nkeyboard-shortcuts = '"
        << R"({"enabled":true,"pass_through":false,"bindings":[{"action":"toggle_relative_mouse_mode","key":"r","mods":["primary","alt"]}]})"
        << "'\n";
    ASSERT_NO_FATAL_FAILURE(start({"--connect", "123456789"}));
    const auto window = e2e::widestWindow(xvfb().display(), 1000);
    ASSERT_TRUE(window) << "no session window on the display";
    enterPicture();
    click();
    ASSERT_EQ(xdotool(xvfb().display(), "key super+alt+r"), 0);
    auto relativeMarker = [this](const char* on) {
        return calls().find(std::string(R"(\"relative_mouse_mode\":\")") + on) != std::string::npos;
    };
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!relativeMarker("1") && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(relativeMarker("1")) << "relative mouse mode did not start\n" << calls() << shell_->output();
    std::this_thread::sleep_for(300ms);
    auto near = [](std::optional<std::pair<int, int>> at, int x, int y) {
        return at && std::abs(at->first - x) <= 2 && std::abs(at->second - y) <= 2;
    };
    const int x0 = window->x + window->w / 2, y0 = window->y + window->h / 2;
    EXPECT_TRUE(near(e2e::pointerLocation(xvfb().display()), x0, y0)) << "held at the window's centre first";

    ASSERT_EQ(xdotool(xvfb().display(), "windowmove " + window->id + " " + std::to_string(window->x + 120) + " " +
                                            std::to_string(window->y + 80)),
              0);
    std::this_thread::sleep_for(500ms);
    // The user moves the mouse a little: it is caught and put back at the centre.
    ASSERT_EQ(xdotool(xvfb().display(), "mousemove_relative -- 7 -5"), 0);
    std::this_thread::sleep_for(500ms);
    const auto at = e2e::pointerLocation(xvfb().display());
    EXPECT_TRUE(near(at, x0 + 120, y0 + 80)) << "pointer at " << (at ? at->first : -1) << "," << (at ? at->second : -1)
                                             << ", the moved window's centre is " << x0 + 120 << "," << y0 + 80;
    EXPECT_FALSE(relativeMarker("0")) << "relative mouse mode stays on after the move\n" << calls();
    screenshot("remote-relative-moved.png");
    stop();
}

TEST_F(RemoteScreenRoad, TheTextureRoadPaintsThePicture) {
    fs::create_directories(prefs());
    std::ofstream(prefs() / "Kestrova_local.toml") << "[options]\nuse-texture-render = 'Y'\n";
    ASSERT_NO_FATAL_FAILURE(start({"--connect", "123456789"}));
    screenshot("remote-texture.png");
    EXPECT_TRUE(shell_->wait_for_output("create pixelbuffer texture: ", 10s)) << shell_->output();
    EXPECT_TRUE(shell_->wait_for_output("EventToUI_Texture display:0", 10s)) << shell_->output();
    EXPECT_TRUE(pictureMoves());
    stop();
}

// The peer's user asks for all displays at once (the "switch_display_all"
// shortcut, as the monitor menu's all-displays button does): the tab shows
// both displays side by side, each with its moving picture, in place of a
// blank area while frames still arrive.
TEST_F(RemoteScreenRoad, AllDisplaysAtOnceShowEveryDisplaysPicture) {
    ASSERT_NO_FATAL_FAILURE(start({"--connect", "123456789"},
                                  R"({"peer": {"displays": [[1920, 1080], [1280, 720]], "platform": "Windows", "version": "1.4.8"},
        "events": [{"stream": "session", "peer": "123456789", "event": {"name": "shortcut_triggered", "action": "switch_display_all"},
                    "after_call": "session_start", "after_ms": 5000}]})"));
    const QRect one = pic_;
    EXPECT_NEAR(static_cast<double>(one.width()) / one.height(), 1920.0 / 1080.0, 0.1) << "display 0 alone first";
    ASSERT_TRUE(e2e::wait_for([this] { return calls().find(R"("call":"session_switch_display")") != std::string::npos; }, 15s))
        << shell_->output();
    const std::string log = calls();
    const auto at = log.find(R"("call":"session_switch_display")");
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find("[0,1]"), std::string::npos) << log.substr(at, 300);
    // The two displays side by side: 3200 wide, 1080 high (the second one shorter, at the top).
    QRect both;
    const bool wide = e2e::wait_for(
        [&] {
            const QImage s = xvfb().screen();
            both = picture(s);
            if (both.isEmpty()) return false;
            // The first display's height: the picture's rows around the middle
            // of its column (the tab bar above is tinted too).
            const int x = both.left() + both.width() / 8;
            int top = s.height() / 2, bottom = top;
            while (top > 0 && s.pixel(x, top - 1) != qRgb(0, 0, 0)) --top;
            while (bottom + 1 < s.height() && s.pixel(x, bottom + 1) != qRgb(0, 0, 0)) ++bottom;
            both.setTop(top);
            both.setBottom(bottom);
            return std::abs(static_cast<double>(both.width()) / both.height() - 3200.0 / 1080.0) < 0.15;
        },
        15s);
    screenshot("remote-all-displays.png");
    ASSERT_TRUE(wide) << both.x() << "," << both.y() << " " << both.width() << "x" << both.height() << "\n" << shell_->output();
    // The second display's part of the picture moves too: its frames are painted.
    pic_ = QRect(both.left() + both.width() * 1920 / 3200 + 4, both.top() + 4, both.width() * 1280 / 3200 - 8,
                 both.height() * 720 / 1080 - 8);
    EXPECT_TRUE(pictureMoves()) << "the second display stays blank";
    stop();
}

TEST_F(RemoteScreenRoad, WithGpuRenderingTheTextureRoadGoesThroughTheGpu) {
    fs::create_directories(prefs());
    std::ofstream(prefs() / "Kestrova_local.toml") << "[options]\nuse-texture-render = 'Y'\n";
    ASSERT_NO_FATAL_FAILURE(start({"--connect", "123456789"}, R"({"gpu_texture_render":true})"));
    screenshot("remote-gpu-texture.png");
    EXPECT_TRUE(shell_->wait_for_output("create gpu texture: ", 10s)) << shell_->output();
    EXPECT_TRUE(shell_->wait_for_output("EventToUI_Texture display:0, gpuTexture:true", 10s)) << shell_->output();
    EXPECT_EQ(shell_->output().find("Failed to register gpu texture"), std::string::npos) << shell_->output();
    EXPECT_TRUE(pictureMoves());
    stop();
}

TEST_F(RemoteScreenRoad, ASecondConnectAddsATabAndAMovedTabKeepsItsSession) {
    fs::create_directories(prefs());
    std::ofstream(prefs() / "Kestrova_local.toml") << "[options]\nenable-open-new-connections-in-tabs = 'Y'\n";
    ASSERT_NO_FATAL_FAILURE(launch({}, "{}"));
    ASSERT_TRUE(shell_->wait_for_output("[App] main window shown", 30s)) << shell_->output();
    std::this_thread::sleep_for(1s);
    ASSERT_NO_FATAL_FAILURE(connectFromHome("123456789"));
    ASSERT_TRUE(shell_->wait_for_output("[App] session window 1 shown", 30s)) << shell_->output();
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    ASSERT_NO_FATAL_FAILURE(connectFromHome("987654321"));
    ASSERT_TRUE(shell_->wait_for_output("[Remote Page] call new_remote_desktop", 20s)) << shell_->output();
    const auto remote = e2e::widestWindow(xvfb().display(), 1000);
    ASSERT_TRUE(remote);
    ASSERT_EQ(xdotool(xvfb().display(), "windowraise " + remote->id), 0);
    std::string log;
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
        log = calls();
        if (countOf(log, R"("call":"session_start")") >= 2) break;
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(countOf(log, R"("call":"session_start")"), 2) << log;
    std::this_thread::sleep_for(1500ms);  // both tabs drawn with their peer's facts
    screenshot("remote-two-tabs.png");
    // The second tab starts right of the first (the label and its icons).
    const QImage screen = xvfb().screen();
    const int barY = std::max(2, pic_.top() - 14);
    int secondTab = -1;
    for (int x = pic_.left() + screen.width() / 4; x < pic_.right() - 60 && secondTab < 0; ++x)
        if (qGray(screen.pixel(x, barY)) < 100) secondTab = x;  // the second label's text
    ASSERT_GT(secondTab, 0) << "no second tab label on the bar";
    move(secondTab + 20, barY);
    ASSERT_EQ(xdotool(xvfb().display(), "click 3"), 0);
    std::this_thread::sleep_for(800ms);
    screenshot("remote-tab-menu.png");
    const int closesBefore = countOf(calls(), R"("call":"session_close")");
    // "Move tab to new window" is the menu's second entry, under "Hide Toolbar".
    move(secondTab + 60, barY + 36);
    ASSERT_EQ(xdotool(xvfb().display(), "click 1"), 0);
    ASSERT_TRUE(shell_->wait_for_output("move_tab_to_new_window", 10s)) << shell_->output();
    ASSERT_TRUE(shell_->wait_for_output("[Remote Page] call get_cached_session_data", 15s)) << shell_->output();
    EXPECT_TRUE(shell_->wait_for_output("REMOTE PAGE dispose session ", 10s)) << shell_->output();
    std::this_thread::sleep_for(1500ms);
    screenshot("remote-moved-tab.png");
    log = calls();
    EXPECT_EQ(countOf(log, R"("call":"session_close")"), closesBefore) << "the moved session stays open";
    stop();
}

}  // namespace

namespace {

// The x of the last mouse message the core was sent.
std::optional<int> lastMouseX(const std::string& log) {
    const auto at = log.rfind(R"("call":"session_send_mouse")");
    if (at == std::string::npos) return std::nullopt;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    const std::string key = R"(\"x\":\")";
    const auto x = line.find(key);
    if (x == std::string::npos) return std::nullopt;
    return std::atoi(line.c_str() + x + key.size());
}

TEST_F(RemoteScreenRoad, APeerLargerThanTheWindowScrollsUnderItsScrollBars) {
    ASSERT_NO_FATAL_FAILURE(start({"--connect", "123456789"}, R"({"peer": {"displays": [[2560, 1600]]},
        "answers": [{"call": "session_get_view_style", "value": "original"},
                    {"call": "session_get_scroll_style", "value": "scrollbar"}]})"));
    // At "original" the picture fills the view: no margin on any side.
    const auto window = e2e::widestWindow(xvfb().display());
    ASSERT_TRUE(window);
    EXPECT_LE(pic_.left() - window->x, 2);
    EXPECT_LE(window->x + window->w - 1 - pic_.right(), 2);
    EXPECT_NE(calls().find(R"("call":"host_stop_system_key_propagate")"), std::string::npos)
        << "entering the page lets system keys through to the session";
    // The same point over the picture before and after a drag of the bar.
    const int px = pic_.left() + pic_.width() / 2, py = pic_.top() + pic_.height() / 2;
    enterPicture();
    move(px, py);
    move(px + 1, py);
    const auto before = lastMouseX(calls());
    ASSERT_TRUE(before) << calls();
    // The pointer at the bottom edge shows the horizontal bar; its thumb starts at the left.
    const int barY = pic_.bottom() - 5;
    move(pic_.left() + 40, barY);
    screenshot("remote-scroll-bars.png");
    ASSERT_EQ(xdotool(xvfb().display(), "mousedown 1"), 0);
    for (int dx = 60; dx <= 300; dx += 60) move(pic_.left() + 40 + dx, barY);
    ASSERT_EQ(xdotool(xvfb().display(), "mouseup 1"), 0);
    std::this_thread::sleep_for(300ms);
    screenshot("remote-scrolled.png");
    move(px, py);
    move(px + 1, py);
    const auto after = lastMouseX(calls());
    ASSERT_TRUE(after);
    EXPECT_GT(*after - *before, 200) << "the same window point reaches further right on the peer once scrolled";
    stop();
}

}  // namespace
