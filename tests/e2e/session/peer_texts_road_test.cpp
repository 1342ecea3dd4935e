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

#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json = nlohmann::json;

int countOf(const std::string& text, const std::string& needle) { return static_cast<int>(e2e::occurrences(text, needle)); }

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

class PeerTextsRoad : public e2e::ShellRoad {
protected:
    bool waitCalls(const std::string& name, int n, std::chrono::milliseconds limit = 15s) {
        return waitForCall(name, static_cast<std::size_t>(n), limit);
    }

    testkit::TempDir dir_{"kestrova-peer-texts-road"};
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
    writeScenario(scenario.dump());

    std::unique_ptr<e2e::Child> launched;
    ASSERT_NO_FATAL_FAILURE(startSession(launched, {"--connect", "123456789"}, "(remote)"));
    e2e::Child& shell = *launched;
    ASSERT_TRUE(waitCalls("session_next_rgba", 2)) << calls();
    std::this_thread::sleep_for(3500ms);  // the peer's box and toast come 2.5 s after the session started
    const fs::path shots(KESTROVA_SCREENSHOT_DIR);
    xvfb().saveScreen(shots / "peer_texts_1_box_and_toast.png");
    EXPECT_EQ(markedPixels(xvfb().screen()), 0) << "the peer's colour or the local picture is drawn";

    e2e::Child ok("/usr/bin/xdotool", {"key", "Return"}, {"DISPLAY=" + display()});
    ASSERT_EQ(ok.wait_exit(10s), std::optional<int>(0)) << ok.output();
    std::this_thread::sleep_for(700ms);
    xvfb().saveScreen(shots / "peer_texts_2_box_closed.png");
    EXPECT_EQ(countOf(calls(), "\"call\":\"session_close\""), 0) << "OK of a custom box only closes the box";

    shell.signal(SIGTERM);
    auto status = shell.wait_exit(10s);
    ASSERT_TRUE(status.has_value()) << shell.output();
    EXPECT_EQ(*status, 0);
}

}  // namespace
