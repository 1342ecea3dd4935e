// `Kestrova --cm` with a scenario of one waiting connection, on an X display
// of the test's own and driven by xdotool: the window appears at 300 x 490,
// Accept reaches the core, the header counts, a permission toggle and a chat
// text reach the call log, the side page opens at 700 x 490 and shows the
// answer, and Disconnect then Close end the program with status 0.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "fixtures/http_fixture.h"
#include "e2e/shell_road.h"
#include "tls/test_certificates.h"
#include "e2e/x_close.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string run(const std::string& display, const std::string& args) { return e2e::xdotoolOutput(display, args); }

std::string readFile(const fs::path& p) { return e2e::read_file(p); }

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) { return e2e::wait_for(done, limit); }

using e2e::countColour;
using e2e::WindowBox;

// The connection manager's window: the visible window that is not the root.
std::optional<WindowBox> cmWindow(const std::string& display) {
    for (auto& box : e2e::shownWindows(display))
        if (box.w > 0 && box.w < 1000) return box;
    return std::nullopt;
}

// The core has been told of `n` clients: their tabs are built, the last one selected.
std::string clientsListed(int n) { return R"("call":"cm_check_clients_length","kind":"async","args":{"length":)" + std::to_string(n) + "}"; }

// One application object for the process, for QImage's PNG writer.
class CmRoad : public testkit::SandboxTest {};

// An X display of the test's own, with the stand-in core's scenario and call
// log set for the programs started while it lives.
struct Stage {
    e2e::Display screen;
    e2e::XvfbFixture& xvfb = screen.xvfb();
    std::string display = xvfb.display();
    fs::path scenario;
    fs::path calls;
    fs::path shots{KESTROVA_SCREENSHOT_DIR};
    std::unique_ptr<testkit::ScopedEnv> platform, disp, sc, log;
    Stage(const fs::path& root, const std::string& scenarioText) : scenario(root / "scenario.json"), calls(root / "calls.log") {
        e2e::ensureImageApp();
        std::ofstream(scenario) << scenarioText;
        platform = std::make_unique<testkit::ScopedEnv>("QT_QPA_PLATFORM", "xcb");
        disp = std::make_unique<testkit::ScopedEnv>("DISPLAY", display);
        sc = std::make_unique<testkit::ScopedEnv>("KESTROVA_STANDIN_SCENARIO", scenario.string());
        log = std::make_unique<testkit::ScopedEnv>("KESTROVA_STANDIN_CALL_LOG", calls.string());
        fs::create_directories(shots);
    }
    // `Kestrova --cm` on the display, up to its window shown (or hidden).
    void startCm(std::unique_ptr<e2e::Child>& shell, const std::string& state = "shown") {
        ASSERT_TRUE(xvfb.running()) << "Xvfb did not start";
        shell = std::make_unique<e2e::Child>(KESTROVA_BIN_DIR "/Kestrova", std::vector<std::string>{"--cm"},
                                             std::vector<std::string>{});
        ASSERT_TRUE(shell->wait_for_output("[App] connection manager window " + state, 30s)) << shell->output();
    }
    // What the test reads, by name.
    auto names() { return std::tie(xvfb, display, calls, shots); }
};

TEST_F(CmRoad, AcceptToggleChatDisconnectAndClose) {
    // The core refuses the first permission switch.
    Stage stage(root(), R"({"cm": {"chat_answer": "Fine, thanks", "clients": [
        {"after_ms": 300, "id": 7, "name": "Ada Lovelace", "peer_id": "123456789", "kind": "remote"}]},
        "answers": [{"call": "cm_switch_permission", "error": {"code": "PERM", "message": "refused"}, "times": 1}]})");
    std::unique_ptr<e2e::Child> launched;
    ASSERT_NO_FATAL_FAILURE(stage.startCm(launched));
    e2e::Child& shell = *launched;
    auto [xvfb, display, calls, shots] = stage.names();
    ASSERT_TRUE(e2e::wait_for_in_file(calls, clientsListed(1), 15s)) << readFile(calls);
    std::optional<WindowBox> win = e2e::waitForTopRightWindow(xvfb, 300);
    ASSERT_TRUE(win) << shell.collect_output();
    EXPECT_EQ(win->h, 490);
    auto click = [&](int x, int y) {
        run(display, "mousemove " + std::to_string(win->x + x) + " " + std::to_string(win->y + y) + " click 1");
    };
    auto logged = [&](const std::string& needle) { return e2e::wait_for_in_file(calls, needle, 5s); };
    const QRgb blue = qRgb(0, 113, 255);
    const QRect bottomButton(win->x + 20, win->y + 450, 100, 14);
    ASSERT_TRUE(waitFor([&] { return countColour(xvfb.screen(), bottomButton, blue) > 600; })) << "no Accept button";
    xvfb.saveScreen(shots / "cm_1_waiting.png");
    const QRect header(win->x + 100, win->y + 90, 190, 25);

    click(80, 457);  // Accept
    ASSERT_TRUE(logged(R"("call":"cm_login_res","kind":"async","args":{"connId":7,"res":true})")) << readFile(calls);
    // Accepted, the header counts the connection's time.
    const QRect disconnect(win->x + 20, win->y + 450, 260, 14);
    const QRgb red = qRgb(0xE5, 0x39, 0x35);
    ASSERT_TRUE(waitFor([&] { return countColour(xvfb.screen(), disconnect, red) > 1000; })) << "no Disconnect button";
    const QImage counting = xvfb.screen().copy(header);
    EXPECT_TRUE(waitFor([&] { return xvfb.screen().copy(header) != counting; }, 5s)) << "the connection time does not count";
    xvfb.saveScreen(shots / "cm_2_accepted.png");

    const std::string switchOff = R"("call":"cm_switch_permission","kind":"async","args":{"connId":7,"name":"clipboard","enabled":false})";
    auto switches = [&] { return e2e::count_in_file(calls, switchOff); };
    // A strip inside the toggle's left edge, clear of its white picture.
    const QRect clipToggle(win->x + 95, win->y + 183, 6, 15);
    auto toggleColour = [&](QRgb c) { return countColour(xvfb.screen(), clipToggle, c) > 60; };
    click(115, 190);  // "Enable clipboard": refused, so it stays on
    ASSERT_TRUE(waitFor([&] { return switches() == 1; }, 5s)) << readFile(calls);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(toggleColour(qRgb(0, 113, 255))) << "a refused switch shows the new state";
    xvfb.saveScreen(shots / "cm_2b_refused.png");
    click(115, 190);  // taken this time
    ASSERT_TRUE(waitFor([&] { return switches() == 2; }, 5s)) << readFile(calls);
    EXPECT_TRUE(waitFor([&] { return toggleColour(qRgb(97, 97, 97)); }, 3s)) << "the taken switch does not show";

    click(259, 64);  // the chat button opens the side page
    ASSERT_TRUE(win = e2e::waitForTopRightWindow(xvfb, 700)) << "the side page did not open";
    EXPECT_EQ(win->h, 490);
    click(150, 460);  // the chat input
    run(display, "key ctrl+a BackSpace");
    run(display, "type --delay 20 'hello there'");
    run(display, "key Return");
    EXPECT_TRUE(logged(R"("call":"cm_send_chat","kind":"async","args":{"connId":7,"msg":"hello there"})")) << readFile(calls);
    const QRect side(win->x, win->y + 30, 400, 400);
    EXPECT_TRUE(waitFor([&] {
        const QImage withChat = xvfb.screen();
        return countColour(withChat, side, qRgb(0x00, 0x71, 0xFF)) > 200 && countColour(withChat, side, qRgb(0x60, 0x7D, 0x8B)) > 200;
    })) << "no bubbles of our text and the answer";
    xvfb.saveScreen(shots / "cm_3_chat.png");

    click(400 + 150, 457);  // Disconnect
    ASSERT_TRUE(logged(R"("call":"cm_close_connection","kind":"async","args":{"connId":7})")) << readFile(calls);
    // The red Disconnect gives way to the blue Close.
    const QRect sideButton(win->x + 420, win->y + 450, 260, 14);
    ASSERT_TRUE(waitFor([&] { return countColour(xvfb.screen(), sideButton, blue) > 1000; })) << "no Close button";
    xvfb.saveScreen(shots / "cm_4_disconnected.png");
    click(400 + 150, 457);  // Close
    ASSERT_TRUE(logged(R"("call":"cm_remove_disconnected_connection")")) << readFile(calls);
    auto status = shell.wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << shell.collect_output();
    EXPECT_EQ(*status, 0) << shell.output();
}

// A click on a card's control leaves it without the keyboard focus: a Space
// typed after a permission switch (the card is built anew then) neither
// switches it back nor presses Disconnect. In both themes, for the pictures.
TEST_F(CmRoad, ASpaceAfterAClickPressesNothingOnTheCard) {
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        fs::create_directories(e2e::prefsOf(home()));
        std::ofstream(e2e::prefsOf(home()) / "Kestrova_local.toml") << "[options]\ntheme = '" << theme << "'\n";
        Stage stage(root(), R"({"cm": {"clients": [
            {"after_ms": 300, "id": 7, "name": "Ada Lovelace", "peer_id": "123456789", "kind": "remote", "authorized": true}]}})");
        fs::remove(stage.calls);  // the run before wrote there too
        std::unique_ptr<e2e::Child> launched;
        ASSERT_NO_FATAL_FAILURE(stage.startCm(launched));
        e2e::Child& shell = *launched;
        auto [xvfb, display, calls, shots] = stage.names();
        ASSERT_TRUE(e2e::wait_for_in_file(calls, clientsListed(1), 15s)) << readFile(calls);
        std::optional<WindowBox> win = e2e::waitForTopRightWindow(xvfb, 300);
        ASSERT_TRUE(win) << shell.collect_output();
        const QRect disconnect(win->x + 20, win->y + 450, 260, 14);
        ASSERT_TRUE(waitFor([&] { return countColour(xvfb.screen(), disconnect, qRgb(0xE5, 0x39, 0x35)) > 1000; }))
            << "no Disconnect button";
        xvfb.saveScreen(shots / (std::string("cm_30_card_") + theme + ".png"));
        const std::string switchOff = R"("call":"cm_switch_permission","kind":"async","args":{"connId":7,"name":"clipboard","enabled":false})";
        run(display, "mousemove " + std::to_string(win->x + 115) + " " + std::to_string(win->y + 190) + " click 1");
        ASSERT_TRUE(e2e::wait_for_in_file(calls, switchOff, 5s)) << readFile(calls);
        std::this_thread::sleep_for(500ms);  // the card is built again
        const std::size_t switches = e2e::count_in_file(calls, R"("call":"cm_switch_permission")");
        run(display, "key space");
        std::this_thread::sleep_for(300ms);
        run(display, "key space");
        EXPECT_FALSE(e2e::wait_for_in_file(calls, R"("call":"cm_close_connection")", 1500ms))
            << "Space pressed Disconnect: " << readFile(calls);
        EXPECT_EQ(e2e::count_in_file(calls, R"("call":"cm_switch_permission")"), switches) << "Space switched again";
        xvfb.saveScreen(shots / (std::string("cm_31_after_space_") + theme + ".png"));
        shell.signal(SIGTERM);
        (void)shell.wait_exit(10s);
    }
}

// With "hide_cm" the window starts hidden and stays so as connections come;
// a chat text of one that is not selected shows it at the top right with
// the chat open beside that connection's card, its tab selected.
TEST_F(CmRoad, AChatTextShowsAHiddenWindowOnItsConnectionsTab) {
    Stage stage(root(), R"({"answers": [{"call": "cm_get_config", "value": "true"}],
        "cm": {"clients": [
        {"after_ms": 300, "id": 7, "name": "Ada", "peer_id": "987654321", "kind": "remote", "authorized": true},
        {"after_ms": 600, "id": 8, "name": "Grace", "peer_id": "123456789", "kind": "remote", "authorized": true}]},
        "events": [{"stream": "global", "role": "cm", "after_call": "start_global_event_stream", "after_ms": 4000,
                    "event": {"name": "chat_server_mode", "id": "7", "text": "Are you there?"}}]})");
    std::unique_ptr<e2e::Child> launched;
    ASSERT_NO_FATAL_FAILURE(stage.startCm(launched, "hidden"));
    e2e::Child& shell = *launched;
    auto [xvfb, display, calls, shots] = stage.names();
    ASSERT_TRUE(e2e::wait_for_in_file(calls, clientsListed(2), 15s)) << readFile(calls);
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(cmWindow(display)) << "the hidden window showed for its connections";
    xvfb.saveScreen(shots / "cm_40_hidden.png");
    std::optional<WindowBox> win = e2e::waitForTopRightWindow(xvfb, 700, 15s);
    ASSERT_TRUE(win) << "the text did not show the window: " << shell.collect_output();
    EXPECT_EQ(win->h, 490);
    auto title = [&] { return e2e::commandOutput("env DISPLAY=" + display + " xdotool getwindowname " + win->id + " 2>/dev/null"); };
    EXPECT_TRUE(waitFor([&] { return title().rfind("987654321", 0) == 0; }, 5s)) << "not Ada's tab: " << title();
    const QRect side(win->x, win->y + 30, 400, 400);
    EXPECT_TRUE(waitFor([&] { return countColour(xvfb.screen(), side, qRgb(0x60, 0x7D, 0x8B)) > 200; }))
        << "no bubble of the text";
    xvfb.saveScreen(shots / "cm_41_shown_for_a_text.png");
    shell.signal(SIGTERM);
    (void)shell.wait_exit(10s);
}

// Cancel of a connection still waiting for approval: the core drops it, and
// the page shows it gone at once, without a further click: with another
// connection listed its card shows, with none the window closes and the
// program ends.
TEST_F(CmRoad, CancelOfAWaitingConnectionShowsItGoneAtOnce) {
    for (const bool two : {true, false}) {
        SCOPED_TRACE(two ? "another connection listed" : "the only connection");
        std::string clients;
        if (two) clients = R"({"after_ms": 300, "id": 7, "name": "Ada", "peer_id": "123456789", "kind": "remote", "authorized": true}, )";
        clients += R"({"after_ms": 600, "id": 8, "name": "Grace", "peer_id": "987654321", "kind": "remote", "authorized": false})";
        Stage stage(root(), R"({"cm": {"clients": [)" + clients + "]}}");
        fs::remove(stage.calls);  // the run before wrote there too
        std::unique_ptr<e2e::Child> launched;
        ASSERT_NO_FATAL_FAILURE(stage.startCm(launched));
        e2e::Child& shell = *launched;
        auto [xvfb, display, calls, shots] = stage.names();
        ASSERT_TRUE(e2e::wait_for_in_file(calls, clientsListed(two ? 2 : 1), 15s)) << readFile(calls);
        std::optional<WindowBox> win = e2e::waitForTopRightWindow(xvfb, 300);
        ASSERT_TRUE(win) << shell.collect_output();
        const QRgb blue = qRgb(0, 113, 255), red = qRgb(0xE5, 0x39, 0x35);
        const QRect accept(win->x + 20, win->y + 450, 100, 14);
        const QRect bottom(win->x + 20, win->y + 450, 260, 14);
        // The waiting connection's card is the selected one.
        ASSERT_TRUE(waitFor([&] { return countColour(xvfb.screen(), accept, blue) > 600; })) << "no Accept button";
        xvfb.saveScreen(shots / (two ? "cm_20_waiting_of_two.png" : "cm_20_waiting.png"));
        const std::size_t ticks = e2e::count_in_file(calls, clientsListed(two ? 2 : 1));
        run(display, "mousemove " + std::to_string(win->x + 220) + " " + std::to_string(win->y + 457) + " click 1");  // Cancel
        ASSERT_TRUE(e2e::wait_for_in_file(calls, R"("call":"cm_close_connection","kind":"async","args":{"connId":8})", 5s))
            << readFile(calls);
        if (!two) {
            const auto status = shell.wait_exit(10s);
            ASSERT_TRUE(status.has_value()) << "the window stays: " << shell.collect_output();
            EXPECT_EQ(*status, 0) << shell.output();
            continue;
        }
        // The other connection's card, with its Disconnect and no Accept, and
        // the window's count of connections is one.
        EXPECT_TRUE(waitFor([&] {
            const QImage now = xvfb.screen();
            return countColour(now, bottom, red) > 1000 && countColour(now, accept, blue) < 50;
        }, 3s)) << "the cancelled connection's card stays";
        EXPECT_TRUE(e2e::wait_for_in_file(calls, clientsListed(1), 3s)) << readFile(calls);
        EXPECT_GE(ticks, 1u);
        xvfb.saveScreen(shots / "cm_21_cancelled_one_of_two.png");
        EXPECT_EQ(e2e::count_in_file(calls, R"("call":"cm_remove_disconnected_connection")"), 0u);
        EXPECT_TRUE(cmWindow(display)) << "the window went with one connection left";
        ASSERT_TRUE(e2e::requestClose(display, "Kestrova"));
        const auto status = shell.wait_exit(15s);
        ASSERT_TRUE(status.has_value()) << shell.collect_output();
    }
}

// The window manager's close button: with one connection the window closes
// at once, with two the close confirmation asks first (Cancel keeps both);
// either way every connection is closed in the core and the program ends.
TEST_F(CmRoad, TheWindowManagersCloseAsksAndEndsEveryConnection) {
    for (const bool two : {false, true}) {
        SCOPED_TRACE(two ? "two connections" : "one connection");
        std::string clients = R"({"after_ms": 300, "id": 7, "name": "Ada", "peer_id": "123456789", "kind": "remote", "authorized": true})";
        if (two) clients += R"(, {"after_ms": 500, "id": 8, "name": "Grace", "peer_id": "987654321", "kind": "remote", "authorized": true})";
        Stage stage(root(), R"({"cm": {"clients": [)" + clients + "]}}");
        ASSERT_TRUE(stage.xvfb.running()) << "Xvfb did not start";
        fs::remove(stage.calls);  // the run before wrote there too
        const std::string& display = stage.display;
        auto logged = [&](const std::string& needle, std::chrono::milliseconds limit = 5s) {
            return waitFor([&] { return readFile(stage.calls).find(needle) != std::string::npos; }, limit);
        };
        const std::string closed7 = R"("call":"cm_close_connection","kind":"async","args":{"connId":7})";
        const std::string closed8 = R"("call":"cm_close_connection","kind":"async","args":{"connId":8})";

        e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--cm"}, {});
        ASSERT_TRUE(shell.wait_for_output("[App] connection manager window shown", 30s)) << shell.output();
        std::optional<WindowBox> win;
        ASSERT_TRUE(waitFor([&] { return (win = cmWindow(display)).has_value(); })) << shell.collect_output();
        std::this_thread::sleep_for(2000ms);  // the tabs are laid out
        win = cmWindow(display);
        ASSERT_TRUE(win);
        if (two) {
            const QImage before = stage.xvfb.screen();
            ASSERT_TRUE(e2e::requestClose(display, "Kestrova"));
            ASSERT_TRUE(waitFor([&] { return stage.xvfb.screen() != before; }, 5s)) << "nothing asks";
            std::this_thread::sleep_for(500ms);
            stage.xvfb.saveScreen(stage.shots / "cm_11_close_asks.png");
            run(display, "key Escape");  // Cancel
            std::this_thread::sleep_for(1000ms);
            ASSERT_TRUE(cmWindow(display)) << "Cancel closed the window";
            EXPECT_FALSE(logged(closed7, 500ms)) << readFile(stage.calls);
            ASSERT_TRUE(e2e::requestClose(display, "Kestrova"));
            std::this_thread::sleep_for(1000ms);
            run(display, "key Return");  // OK
        } else {
            ASSERT_TRUE(e2e::requestClose(display, "Kestrova"));
        }
        EXPECT_TRUE(logged(closed7)) << readFile(stage.calls);
        if (two) {
            EXPECT_TRUE(logged(closed8)) << readFile(stage.calls);
        }
        const auto status = shell.wait_exit(15s);
        ASSERT_TRUE(status.has_value()) << "the program stays: " << shell.collect_output();
        EXPECT_EQ(*status, 0) << shell.output();
    }
}

// The window is titled after the selected connection's peer: its stored
// alias (or its ID) before the application's name, as the session windows
// name a peer; the other connection's tab, once selected, gives its own.
TEST_F(CmRoad, TheTitleNamesTheSelectedPeerByItsAlias) {
    // The alias holds the host name, so the label stays the alias alone.
    Stage stage(root(), R"({"peer_lists": {"recent": [{"id": "123456789", "alias": "Office"}]},
        "recent_peers": [{"id": "123456789", "hostname": "office"}],
        "cm": {"clients": [
        {"after_ms": 300, "id": 7, "name": "Ada", "peer_id": "987654321", "kind": "remote", "authorized": true},
        {"after_ms": 600, "id": 8, "name": "Grace", "peer_id": "123456789", "kind": "remote", "authorized": true}]}})");
    std::unique_ptr<e2e::Child> launched;
    ASSERT_NO_FATAL_FAILURE(stage.startCm(launched));
    e2e::Child& shell = *launched;
    auto [xvfb, display, calls, shots] = stage.names();
    ASSERT_TRUE(e2e::wait_for_in_file(calls, clientsListed(2), 15s)) << readFile(calls);
    std::optional<WindowBox> win;
    ASSERT_TRUE(win = e2e::waitForTopRightWindow(xvfb, 300));
    auto title = [&] { return e2e::commandOutput("env DISPLAY=" + display + " xdotool getwindowname " + win->id + " 2>/dev/null"); };
    // Grace's tab, the last one, is selected.
    EXPECT_TRUE(waitFor([&] { return title() == "Office - Kestrova\n"; }, 5s)) << title();
    xvfb.saveScreen(shots / "cm_title_alias.png");
    run(display, "mousemove " + std::to_string(win->x + 95) + " " + std::to_string(win->y + 14) + " click 1");  // Ada's tab
    EXPECT_TRUE(waitFor([&] { return title().rfind("987654321", 0) == 0; }, 5s)) << title();
    EXPECT_NE(title().find(" - Kestrova"), std::string::npos) << title();
    ASSERT_TRUE(e2e::requestClose(display, "Kestrova"));
    std::this_thread::sleep_for(1000ms);
    run(display, "key Return");  // OK: both connections close
    const auto status = shell.wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the program stays: " << shell.collect_output();
    EXPECT_EQ(*status, 0) << shell.output();
}

// Two accepted connections: a chat text of the one not shown while the local
// user types to the other puts the unread badge on its tab, and hovering that
// tab for a second shows its connection id; selecting it clears the badge.
TEST_F(CmRoad, UnreadBadgeAndIdTooltipOnTheTabs) {
    Stage stage(root(), R"({"cm": {"clients": [
        {"after_ms": 300, "id": 7, "name": "Ada", "peer_id": "123456789", "kind": "remote", "authorized": true},
        {"after_ms": 600, "id": 8, "name": "Grace", "peer_id": "987654321", "kind": "remote", "authorized": true}]},
        "events": [{"stream": "global", "role": "cm", "after_call": "cm_send_chat", "after_ms": 800,
                    "event": {"name": "chat_server_mode", "id": "7", "text": "Are you there?"}}]})");
    std::unique_ptr<e2e::Child> launched;
    ASSERT_NO_FATAL_FAILURE(stage.startCm(launched));
    e2e::Child& shell = *launched;
    auto [xvfb, display, calls, shots] = stage.names();
    std::optional<WindowBox> win;
    ASSERT_TRUE(waitFor([&] { return (win = cmWindow(display)).has_value(); })) << shell.collect_output();
    xvfb.saveScreen(shots / "cm_5_first.png");
    // Both tabs are built and Grace's, the last, is selected.
    ASSERT_TRUE(e2e::wait_for_in_file(calls, clientsListed(2), 15s)) << readFile(calls);
    ASSERT_TRUE(win = e2e::waitForTopRightWindow(xvfb, 300));
    auto click = [&](int x, int y) {
        run(display, "mousemove " + std::to_string(win->x + x) + " " + std::to_string(win->y + y) + " click 1");
    };
    const QRect tabBar(win->x, win->y, win->w, 28);
    const QRgb red = qRgb(255, 0, 0);
    EXPECT_LT(countColour(xvfb.screen(), tabBar, red), 20) << "a badge before any text";

    click(259, 64);  // Grace's chat
    ASSERT_TRUE(win = e2e::waitForTopRightWindow(xvfb, 700)) << "the side page did not open";
    click(150, 460);
    run(display, "key ctrl+a BackSpace");
    run(display, "type --delay 20 'one moment'");
    run(display, "key Return");
    ASSERT_TRUE(e2e::wait_for_in_file(calls, R"("call":"cm_send_chat","kind":"async","args":{"connId":8)", 5s)) << readFile(calls);
    const QRect wideBar(win->x, win->y, win->w, 28);
    ASSERT_TRUE(waitFor([&] { return countColour(xvfb.screen(), wideBar, red) > 60; }, 5s))
        << "no unread badge on Ada's tab";
    xvfb.saveScreen(shots / "cm_6_badge.png");

    // Hovering Ada's tab shows its id after a while, below the pointer (clear of its arrow).
    const QRect below(win->x + 60, win->y + 36, 200, 34);
    const QImage before = xvfb.screen().copy(below);
    run(display, "mousemove " + std::to_string(win->x + 95) + " " + std::to_string(win->y + 14));
    EXPECT_TRUE(waitFor([&] { return xvfb.screen().copy(below) != before; }, 5s)) << "no tooltip";
    xvfb.saveScreen(shots / "cm_7_tooltip.png");

    run(display, "click 1");  // selecting Ada's tab reads her text
    EXPECT_TRUE(waitFor([&] { return countColour(xvfb.screen(), wideBar, red) < 20; }, 5s)) << "the badge stayed";
    xvfb.saveScreen(shots / "cm_8_read.png");
    shell.signal(SIGTERM);
    (void)shell.wait_exit(10s);
}

// A peer's avatar address is fetched over https only once the local user
// accepted it, trusted through the system's roots (the sandbox's bundle holds
// the test authority), and shows on its card; in a voice call the device menu
// lists the input devices.
TEST_F(CmRoad, AvatarFetchedOnceAcceptedAndTheDeviceMenu) {
    testkit::tls::TestAuthority authority;
    testkit::tls::CertificateRequest request;
    request.common_name = "127.0.0.1";
    request.ip_addresses = {"127.0.0.1"};
    const auto credential = authority.issue(request);
    using kestrova::testkit::HttpFixture;
    HttpFixture server(HttpFixture::TlsIdentity{credential.certificate_pem, credential.private_key_pem});
    QImage picture(70, 70, QImage::Format_RGB32);
    picture.fill(qRgb(0xFF, 0x00, 0xFF));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    HttpFixture::Response answer;
    answer.body = png.toStdString();
    answer.contentType = "image/png";
    server.script("/avatar.png", {answer});
    testkit::tls::write_system_roots(root(), authority.certificate_pem());
    const std::string avatar = server.url("/avatar.png");
    // Once accepted, the peer starts a voice call: its record, as the event carries it (JSON text).
    std::string inCall = R"({"id":7,"authorized":true,"is_file_transfer":false,"is_view_camera":false,"is_terminal":false,)"
                         R"("port_forward":"","name":"Ada Lovelace","avatar":")" + avatar + R"(","peer_id":"123456789",)"
                         R"("keyboard":true,"clipboard":true,"audio":true,"file":true,"restart":true,"recording":false,)"
                         R"("block_input":false,"privacy_mode":false,"disconnected":false,"from_switch":false,)"
                         R"("in_voice_call":true,"incoming_voice_call":false})";
    for (std::size_t at = inCall.find('"'); at != std::string::npos; at = inCall.find('"', at + 2)) inCall.insert(at, "\\");
    Stage stage(root(), R"({"cm": {"clients": [{"after_ms": 300, "id": 7, "name": "Ada Lovelace", "peer_id": "123456789",
        "kind": "remote", "avatar": ")" + avatar + R"("}]},
        "events": [{"stream": "global", "role": "cm", "after_call": "cm_login_res", "after_ms": 300,
                    "event": {"name": "update_voice_call_state", "client": ")" + inCall + R"("}}]})");
    ASSERT_TRUE(stage.xvfb.running()) << "Xvfb did not start";
    auto& xvfb = stage.xvfb;
    const std::string& display = stage.display;
    const fs::path& calls = stage.calls;

    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--cm"}, {});
    ASSERT_TRUE(shell.wait_for_output("[App] connection manager window shown", 30s)) << shell.output();
    ASSERT_TRUE(e2e::wait_for_in_file(calls, clientsListed(1), 15s)) << readFile(calls);
    const std::optional<WindowBox> win = e2e::waitForTopRightWindow(xvfb, 300);
    ASSERT_TRUE(win) << shell.collect_output();
    const QRect card(win->x, win->y + 30, win->w, 120);
    const QRgb magenta = qRgb(0xFF, 0x00, 0xFF);
    const QRect bottomButton(win->x + 20, win->y + 450, 100, 14);
    ASSERT_TRUE(waitFor([&] { return countColour(xvfb.screen(), bottomButton, qRgb(0, 113, 255)) > 600; })) << "no Accept button";
    EXPECT_TRUE(server.requests().empty()) << "fetched before the user accepted";
    EXPECT_LT(countColour(xvfb.screen(), card, magenta), 50);
    run(display, "mousemove " + std::to_string(win->x + 80) + " " + std::to_string(win->y + 457) + " click 1");  // Accept
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 1; }, 15s)) << "the accepted peer's avatar was not fetched";
    EXPECT_EQ(server.requests().front().target, "/avatar.png");
    EXPECT_TRUE(waitFor([&] { return countColour(xvfb.screen(), card, magenta) > 2000; }, 5s)) << "the picture does not show";
    // The call's buttons: "Audio input" and the red "Stop voice call" beside it.
    const QRect stopCall(win->x + 160, win->y + 415, 120, 12);
    ASSERT_TRUE(waitFor([&] { return countColour(xvfb.screen(), stopCall, qRgb(0xE5, 0x39, 0x35)) > 600; })) << "no call buttons";
    xvfb.saveScreen(stage.shots / "cm_9_avatar.png");
    const QRect below(win->x, win->y + 430, win->w, 60);
    const QImage noMenu = xvfb.screen().copy(below);
    run(display, "mousemove " + std::to_string(win->x + 80) + " " + std::to_string(win->y + 421) + " click 1");  // Audio input
    EXPECT_TRUE(waitFor([&] { return xvfb.screen().copy(below) != noMenu; }, 5s)) << "no device menu";
    std::this_thread::sleep_for(300ms);  // painted, for the picture
    xvfb.saveScreen(stage.shots / "cm_10_device_menu.png");
    // The menu opens at the pointer; its one entry chooses the call's device.
    run(display, "mousemove " + std::to_string(win->x + 150) + " " + std::to_string(win->y + 437) + " click 1");
    EXPECT_TRUE(e2e::wait_for_in_file(calls, "set_voice_call_input_device", 5s)) << readFile(calls);
    EXPECT_EQ(server.requests().size(), 1u) << "fetched again";
    shell.signal(SIGTERM);
    (void)shell.wait_exit(10s);
}

// The top-left corner of the answer's bubble (the peer's blue-grey) on the screen.
std::optional<QPoint> peerBubble(const QImage& s) {
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            if (countColour(s, QRect(x, y, 1, 1), qRgb(0x60, 0x7D, 0x8B)) && countColour(s, QRect(x, y, 6, 6), qRgb(0x60, 0x7D, 0x8B)) == 36)
                return QPoint(x, y);
        }
    return std::nullopt;
}

// A remote-desktop window gets a chat text: the floating chat window opens,
// is dragged by its title bar (one stored write for the drag), and after a
// restart the next one opens where it was left.
TEST_F(CmRoad, FloatingChatOpensIsDraggedAndKeepsItsPlace) {
    Stage stage(root(), R"({"events": [{"stream": "session", "peer": "123456789", "after_call": "session_start",
        "after_ms": 2000, "event": {"name": "chat_client_mode", "text": "Hi, can you see my screen?"}}]})");
    ASSERT_TRUE(stage.xvfb.running()) << "Xvfb did not start";
    auto& xvfb = stage.xvfb;
    const std::string& display = stage.display;
    const fs::path& calls = stage.calls;
    const fs::path& shots = stage.shots;
    // The places the window stored, in order ("x,y" in the window).
    auto stored = [&] {
        const std::string text = readFile(calls), write = R"("call":"set_local_ui_option","kind":"async","args":{"k":"draggablePositionChat","v":")";
        std::vector<QPointF> places;
        for (auto at = text.find(write); at != std::string::npos; at = text.find(write, at + 1)) {
            double x = 0, y = 0;
            if (std::sscanf(text.c_str() + at + write.size(), "%lf,%lf", &x, &y) == 2) places.emplace_back(x, y);
        }
        return places;
    };

    std::optional<QPoint> dragged;
    {
        e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--connect", "123456789"}, {});
        ASSERT_TRUE(shell.wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell.output();
        std::optional<QPoint> first;
        ASSERT_TRUE(waitFor([&] { return (first = peerBubble(xvfb.screen())).has_value(); }, 15s)) << "no chat window";
        xvfb.saveScreen(shots / "chat_1_opened.png");
        // The first window stores the place it opened at.
        ASSERT_TRUE(waitFor([&] { return !stored().empty(); }, 5s)) << readFile(calls);
        const QPointF opened = stored().front();
        const std::size_t before = stored().size();
        // The title bar is 10 px right of the bubble's left and about 55 px above it.
        const QPoint grab = *first + QPoint(10, -55);
        run(display, "mousemove " + std::to_string(grab.x()) + " " + std::to_string(grab.y()) + " mousedown 1");
        // One xdotool run for the whole drag: on a loaded machine starting a
        // program per step can pause the drag past the store's 500 ms.
        std::string drag;
        for (int i = 1; i <= 10; ++i)
            drag += "mousemove " + std::to_string(grab.x() + 30 * i) + " " + std::to_string(grab.y() + 20 * i) + " sleep 0.04 ";
        run(display, drag + "mouseup 1");
        const QPoint to = *first + QPoint(300, 200);
        // A loaded machine can be slow to paint the window at its new place.
        waitFor([&] { return (dragged = peerBubble(xvfb.screen())) && (*dragged - to).manhattanLength() <= 6; }, 15s);
        // The place it was left at is stored 500 ms after the drag stopped.
        EXPECT_TRUE(waitFor([&] {
            const auto places = stored();
            return places.size() > before && (places.back() - opened - QPointF(300, 200)).manhattanLength() <= 6;
        }, 5s)) << "a drag is stored after it stopped: " << readFile(calls);
        xvfb.saveScreen(shots / "chat_2_dragged.png");
        ASSERT_TRUE(dragged);
        EXPECT_NEAR(dragged->x() - first->x(), 300, 3);
        EXPECT_NEAR(dragged->y() - first->y(), 200, 3);
        // Stored after the drag stopped; a loaded machine can stall the drag past
        // the store's 500 ms once, which stores the place it had then as well.
        EXPECT_LE(stored().size(), before + 2) << "a drag is not stored on every move";
        shell.signal(SIGTERM);
        auto status = shell.wait_exit(10s);
        ASSERT_TRUE(status.has_value());
    }
    {
        e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--connect", "123456789"}, {});
        ASSERT_TRUE(shell.wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell.output();
        std::optional<QPoint> again;
        ASSERT_TRUE(waitFor([&] { return (again = peerBubble(xvfb.screen())).has_value(); }, 15s)) << "no chat window";
        std::this_thread::sleep_for(300ms);
        again = peerBubble(xvfb.screen());
        xvfb.saveScreen(shots / "chat_3_restarted.png");
        ASSERT_TRUE(again);
        EXPECT_NEAR(again->x(), dragged->x(), 3);
        EXPECT_NEAR(again->y(), dragged->y(), 3);
        shell.signal(SIGTERM);
        (void)shell.wait_exit(10s);
    }
}

// The floating chat window is the active layer again after a press anywhere
// inside it: a press on the session view dims its title, and a press in its
// input (a child that takes the press itself) brings the title back to full
// opacity, as a press on the title bar does.
TEST_F(CmRoad, APressInsideTheFloatingChatMakesItActiveAgain) {
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        const bool dark = std::string(theme) == "dark";
        fs::create_directories(e2e::prefsOf(home()));
        std::ofstream(e2e::prefsOf(home()) / "Kestrova_local.toml") << "[options]\ntheme = '" << theme << "'\n";
        Stage stage(root(), R"({"events": [{"stream": "session", "peer": "123456789", "after_call": "session_start",
            "after_ms": 2000, "event": {"name": "chat_client_mode", "text": "Hi, can you see my screen?"}}]})");
        ASSERT_TRUE(stage.xvfb.running()) << "Xvfb did not start";
        auto& xvfb = stage.xvfb;
        const std::string& display = stage.display;
        e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--connect", "123456789"}, {});
        ASSERT_TRUE(shell.wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell.output();
        std::optional<QPoint> bubble;
        ASSERT_TRUE(waitFor([&] { return (bubble = peerBubble(xvfb.screen())).has_value(); }, 15s)) << "no chat window";
        std::this_thread::sleep_for(500ms);
        bubble = peerBubble(xvfb.screen());
        ASSERT_TRUE(bubble);
        // The window's frame: its 1 px border left of the bubble and above it.
        const QImage first = xvfb.screen();
        const QRgb border = qRgb(0xCC, 0xCC, 0xCC);
        int left = bubble->x();
        while (left > 0 && !e2e::colourNear(first.pixel(left, bubble->y()), border, 6)) --left;
        // Above the bubble the title bar's lower line (the theme's hint colour
        // at 40 % on its page: #AAAAAA on white, #8A8A8A on #18191E), then the
        // frame's top 38 px higher.
        const QRgb line = dark ? qRgb(0x46, 0x46, 0x49) : qRgb(0xDD, 0xDD, 0xDD);
        int bar = bubble->y();
        while (bar > 0 && !e2e::colourNear(first.pixel(left + 20, bar), line, 3)) --bar;
        const int top = bar - 39;
        ASSERT_GT(left, 0) << "no frame left of the bubble at " << bubble->x() << "," << bubble->y();
        ASSERT_GT(top, 0) << "no frame above the bubble at " << bubble->x() << "," << bubble->y();
        xvfb.saveScreen(stage.shots / (std::string("chat_3b_opened_") + theme + ".png"));
        const QRect title(left + 10, top + 4, 90, 30);
        auto click = [&](int x, int y) { run(display, "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"); };
        auto titleIs = [&](const QImage& want) { return waitFor([&] { return xvfb.screen().copy(title) == want; }, 3s); };
        const QImage bright = first.copy(title);

        struct Case {
            const char* what;
            QPoint at;
        };
        const Case cases[] = {
            {"the input", QPoint(left + 60, top + 350 - 28)},
            {"a message", *bubble + QPoint(3, 3)},
            {"the title bar", QPoint(left + 150, top + 19)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            click(left + 600, top + 150);  // the session view
            ASSERT_TRUE(waitFor([&] { return xvfb.screen().copy(title) != bright; }, 3s))
                << "the title at " << title.x() << "," << title.y() << " does not dim";
            xvfb.saveScreen(stage.shots / (std::string("chat_4_dimmed_") + theme + ".png"));
            click(c.at.x(), c.at.y());
            EXPECT_TRUE(titleIs(bright)) << "a press on " << c.what << " leaves the title dimmed";
        }
        xvfb.saveScreen(stage.shots / (std::string("chat_5_active_again_") + theme + ".png"));
        shell.signal(SIGTERM);
        (void)shell.wait_exit(10s);
    }
}

}  // namespace
