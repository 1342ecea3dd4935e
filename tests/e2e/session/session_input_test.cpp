// `Kestrova --connect 123456789` on an X display of the test's own, driven
// with xdotool: the pointer and the keys over the tab reach the simulated
// peer, whose frames show its pointer where the local one is and the typed
// text, and nothing stays pressed once the pointer leaves the tab.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;

using e2e::xdotool;

nlohmann::json readState(const std::filesystem::path& file) {
    auto j = nlohmann::json::parse(e2e::read_file(file), nullptr, false);
    return j.is_discarded() ? nlohmann::json::object() : j;
}

// Waits until the peer's state satisfies the check.
template <typename Check>
nlohmann::json waitState(const std::filesystem::path& file, Check check, std::chrono::milliseconds limit = 10s) {
    nlohmann::json state;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        state = readState(file);
        if (check(state)) return state;
        std::this_thread::sleep_for(100ms);
    }
    return state;
}

bool isMarkBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 40 && qGreen(c) < 40; }

// The painted remote image; left of the middle: the session toolbar lies over the picture's top middle.
QRect picture(const QImage& s) { return e2e::tintedPicture(s, 6); }

class SessionInput : public e2e::ShellRoad {};

TEST_F(SessionInput, PointerAndKeysReachThePeerAndNothingStaysPressed) {
    auto& xvfb = this->xvfb();
    ASSERT_TRUE(xvfb.running());
    testkit::TempDir dir("kestrova-peer");
    const auto stateFile = dir.path() / "peer_state.json";
    e2e::ScopedDisplayEnv onX(xvfb.display());
    testkit::ScopedEnv peerState("KESTROVA_STANDIN_PEER_STATE", stateFile.string());
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--connect", "123456789"}, {});
    ASSERT_TRUE(shell.wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell.output();

    QRect pic, previous;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        pic = picture(xvfb.screen());
        if (pic.width() > 400 && pic == previous) break;
        previous = pic;
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_GT(pic.width(), 400) << shell.output();
    const double scale = pic.width() / 1920.0;

    // Move over the picture: the peer's pointer follows to the same place.
    const int sx = pic.left() + pic.width() / 3, sy = pic.top() + pic.height() / 3;
    ASSERT_EQ(xdotool(xvfb.display(), "mousemove " + std::to_string(sx - 20) + " " + std::to_string(sy - 20)), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(xdotool(xvfb.display(), "mousemove " + std::to_string(sx) + " " + std::to_string(sy)), 0);
    const double ex = (sx - pic.left()) / scale, ey = (sy - pic.top()) / scale;
    auto state = waitState(stateFile, [&](const nlohmann::json& s) {
        return s.contains("x") && std::abs(s["x"].get<int>() - ex) < 4 && std::abs(s["y"].get<int>() - ey) < 4;
    });
    ASSERT_TRUE(state.contains("x")) << shell.output();
    EXPECT_NEAR(state["x"].get<int>(), ex, 4);
    EXPECT_NEAR(state["y"].get<int>(), ey, 4);

    // A click and typed text.
    ASSERT_EQ(xdotool(xvfb.display(), "click 1"), 0);
    ASSERT_EQ(xdotool(xvfb.display(), "type --delay 60 hello"), 0);
    state = waitState(stateFile, [](const nlohmann::json& s) { return s.value("typed", "") == "hello"; });
    EXPECT_EQ(state.value("typed", ""), "hello") << shell.output();
    EXPECT_TRUE(state["buttons"].empty()) << state.dump();

    // The peer's frame shows its pointer mark where the local pointer is, and the text.
    std::this_thread::sleep_for(500ms);
    QImage screen = xvfb.screen();
    std::filesystem::create_directories(KESTROVA_SCREENSHOT_DIR);
    xvfb.saveScreen(std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / "session_input.png");
    int blue = 0;
    for (int y = sy - 14; y <= sy + 14; ++y) {
        for (int x = sx - 14; x <= sx + 14; ++x) blue += isMarkBlue(screen.pixel(x, y)) ? 1 : 0;
    }
    EXPECT_GT(blue, 10) << "the peer's pointer mark is not at the local pointer";
    int white = 0;
    const int textTop = pic.top() + static_cast<int>((1080 - 16 - 21 - 8) * scale), textLeft = pic.left() + static_cast<int>(16 * scale);
    for (int y = textTop; y < textTop + static_cast<int>(21 * scale) + 2; ++y) {
        for (int x = textLeft; x < textLeft + static_cast<int>(5 * 18 * scale); ++x) {
            const QRgb c = screen.pixel(x, y);
            white += qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200 ? 1 : 0;
        }
    }
    EXPECT_GT(white, 20) << "the typed text is not drawn";

    // A modifier held while the pointer leaves: the peer holds nothing afterwards.
    ASSERT_EQ(xdotool(xvfb.display(), "keydown shift"), 0);
    state = waitState(stateFile, [](const nlohmann::json& s) { return !s["keys"].empty(); }, 5s);
    EXPECT_FALSE(state["keys"].empty()) << "the Shift press did not reach the peer";
    ASSERT_EQ(xdotool(xvfb.display(), "mousemove 2 2"), 0);
    state = waitState(stateFile, [](const nlohmann::json& s) { return s["keys"].empty() && s["buttons"].empty(); }, 5s);
    EXPECT_TRUE(state["keys"].empty()) << state.dump();
    EXPECT_TRUE(state["buttons"].empty()) << state.dump();
    EXPECT_TRUE(state["named_keys"].empty()) << state.dump();
    xdotool(xvfb.display(), "keyup shift");

    shell.signal(SIGTERM);
    auto status = shell.wait_exit(10s);
    ASSERT_TRUE(status.has_value()) << shell.output();
    EXPECT_EQ(*status, 0) << shell.output();
}

}  // namespace
