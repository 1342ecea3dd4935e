// `Kestrova --connect 123456789` with stored shortcut bindings, on an X
// display of the test's own: combinations pressed with xdotool run their
// actions (full screen, next display, chat), a combination the simulated
// peer's user presses arrives as "shortcut_triggered", and with pass-through
// on nothing fires and the keys reach the peer.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json = nlohmann::json;

using e2e::xdotool;

std::vector<json> callsNamed(const fs::path& log, const std::string& name) {
    std::vector<json> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        auto j = json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.value("call", "") == name) out.push_back(j);
    }
    return out;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) { return e2e::wait_for(done, limit); }

// The middle of the painted remote image, once it stands still.
std::optional<QPoint> pictureMiddle(e2e::XvfbFixture& xvfb) {
    int previous = -1;
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
        QImage s = xvfb.screen();
        int left = -1, right = -1;
        for (int x = 0; x < s.width(); ++x) {
            if (e2e::isTinted(s.pixel(x, s.height() / 2))) {
                if (left < 0) left = x;
                right = x;
            }
        }
        if (left >= 0 && right - left > 400 && right - left == previous) return QPoint((left + right) / 2, s.height() / 2);
        previous = left >= 0 ? right - left : -1;
        std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
}

// Bindings as the settings store them; the peer's user presses Cmd+Option+V.
std::string config(bool passThrough) {
    json bindings = json::array({
        {{"action", "toggle_fullscreen"}, {"key", "f"}, {"mods", {"primary", "shift"}}},
        {{"action", "switch_display_next"}, {"key", "arrow_right"}, {"mods", {"primary", "alt"}}},
        {{"action", "toggle_chat"}, {"key", "c"}, {"mods", {"primary", "alt"}}},
        {{"action", "toggle_recording"}, {"key", "v"}, {"mods", {"primary", "alt"}}},
    });
    return json{{"enabled", true}, {"pass_through", passThrough}, {"bindings", bindings}}.dump();
}

class ShortcutsRoad : public e2e::ShellRoad {
protected:
    void SetUp() override {
        writeScenario(R"({"events":[{"stream":"session","combination":{"key":"v","mods":["alt","primary"]},)"
                      R"("after_call":"session_start","after_ms":1500}]})");
    }
    void store(bool passThrough) { storeOptions("Kestrova_local.toml", "keyboard-shortcuts = '" + config(passThrough) + "'\n"); }
    std::unique_ptr<e2e::Child> start(e2e::XvfbFixture& x) { return launchShellOn(x.display(), {"--connect", "123456789"}); }
    // Puts the pointer on the picture and clicks, so the keys go to the session.
    void focusPicture(e2e::XvfbFixture& x, const e2e::Child& child) {
        auto middle = pictureMiddle(x);
        ASSERT_TRUE(middle) << child.output();
        ASSERT_EQ(xdotool(x.display(), "mousemove " + std::to_string(middle->x()) + " " + std::to_string(middle->y()) + " click 1"), 0);
        std::this_thread::sleep_for(300ms);
    }
    bool switchedTo(int display) {
        for (const auto& c : callsNamed(callLog(), "session_switch_display")) {
            if (c["args"].value("value", json::array()) == json::array({display})) return true;
        }
        return false;
    }
    // Stores the bindings, then opens the session window and focuses its picture.
    void open(bool passThrough) {
        store(passThrough);
        ASSERT_TRUE(xvfb().running());
        shell = start(xvfb());
        ASSERT_TRUE(shell->wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell->output();
        focusPicture(xvfb(), *shell);
    }
    void TearDown() override {
        if (shell) stop(*shell);
    }
    std::unique_ptr<e2e::Child> shell;

    void stop(e2e::Child& child) {
        child.signal(SIGTERM);
        auto status = child.wait_exit(15s);
        ASSERT_TRUE(status.has_value()) << child.output();
    }
};

TEST_F(ShortcutsRoad, BoundCombinationsRunTheirActionsBothWays) {
    ASSERT_NO_FATAL_FAILURE(open(false));

    // Cmd+Option+Right: the next display of the peer.
    ASSERT_EQ(xdotool(xvfb().display(), "key super+alt+Right"), 0);
    EXPECT_TRUE(waitFor([&] { return switchedTo(1); }, 10s)) << shell->output();

    // Cmd+Shift+F: full screen, and back.
    ASSERT_EQ(xdotool(xvfb().display(), "key super+shift+f"), 0);
    EXPECT_TRUE(shell->wait_for_output("fullscreen: true", 10s)) << shell->output();
    std::this_thread::sleep_for(800ms);
    xvfb().saveScreen(fs::path(KESTROVA_SCREENSHOT_DIR) / "shortcuts-fullscreen.png");
    ASSERT_EQ(xdotool(xvfb().display(), "key super+shift+f"), 0);
    EXPECT_TRUE(shell->wait_for_output("fullscreen: false", 10s)) << shell->output();

    // Cmd+Option+C: the chat window opens with its input focused; a text sent from it reaches the core.
    focusPicture(xvfb(), *shell);
    ASSERT_EQ(xdotool(xvfb().display(), "key super+alt+c"), 0);
    std::this_thread::sleep_for(1200ms);
    xvfb().saveScreen(fs::path(KESTROVA_SCREENSHOT_DIR) / "shortcuts-chat.png");
    ASSERT_EQ(xdotool(xvfb().display(), "type --delay 60 hello"), 0);
    ASSERT_EQ(xdotool(xvfb().display(), "key Return"), 0);
    EXPECT_TRUE(waitFor([&] { return !callsNamed(callLog(), "session_send_chat").empty(); }, 10s)) << shell->output();

    // The peer's user presses Cmd+Option+V: "shortcut_triggered" starts the recording.
    EXPECT_TRUE(shell->wait_for_output("[stand-in core] combination v pressed: shortcut_triggered toggle_recording", 10s));
    EXPECT_TRUE(waitFor([&] { return !callsNamed(callLog(), "session_record_screen").empty(); }, 15s)) << shell->output();
}

TEST_F(ShortcutsRoad, WithPassThroughNothingFiresAndTheKeysReachThePeer) {
    ASSERT_NO_FATAL_FAILURE(open(true));
    const auto keysBefore = callsNamed(callLog(), "session_handle_ui_key_event").size() + callsNamed(callLog(), "session_input_key").size() +
                            callsNamed(callLog(), "session_handle_ui_raw_key_event").size();
    ASSERT_EQ(xdotool(xvfb().display(), "key super+alt+Right"), 0);
    ASSERT_EQ(xdotool(xvfb().display(), "key super+shift+f"), 0);
    // The keys went to the peer instead.
    EXPECT_TRUE(waitFor(
        [&] {
            return callsNamed(callLog(), "session_handle_ui_key_event").size() + callsNamed(callLog(), "session_input_key").size() +
                       callsNamed(callLog(), "session_handle_ui_raw_key_event").size() >=
                   keysBefore + 4;
        },
        10s))
        << shell->output();
    // The peer's user pressed Cmd+Option+V too: nothing fired.
    EXPECT_TRUE(shell->wait_for_output("[stand-in core] combination v pressed: nothing fires", 10s)) << shell->output();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(switchedTo(1));
    EXPECT_EQ(shell->output().find("fullscreen: true"), std::string::npos);
    EXPECT_TRUE(callsNamed(callLog(), "session_record_screen").empty());
}

}  // namespace
