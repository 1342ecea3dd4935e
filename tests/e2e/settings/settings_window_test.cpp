// The settings window of the real `Kestrova` beside the real `service`
// daemon in a root sandbox, driven by xdotool on an X display of the test's
// own: options changed on four pages land in the shell's configuration
// files, reach the daemon's copies (the password only in hash form), and
// show again after a restart; "Configure shortcuts..." opens its page, where
// a combination is recorded and stored.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/app_paths.h"
#include "config/record_toml.h"
#include "fixtures/api_routes.h"
#include "e2e/daemon_bundle.h"
#include "e2e/shell_road.h"

namespace {

namespace fs = std::filesystem;
namespace zc = zun_common::config;
using namespace std::chrono_literals;
using kestrova::testkit::ApiRoutes;
using kestrova::testkit::HttpFixture;

constexpr const char* kPassword = "Tr1cky-Secret-42";

using e2e::read_file;

namespace at {
constexpr QPoint settingsButton{985, 13};             // the tab bar's settings button
constexpr int tabX = 45, firstTabY = 95, tabStep = 40;  // General, Security, Network, Display, Account, About
constexpr QPoint page{600, 400};                      // a place on the page for the wheel
constexpr QPoint parked{900, 620};                    // the pointer out of the way
constexpr QPoint back{50, 47};                        // "Back" above a pushed page
constexpr QPoint unlock{488, 65};                     // the lock row of a locked page
// General: "Auto update" four wheel steps down, the shortcut rows at the bottom.
constexpr QPoint autoUpdate{238, 533};
constexpr QPoint shortcutsEnabled{238, 605};
constexpr QPoint configureShortcuts{300, 599};  // at the bottom again, once the card grew
// The shortcut page scrolled to its end: the "Toggle fullscreen" row; the
// recording dialog's "Save".
constexpr QPoint clearFullscreen{941, 458};
constexpr QPoint editFullscreen{898, 458};
constexpr QPoint saveShortcut{656, 392};
// Security, unlocked (the lock row gone).
constexpr QPoint accessMode{488, 89};
constexpr QPoint screenShare{488, 126};  // the third entry of its list
constexpr QPoint keyboardMouse{300, 122};  // the first permission row, greyed under "Screen Share"
constexpr QPoint setPassword{340, 587};
constexpr QPoint confirmation{500, 350};
constexpr QPoint passwordOk{660, 437};
// Network, unlocked; Display.
constexpr QPoint webSocket{736, 158};
constexpr QPoint scaleAdaptive{238, 99};
}  // namespace at

class SettingsWindowRoad : public e2e::ShellRoad {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the daemon serves its protected endpoint as root";
        bundle_ = e2e::layOutBundle(root(), KESTROVA_BIN_DIR "/service", KESTROVA_BIN_DIR "/Kestrova",
                                    "3f0e6b1c2d4a4e8f9a7b5c6d1e2f3a4b");
        user_home_ = root() / "Users/ann";
        fs::create_directories(user_home_);
        ASSERT_NO_FATAL_FAILURE(daemon_ = e2e::startDaemon(bundle_, home()));
        ASSERT_TRUE(xvfb().running());
    }
    void TearDown() override {
        if (shell_) {
            shell_->signal(SIGTERM);
            (void)shell_->wait_exit(10s);
        }
        if (daemon_) {
            daemon_->signal(SIGKILL);
            (void)daemon_->wait_exit(5s);
        }
    }

    std::string daemonLog() const { return read_file(e2e::daemonLog(home())); }
    fs::path userFile(const char* name) const { return user_home_ / "Library/Preferences/com.pellwin.Kestrova" / name; }
    fs::path daemonFile(const char* name) const { return home() / "Library/Preferences/com.pellwin.Kestrova" / name; }
    std::string xDisplay() { return ShellRoad::display(); }
    void shoot(const std::string& name) { screenshot("settings_" + name + ".png"); }

    std::string xdo(const std::string& args) { return e2e::xdotoolOutput(xDisplay(), args); }
    void click(QPoint p, const std::string& how = "click 1") {
        xdo("mousemove " + std::to_string(win_.x + p.x()) + " " + std::to_string(win_.y + p.y()) + " " + how);
        std::this_thread::sleep_for(500ms);
    }
    void wheelDown(int steps) {
        click(at::page, "click --repeat " + std::to_string(steps) + " --delay 30 5");
    }
    void type(const std::string& text) {
        xdo("type --delay 40 '" + text + "'");
        std::this_thread::sleep_for(200ms);
    }
    void key(const std::string& keys) {
        xdo("key " + keys);
        std::this_thread::sleep_for(300ms);
    }
    // The picture of a control around a place, with the pointer away from it.
    QImage look(QPoint p, int w = 14, int h = 14) {
        xdo("mousemove " + std::to_string(win_.x + at::parked.x()) + " " + std::to_string(win_.y + at::parked.y()));
        std::this_thread::sleep_for(300ms);
        return xvfb().screen().copy(win_.x + p.x() - w / 2, win_.y + p.y() - h / 2, w, h);
    }

    // `Kestrova` from the bundle with its own home, up to the opened settings tab.
    void startAndOpenSettings() {
        shell_ = launchProgram(bundle_ / "Kestrova", {},
                               {"HOME=" + user_home_.string(), "KESTROVA_APP_LIB=" KESTROVA_BIN_DIR "/libApp.so"});
        ASSERT_TRUE(shell_->wait_for_output("[App] main window shown", 30s)) << shell_->output();
        std::optional<e2e::WindowBox> found;
        ASSERT_TRUE(e2e::wait_for([&] { return (found = e2e::widestWindow(xDisplay())).has_value(); })) << shell_->collect_output();
        win_ = *found;
        std::this_thread::sleep_for(2000ms);
        click(at::settingsButton);
        std::this_thread::sleep_for(800ms);
    }
    enum Tab { general, security, network, display, account, about };
    void openTab(Tab tab) {
        click(QPoint(at::tabX, at::firstTabY + tab * at::tabStep));
        std::this_thread::sleep_for(400ms);
    }
    // The administrator prompt of the stand-in allows; the page is unlocked
    // once its lock row is gone, which takes longer on a busy machine.
    void unlockPage() {
        const QImage locked = look(at::unlock, 240, 20);
        click(at::unlock);
        EXPECT_TRUE(e2e::wait_for([&] { return look(at::unlock, 240, 20) != locked; }, 10s)) << "the page stayed locked";
        std::this_thread::sleep_for(500ms);
    }
    // A control drawn as it was, given time to settle after a restart.
    bool looksAgain(QPoint p, const QImage& was, int w = 14, int h = 14) {
        return e2e::wait_for([&] { return look(p, w, h) == was; }, 5s);
    }
    // A signed-in user of the API fixture, stored as a sign-in leaves it.
    void storeSignIn() {
        api_.addAccount({"ann", "pw", "Ann Lee", "ann@example.org", ApiRoutes::SecondStep::none, "", false});
        const std::string token = api_.issueToken("ann");
        fs::create_directories(userFile("").parent_path());
        std::ofstream(userFile("Kestrova2.toml")) << "[options]\napi-server = '" << server_.url() << "'\n";
        std::ofstream(userFile("Kestrova_local.toml"))
            << "[options]\naccess_token = '" << token << "'\nuser_info = '{\"name\":\"ann\",\"display_name\":\"Ann\"}'\n";
    }

    // The stored shortcut settings (the local option), an empty object without them.
    nlohmann::json storedShortcuts() const {
        auto local = zc::load_local_config_path(userFile("Kestrova_local.toml"));
        if (!local) return nlohmann::json::object();
        auto stored = nlohmann::json::parse(local->options["keyboard-shortcuts"], nullptr, false);
        return stored.is_object() ? stored : nlohmann::json::object();
    }
    // The stored binding of "Toggle fullscreen" in the local option, "" without one.
    std::string fullscreenBinding() const {
        auto stored = storedShortcuts();
        if (!stored.is_object() || !stored["bindings"].is_array()) return {};
        for (const auto& b : stored["bindings"])
            if (b.value("action", "") == "toggle_fullscreen") return b.dump();
        return {};
    }

    fs::path bundle_, user_home_;
    HttpFixture server_;
    ApiRoutes api_{server_};
    std::unique_ptr<e2e::Child> daemon_, shell_;
    e2e::WindowBox win_;
};

TEST_F(SettingsWindowRoad, ChangedSettingsHoldAfterARestartAndReachTheDaemon) {
    storeSignIn();
    ASSERT_NO_FATAL_FAILURE(startAndOpenSettings());
    shoot("1_general");

    // General: "Auto update", then the shortcut page pushed and left again.
    wheelDown(4);
    shoot("2_general_other");
    const QImage autoUpdateBefore = look(at::autoUpdate);
    click(at::autoUpdate);
    const QImage autoUpdateOn = look(at::autoUpdate);
    EXPECT_NE(autoUpdateOn, autoUpdateBefore) << "the box did not tick";
    wheelDown(10);
    shoot("2_general_bottom");
    click(at::shortcutsEnabled);
    // Stored, the card shows its "Configure shortcuts..." row below the switch.
    EXPECT_TRUE(e2e::wait_for([&] { return storedShortcuts().value("enabled", false); }, 5s)) << storedShortcuts().dump();
    wheelDown(10);
    click(at::configureShortcuts);
    EXPECT_TRUE(shell_->wait_for_output("[Settings] page pushed: keyboardShortcutsPage", 5s)) << shell_->collect_output();
    shoot("3_shortcuts_pushed");
    // "Toggle fullscreen" cleared, then recorded again as Command+Shift+F.
    wheelDown(60);  // "Other" at the end of the list
    shoot("3b_shortcuts_other");
    click(at::clearFullscreen);
    EXPECT_TRUE(e2e::wait_for([&] { return fullscreenBinding().empty(); }, 5s)) << fullscreenBinding();
    click(at::editFullscreen);
    std::this_thread::sleep_for(400ms);
    key("super+shift+f");
    shoot("3c_shortcut_recorded");
    click(at::saveShortcut);
    EXPECT_TRUE(e2e::wait_for([&] { return fullscreenBinding() == R"({"action":"toggle_fullscreen","key":"f","mods":["primary","shift"]})"; }, 5s))
        << fullscreenBinding();
    std::this_thread::sleep_for(500ms);  // the page shows the stored binding again
    shoot("3d_shortcut_saved");
    click(at::back);

    // Security: unlocked, "Screen Share", a permanent password.
    openTab(security);
    shoot("4_security_locked");
    unlockPage();
    const QImage customShown = look(at::keyboardMouse, 150, 14);
    click(at::accessMode);
    std::this_thread::sleep_for(400ms);
    click(at::screenShare);
    const QImage screenShareShown = look(at::keyboardMouse, 150, 14);
    EXPECT_NE(screenShareShown, customShown) << "the permissions did not follow the access mode";
    click(at::setPassword);
    std::this_thread::sleep_for(500ms);
    type(kPassword);
    click(at::confirmation);
    type(kPassword);
    shoot("5_password_dialog");
    click(at::passwordOk);
    shoot("6_security_changed");

    // Network: unlocked, "Use WebSocket" on. Display: "Scale adaptive".
    openTab(network);
    unlockPage();
    const QImage webSocketOff = look(at::webSocket);
    click(at::webSocket);
    const QImage webSocketOn = look(at::webSocket);
    EXPECT_NE(webSocketOn, webSocketOff) << "the box did not tick";
    shoot("7_network");
    openTab(display);
    click(at::scaleAdaptive);
    const QImage adaptiveOn = look(at::scaleAdaptive);
    shoot("8_display");

    // Account: the fixture's user ("Ann Lee"), refreshed at start-up. About.
    bool refreshed = false;
    for (const auto& r : server_.requests()) refreshed |= r.target == "/api/currentUser";
    EXPECT_TRUE(refreshed) << "the sign-in was not refreshed from the API server";
    openTab(account);
    shoot("9_account");
    openTab(about);
    shoot("10_about");

    // The shell's files hold the values, the password as a hash only ...
    auto holds = [](const fs::path& options) {
        auto config2 = zc::load_config2_path(options);
        return config2 && config2->options["allow-auto-update"] == "Y" && config2->options["access-mode"] == "view" &&
               config2->options["allow-websocket"] == "Y";
    };
    EXPECT_TRUE(e2e::wait_for([&] { return holds(userFile("Kestrova2.toml")); }, 5s)) << read_file(userFile("Kestrova2.toml"));
    EXPECT_NE(read_file(userFile("user_default_options.json")).find(R"("view_style": "adaptive")"), std::string::npos)
        << read_file(userFile("user_default_options.json"));
    // ... and so do the daemon's copies, within a few seconds.
    EXPECT_TRUE(e2e::wait_for([&] { return holds(daemonFile("Kestrova2.toml")); }, 10s)) << read_file(daemonFile("Kestrova2.toml")) << daemonLog();
    for (const fs::path& file : {userFile("Kestrova.toml"), daemonFile("Kestrova.toml")}) {
        auto config = zc::load_config_path(file);
        ASSERT_TRUE(config.has_value()) << file;
        EXPECT_FALSE(config->password.empty()) << file;
    }
    for (const fs::path& file : {userFile("Kestrova.toml"), userFile("Kestrova2.toml"), daemonFile("Kestrova.toml"),
                                 daemonFile("Kestrova2.toml")})
        EXPECT_EQ(read_file(file).find(kPassword), std::string::npos) << file;
    EXPECT_EQ(shell_->collect_output().find(kPassword), std::string::npos);

    // After a restart the pages show the stored values.
    shell_->signal(SIGTERM);
    ASSERT_TRUE(shell_->wait_exit(10s).has_value());
    ASSERT_NO_FATAL_FAILURE(startAndOpenSettings());
    wheelDown(4);
    EXPECT_TRUE(looksAgain(at::autoUpdate, autoUpdateOn));
    shoot("11_general_restarted");
    openTab(security);
    unlockPage();
    EXPECT_TRUE(looksAgain(at::keyboardMouse, screenShareShown, 150, 14));
    shoot("12_security_restarted");
    openTab(network);
    unlockPage();
    EXPECT_TRUE(looksAgain(at::webSocket, webSocketOn));
    openTab(display);
    EXPECT_TRUE(looksAgain(at::scaleAdaptive, adaptiveOn));
    shoot("13_display_restarted");
}

}  // namespace
