// The real `Kestrova` on an X display of the test's own, connected to a peer
// whose message box and toast are full of markup: a colour of its own and a
// picture file of this computer. The window shows the texts as they are,
// so neither the colour nor the picture appears on the screen; OK, pressed
// with xdotool, closes the box.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "process.h"
#include "testkit/sandbox.h"
#include "xvfb_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json = nlohmann::json;

QGuiApplication& guiApp() {
    // The test's own application only reads and writes pictures: it needs no display.
    static int argc = 3;
    static char name[] = "e2e_peer_texts_tests";
    static char platform[] = "-platform";
    static char offscreen[] = "offscreen";
    static char* argv[] = {name, platform, offscreen, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

int countOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The peer's colour: the simulated peer's picture never holds it (its red is
// always 128), nor does anything of the UI.
int markedPixels(const QImage& s) {
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const QRgb c = s.pixel(x, y);
            n += qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) > 200 ? 1 : 0;
        }
    return n;
}

class PeerTextsRoad : public testkit::SandboxTest {
protected:
    void SetUp() override {
        guiApp();
        fs::create_directories(KESTROVA_SCREENSHOT_DIR);
    }
    std::string calls() const { return e2e::read_file(callLog_); }
    bool waitCalls(const std::string& name, int n, std::chrono::milliseconds limit = 15s) {
        return e2e::wait_for([&] { return countOf(calls(), "\"call\":\"" + name + "\"") >= n; }, limit);
    }

    testkit::TempDir dir_{"kestrova-peer-texts-road"};
    fs::path scenario_ = dir_.path() / "scenario.json";
    fs::path callLog_ = dir_.path() / "calls.log";
};

TEST_F(PeerTextsRoad, AMessageBoxAndAToastFullOfMarkupShowTheirText) {
    const fs::path picture = dir_.path() / "local.png";
    QImage marked(64, 64, QImage::Format_RGB32);
    marked.fill(qRgb(255, 0, 255));
    ASSERT_TRUE(marked.save(QString::fromStdString(picture.string())));
    const std::string img = "<img src=\"" + picture.string() + "\">";
    const std::string font = "<font color=#ff00ff size=7>";
    auto sessionEvent = [](json event) {
        return json{{"stream", "session"}, {"peer", "123456789"}, {"event", std::move(event)},
                    {"after_call", "session_start"}, {"after_ms", 2500}};
    };
    const json scenario = {
        {"events",
         {sessionEvent({{"name", "msgbox"}, {"type", "custom-nocancel"}, {"title", font + "Title</font>" + img},
                        {"text", font + "Peer says</font>" + img + " & more"}, {"link", ""}}),
          sessionEvent({{"name", "toast"}, {"type", "info"}, {"text", font + "Toast</font>" + img}, {"dur_msec", 20000}})}}};
    std::ofstream(scenario_) << scenario.dump();

    testkit::TempDir fb("kestrova-xvfb");
    e2e::XvfbFixture xvfb(fb.path());
    ASSERT_TRUE(xvfb.running()) << "Xvfb did not start";
    const std::string d = xvfb.display();
    testkit::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    testkit::ScopedEnv display("DISPLAY", d);
    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--connect", "123456789"},
                     {"KESTROVA_STANDIN_SCENARIO=" + scenario_.string(), "KESTROVA_STANDIN_CALL_LOG=" + callLog_.string()});
    ASSERT_TRUE(shell.wait_for_output("[App] session window 1 shown (remote)", 30s)) << shell.output();
    ASSERT_TRUE(waitCalls("session_next_rgba", 2)) << calls();
    std::this_thread::sleep_for(3500ms);  // the peer's box and toast come 2.5 s after the session started
    const fs::path shots(KESTROVA_SCREENSHOT_DIR);
    xvfb.saveScreen(shots / "peer_texts_1_box_and_toast.png");
    EXPECT_EQ(markedPixels(xvfb.screen()), 0) << "the peer's colour or the local picture is drawn";

    e2e::Child ok("/usr/bin/xdotool", {"key", "Return"}, {"DISPLAY=" + d});
    ASSERT_EQ(ok.wait_exit(10s), std::optional<int>(0)) << ok.output();
    std::this_thread::sleep_for(700ms);
    xvfb.saveScreen(shots / "peer_texts_2_box_closed.png");
    EXPECT_EQ(countOf(calls(), "\"call\":\"session_close\""), 0) << "OK of a custom box only closes the box";

    shell.signal(SIGTERM);
    auto status = shell.wait_exit(10s);
    ASSERT_TRUE(status.has_value()) << shell.output();
    EXPECT_EQ(*status, 0);
}

}  // namespace
