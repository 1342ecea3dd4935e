// The real `Kestrova` on an X display of the test's own, driven by keys
// typed with xdotool: a peer that asks for a password and a second factor
// (a wrong password, Retry, the right one, an incomplete code that Enter
// sends and the peer refuses, the whole code, then the picture); an offline
// peer retried until it comes up; and the elevation road to the box that
// waits for the peer.
// The calls are read from the stand-in core's call log.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QGuiApplication>
#include <gtest/gtest.h>

#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SessionDialogsRoad : public e2e::ShellRoad {
protected:
    std::vector<std::string> env() const {
        return {"KESTROVA_STANDIN_SCENARIO=" + scenarioFile().string(), "KESTROVA_STANDIN_CALL_LOG=" + callLog().string()};
    }
    // Waits until the call log holds `n` calls of this name.
    bool waitCalls(const std::string& name, int n, std::chrono::milliseconds limit = 15s) {
        return waitForCall(name, static_cast<std::size_t>(n), limit);
    }
    // Real keys through the X server, as a user types them.
    static void run(const std::string& display, const std::vector<std::string>& args) {
        e2e::Child tool("/usr/bin/xdotool", args, {"DISPLAY=" + display});
        auto status = tool.wait_exit(10s);
        ASSERT_TRUE(status.has_value());
        ASSERT_EQ(*status, 0) << tool.output();
    }
    static void type(const std::string& display, const std::string& text) { run(display, {"type", "--delay", "40", text}); }
    static void key(const std::string& display, const std::string& name) { run(display, {"key", name}); }
    static void settle() { std::this_thread::sleep_for(700ms); }
};

// The picture: a wide area of colour that is neither the page's grey nor black.
int colouredColumns(const QImage& s) {
    int n = 0;
    const int y = s.height() / 2;
    for (int x = 0; x < s.width(); ++x) {
        const QRgb c = s.pixel(x, y);
        n += std::abs(qRed(c) - qGreen(c)) > 12 || std::abs(qGreen(c) - qBlue(c)) > 12 ? 1 : 0;
    }
    return n;
}

TEST_F(SessionDialogsRoad, PasswordRetryAndSecondFactorLeadToThePicture) {
    writeScenario(R"({"peers": {"123456789": {"password": "s3cret", "2fa": "123456", "trusted_devices": true}}})");
    std::unique_ptr<e2e::Child> launched;
    ASSERT_NO_FATAL_FAILURE(startSession(launched, {"--connect", "123456789"}, "(remote)"));
    e2e::Child& shell = *launched;
    ASSERT_TRUE(waitCalls("session_get_remember", 1)) << calls();
    settle();
    const fs::path shots(KESTROVA_SCREENSHOT_DIR);
    xvfb().saveScreen(shots / "dialogs_1_password.png");
    EXPECT_LT(colouredColumns(xvfb().screen()), 50) << "no picture before the password";

    type(display(), "wrong");
    key(display(), "Return");
    ASSERT_TRUE(waitCalls("session_login", 1)) << calls();
    settle();
    xvfb().saveScreen(shots / "dialogs_2_wrong_password.png");
    key(display(), "Return");  // Retry
    ASSERT_TRUE(waitCalls("session_get_remember", 2)) << calls();
    settle();
    type(display(), "s3cret");
    key(display(), "Return");
    ASSERT_TRUE(waitCalls("session_login", 2)) << calls();
    ASSERT_TRUE(waitCalls("session_get_enable_trusted_devices", 1)) << calls();
    settle();
    type(display(), "1234");
    settle();
    xvfb().saveScreen(shots / "dialogs_3_second_factor.png");
    // Enter submits the code as typed, complete or not; the peer asks again.
    key(display(), "Return");
    ASSERT_TRUE(waitCalls("session_send2fa", 1)) << calls();
    ASSERT_TRUE(waitCalls("session_get_enable_trusted_devices", 2)) << calls();
    settle();
    type(display(), "123456");
    key(display(), "Return");
    ASSERT_TRUE(waitCalls("session_send2fa", 2)) << calls();
    ASSERT_TRUE(waitCalls("session_next_rgba", 3)) << calls();
    int coloured = 0;
    for (int i = 0; i < 40 && coloured < 400; ++i) {
        std::this_thread::sleep_for(200ms);
        coloured = colouredColumns(xvfb().screen());
    }
    xvfb().saveScreen(shots / "dialogs_4_picture.png");
    EXPECT_GT(coloured, 400) << "the remote picture did not appear";

    const std::string log = calls();
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << "the password reached the call log";
    EXPECT_EQ(log.find("123456\""), std::string::npos) << "the code reached the call log";
    ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(shell));
}

TEST_F(SessionDialogsRoad, ElevationBlockedBoxLeadsToTheWaitForThePeer) {
    writeScenario(R"({"peers": {"123456789": {"on_uac": true}}})");
    std::unique_ptr<e2e::Child> launched;
    ASSERT_NO_FATAL_FAILURE(startSession(launched, {"--connect", "123456789"}, "(remote)"));
    e2e::Child& shell = *launched;
    ASSERT_TRUE(waitCalls("session_next_rgba", 2)) << calls();
    std::this_thread::sleep_for(2500ms);  // the peer reports its elevation prompt a moment after the picture
    const fs::path shots(KESTROVA_SCREENSHOT_DIR);
    xvfb().saveScreen(shots / "dialogs_5_on_uac.png");
    key(display(), "Return");  // Request Elevation
    settle();
    xvfb().saveScreen(shots / "dialogs_6_request_elevation.png");
    key(display(), "Return");  // OK: ask the remote user
    ASSERT_TRUE(waitCalls("session_elevate_direct", 1)) << calls();
    settle();
    xvfb().saveScreen(shots / "dialogs_7_wait_uac.png");
    ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(shell));
}

TEST_F(SessionDialogsRoad, OfflinePeerIsRetriedUntilItComesUp) {
    writeScenario(R"({"peers": {"123456789": {"offline_tries": 3}}})");
    testkit::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--connect", "123456789"}, env());
    ASSERT_TRUE(shell.wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell.output();
    // Retries after 1, 2 and 4 s, then the peer is up and frames flow.
    ASSERT_TRUE(waitCalls("session_reconnect", 3, 20s)) << calls();
    ASSERT_TRUE(waitCalls("session_next_rgba", 2, 10s)) << calls();
    ASSERT_NO_FATAL_FAILURE(e2e::stopCleanly(shell));
}

}  // namespace
