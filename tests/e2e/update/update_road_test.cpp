// The update card's road in the real `Kestrova` on an X display of the
// test's own, driven by xdotool, with the stand-in core offering a newer
// release, the build installed in the sandbox as `make run` installs it and
// started from there: Update, the verifying and progress dialogs (Cancel closes the
// dialog), the install prompt and its OK; the program then ends and the
// new version, installed where the application lives, runs in its place and
// offers no update any more. An update that cannot be installed shows the
// error and the program runs on.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <QImage>
#include <gtest/gtest.h>

#include "e2e/screen_probe.h"
#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using e2e::WindowBox;

class UpdateRoad : public e2e::ShellRoad {
protected:
    bool logged(const std::string& needle, std::chrono::milliseconds limit = 5s) {
        return e2e::wait_for_in_file(callLog(), needle, limit);
    }
    void click(QPoint p) {
        e2e::xdotoolOutput(display(), "mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
    }
    // The shell with the release offered, up to its new-version card; presses the card's Update.
    // `Installed`: this build installed where the application lives, as `make run` does, and
    // started from there, so the core itself finds it installed; otherwise the build folder's
    // program plays an installed one (the application folder cannot hold it).
    enum class From { installed, buildFolderPlayingInstalled };
    std::unique_ptr<e2e::Child> startAndPressUpdate(const std::string& shot, From from) {
        const std::string release = R"("update": {"version": "1.6.0", "total_size": 4000000, "download_ms": 2500})";
        std::unique_ptr<e2e::Child> shell;
        if (from == From::installed) {
            writeScenario("{" + release + "}");
            e2e::Child install("/bin/bash", {KESTROVA_SOURCE_DIR "/scripts/install-build.sh", KESTROVA_BIN_DIR "/..", root().string()}, {});
            const auto laid = install.wait_exit(30s);
            EXPECT_EQ(laid, 0) << install.output();
            if (laid != 0) return nullptr;
            shell = launchProgram(application_ / "Contents/MacOS/Kestrova");
        } else {
            writeScenario("{" + release + R"(, "answers": [{"call": "main_is_installed", "value": true}]})");
            shell = launchShell();
        }
        EXPECT_TRUE(shell->wait_for_output("[App] main window shown", 30s)) << shell->output();
        win_ = waitForMainWindow();
        if (!win_) return shell;
        pressUpdate(shot);
        return shell;
    }
    void pressUpdate(const std::string& shot) {
        ASSERT_TRUE(e2e::wait_for([&] { return e2e::helpCard(xvfb().screen(), *win_).has_value(); })) << "no new-version card";
        auto card = e2e::settledCard(xvfb(), *win_);
        ASSERT_TRUE(card) << "the card kept moving";
        if (!shot.empty()) screenshot(shot);
        auto button = e2e::cardButton(xvfb().screen(), *card);
        ASSERT_TRUE(button) << "no Update button";
        click(*button);
        ASSERT_TRUE(logged(R"("key":"verified-download-url-https://kestrova.example/releases/1.6.0")")) << calls();
    }
    // The pointer in the window's bottom-left corner, off the dialog's buttons.
    void park() {
        e2e::xdotoolOutput(display(), "mousemove " + std::to_string(win_->x + 10) + " " + std::to_string(win_->y + win_->h - 10));
    }
    QRect window() const { return QRect(win_->x, win_->y, win_->w, win_->h); }

    std::optional<WindowBox> win_;
    const fs::path application_ = root() / "Applications" / "Kestrova.app";
};

TEST_F(UpdateRoad, OkInstallsTheNewVersionWhichRunsInPlaceOfThisOne) {
    auto shell = startAndPressUpdate("update_1_card.png", From::installed);
    ASSERT_TRUE(shell && win_) << (shell ? shell->collect_output() : "");
    // The card's button verified the release: it was Update, so the core took this program for the installed one.
    ASSERT_TRUE(logged(R"("key":"download-data-road-)")) << calls();
    // Cancel while it downloads: the outlined Cancel is the dialog's longest run of the outlined fill
    // (the pointer moved off it: under the pointer it takes the hover colour).
    park();
    std::this_thread::sleep_for(600ms);
    const auto cancel = e2e::lowestRun(xvfb().screen(), window(), e2e::kOutlinedFill, 40, 150);
    ASSERT_TRUE(cancel) << "no Cancel button";
    click(*cancel);
    ASSERT_TRUE(logged(R"("key":"cancel-downloader")")) << calls();
    park();
    EXPECT_TRUE(e2e::wait_for([&] { return !e2e::colourAt(xvfb().screen(), *cancel, e2e::kOutlinedFill); }, 4s))
        << "the dialog stayed";
    screenshot("update_2_cancelled.png");

    // Again, to the end of the download.
    e2e::xdotoolOutput(display(), "mousemove " + std::to_string(win_->x + 600) + " " + std::to_string(win_->y + 500));
    ASSERT_NO_FATAL_FAILURE(pressUpdate(""));
    std::this_thread::sleep_for(1200ms);
    screenshot("update_3_downloading.png");
    ASSERT_TRUE(logged(R"("key":"remove-downloader")", 10s)) << calls();
    // The prompt's outlined OK, pressed before its count-down ends.
    park();
    std::this_thread::sleep_for(700ms);
    screenshot("update_4_install_prompt.png");
    const auto ok = e2e::lowestRun(xvfb().screen(), window(), e2e::kOutlinedFill, 40, 150);
    ASSERT_TRUE(ok) << "no OK button";
    click(*ok);
    ASSERT_TRUE(logged(R"("key":"update-me","value":"https://download.kestrova.example/kestrova-1.6.0.dmg")", 2s)) << calls();

    // This program ends; the new version, installed where the application lives, starts in its place.
    const std::string runs = "the new copy runs (pid ";
    ASSERT_TRUE(shell->wait_for_output(runs, 30s)) << shell->output();
    const pid_t copy = std::atoi(shell->output().c_str() + shell->output().find(runs) + runs.size());
    const auto status = shell->wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the updated program stays";
    EXPECT_EQ(*status, 0) << shell->output();
    std::error_code ec;
    const fs::path program = application_ / "Contents/MacOS/Kestrova";
    EXPECT_TRUE(e2e::wait_for([&] { return fs::read_symlink("/proc/" + std::to_string(copy) + "/exe", ec) == program; }, 5s))
        << shell->collect_output();
    EXPECT_NE(e2e::read_file(application_ / "Contents/Info.plist").find("<string>1.6.0</string>"), std::string::npos);
    EXPECT_EQ(fs::file_size(application_ / "Contents/MacOS/libApp.so"), fs::file_size(KESTROVA_BIN_DIR "/libApp.so"));
    EXPECT_TRUE(shell->wait_for_output("[App] main window shown", 30s, 2)) << shell->output();
    // The new copy is 1.6.0 itself: its check finds nothing newer, and no card shows.
    ASSERT_TRUE(waitForCall("main_get_software_update_url", 2, 15s)) << calls();
    win_ = waitForMainWindow();
    ASSERT_TRUE(win_) << "no main window of the new copy";
    std::this_thread::sleep_for(800ms);
    EXPECT_FALSE(e2e::helpCard(xvfb().screen(), *win_).has_value()) << "the new copy still offers the update";
    screenshot("update_5_new_copy.png");
    e2e::stop_process(copy, 10s);
}

TEST_F(UpdateRoad, AnUpdateThatCannotBeInstalledShowsTheErrorAndTheProgramRunsOn) {
    std::ofstream(root() / "Applications") << "a file where the folder should be";
    auto shell = startAndPressUpdate("", From::buildFolderPlayingInstalled);
    ASSERT_TRUE(shell && win_) << (shell ? shell->collect_output() : "");
    ASSERT_TRUE(logged(R"("key":"remove-downloader")", 10s)) << calls();
    // Left alone, the prompt installs after its count-down.
    ASSERT_TRUE(logged(R"("key":"update-me")", 8s)) << calls();
    ASSERT_TRUE(shell->wait_for_output("Update error: Failed to install: cannot make " + (root() / "Applications").string(), 10s))
        << shell->output();
    std::this_thread::sleep_for(600ms);
    screenshot("update_6_install_failed.png");
    EXPECT_FALSE(shell->wait_exit(500ms).has_value()) << "the program ended";
    EXPECT_FALSE(shell->output().find("the new copy runs") != std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(root() / "Applications"));
    shell->signal(SIGTERM);
    (void)shell->wait_exit(10s);
}

}  // namespace
