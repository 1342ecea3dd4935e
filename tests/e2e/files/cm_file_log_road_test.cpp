// `Kestrova --cm` with a file-transfer client of the stand-in core that works
// on a folder of this computer, on an X display of the test's own: the
// client's file page opens by its button (xdotool), its upload shows with
// progress, then the removals, the new folder and the rename show as rows;
// the uploaded file matches its source byte for byte and the removed,
// created and renamed items are so on disk.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using e2e::xdotool;

// Pixels of the file page that are not its plain background.
int inkIn(const QImage& screen, const QRect& r) {
    const QRgb bg = screen.pixel(r.right() - 2, r.bottom() - 2);
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += screen.pixel(x, y) != bg;
    return n;
}

class CmFileLogRoad : public e2e::ShellRoad {};

TEST_F(CmFileLogRoad, AClientsFileActionsShowAsRows) {
    auto& xvfb = this->xvfb();
    ASSERT_TRUE(xvfb.running());
    const std::string display = xvfb.display();
    const fs::path here = root() / "incoming";
    fs::create_directories(here / "old" / "deep");
    std::ofstream(here / "old.txt") << "old";
    std::ofstream(here / "old" / "a.txt") << "a";
    std::ofstream(here / "old" / "deep" / "b.txt") << "b";
    std::string bytes(1536 * 1024, '\0');
    std::mt19937 rng(11);
    for (auto& c : bytes) c = static_cast<char>(rng());
    std::ofstream(root() / "report.bin", std::ios::binary) << bytes;
    const fs::path scenario = root() / "scenario.json";
    std::ofstream(scenario) << R"({"cm": {"clients": [
        {"after_ms": 300, "id": 7, "name": "Grace Hopper", "peer_id": "123456789", "kind": "file", "authorized": true}],
        "file_clients": [{"conn_id": 7, "folder": ")" << here.string() << R"(", "after_ms": 4000,
        "upload": {"source": ")" << (root() / "report.bin").string() << R"(", "name": "report.bin", "rate": 524288},
        "remove_file": "old.txt", "remove_dir": "old", "create_dir": "made", "rename": {"from": "made", "to": "renamed"}}]}})";
    testkit::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    testkit::ScopedEnv disp("DISPLAY", display);
    testkit::ScopedEnv sc("KESTROVA_STANDIN_SCENARIO", scenario.string());
    const fs::path calls = root() / "calls.log";
    testkit::ScopedEnv log("KESTROVA_STANDIN_CALL_LOG", calls.string());
    const fs::path shots(KESTROVA_SCREENSHOT_DIR);
    fs::create_directories(shots);

    e2e::Child shell(KESTROVA_BIN_DIR "/Kestrova", {"--cm"}, {});
    ASSERT_TRUE(shell.wait_for_output("[App] connection manager window shown", 30s)) << shell.output();
    // The client's tab is built once the core has been told of it.
    ASSERT_TRUE(e2e::wait_for_in_file(calls, R"("call":"cm_check_clients_length","kind":"async","args":{"length":1})", 15s))
        << shell.collect_output();
    std::optional<e2e::WindowBox> win = e2e::waitForTopRightWindow(xvfb, 300);
    ASSERT_TRUE(win) << shell.collect_output();
    // The header's button opens the client's file page beside it.
    xdotool(display, "mousemove " + std::to_string(win->x + 259) + " " + std::to_string(win->y + 64) + " click 1");
    ASSERT_TRUE(win = e2e::waitForTopRightWindow(xvfb, 700)) << "the file page did not open";
    const QRect page(win->x + 10, win->y + 40, 380, 400);
    const int empty = inkIn(xvfb.screen(), page);

    // The upload runs for about three seconds: its row shows while it does.
    ASSERT_TRUE(e2e::wait_for([&] { return fs::exists(here / ".report.bin.kestrova-part"); }, 15s)) << shell.collect_output();
    int uploading = 0;
    EXPECT_TRUE(e2e::wait_for([&] { return (uploading = inkIn(xvfb.screen(), page)) > empty + 500; }, 5s))
        << "no row for the running upload";
    xvfb.saveScreen(shots / "cm-file-log-upload.png");

    ASSERT_TRUE(e2e::wait_for([&] { return fs::is_directory(here / "renamed"); }, 15s)) << shell.collect_output();
    EXPECT_TRUE(e2e::wait_for([&] { return inkIn(xvfb.screen(), page) > uploading + 500; }, 5s))
        << "the later actions show no rows";
    xvfb.saveScreen(shots / "cm-file-log-rows.png");
    EXPECT_EQ(e2e::read_file(here / "report.bin"), bytes);
    EXPECT_FALSE(fs::exists(here / "old.txt"));
    EXPECT_FALSE(fs::exists(here / "old"));
    EXPECT_FALSE(fs::exists(here / "made"));
    shell.signal(SIGTERM);
    shell.wait_exit(10s);
}

}  // namespace
