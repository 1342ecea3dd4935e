// The settings window of the real `Kestrova`, driven by xdotool on an X
// display of the test's own: wheel notches over the Security page's
// drop-downs, none of them focused, scroll the page and store nothing; with
// Settings open on General, the home page's Change Password shows Security.

#include <chrono>
#include <string>
#include <thread>

#include <QImage>
#include <gtest/gtest.h>

#include "e2e/shell_road.h"

namespace {

using namespace std::chrono_literals;

namespace at {
constexpr QPoint settingsButton{985, 13};  // the tab bar's settings button
constexpr QPoint homeTab{125, 13};         // the tab bar's first tab
constexpr int tabX = 45, firstTabY = 95, tabStep = 40;
constexpr QPoint unlock{488, 65};       // the lock row of the installed build's Security page
constexpr QPoint accessMode{488, 89};   // Security's first drop-down, once unlocked
constexpr QPoint parked{700, 600};      // the pointer away from the tab column
constexpr QPoint changePassword{178, 262};  // the pencil of the password board
constexpr QRect tabColumn{0, 40, 200, 260};
constexpr QRect page{210, 40, 700, 560};
}  // namespace at

class SettingsWheelRoad : public e2e::ShellRoad {
protected:
    void TearDown() override {
        if (shell_) (void)stopShell(*shell_);
    }
    std::string xdo(const std::string& args) { return e2e::xdotoolOutput(display(), args); }
    void move(QPoint p) { xdo("mousemove " + std::to_string(win_.x + p.x()) + " " + std::to_string(win_.y + p.y())); }
    void click(QPoint p, const std::string& how = "click 1") {
        move(p);
        xdo(how);
        std::this_thread::sleep_for(600ms);
    }
    QImage look(QRect r) {
        move(at::parked);
        std::this_thread::sleep_for(300ms);
        return xvfb().screen().copy(r.translated(win_.x, win_.y));
    }
    void openTab(int index) { click(QPoint(at::tabX, at::firstTabY + index * at::tabStep)); }

    std::unique_ptr<e2e::Child> shell_;
    e2e::WindowBox win_;
};

TEST_F(SettingsWheelRoad, TheWheelScrollsPastDropDownsAndChangePasswordShowsSecurity) {
    storeOptions("Kestrova2.toml", "approve-mode = 'password'\n");
    shell_ = startMainWindow();
    auto found = waitForMainWindow();
    ASSERT_TRUE(found) << shell_->collect_output();
    win_ = *found;
    std::this_thread::sleep_for(2000ms);
    click(at::settingsButton);
    openTab(1);
    click(at::unlock);  // the stand-in's administrator prompt allows
    const QImage securitySelected = look(at::tabColumn);
    screenshot("settings_wheel_1_security.png");

    // Notches over the drop-downs as the page moves under the pointer.
    const QImage before = look(at::page);
    move(at::accessMode);
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 8; ++i) {
        xdo("click 5");
        std::this_thread::sleep_for(150ms);
    }
    std::this_thread::sleep_for(600ms);
    screenshot("settings_wheel_2_scrolled.png");
    EXPECT_NE(look(at::page), before) << "the page did not scroll";
    EXPECT_EQ(callCount("main_set_option"), 0u) << calls();
    const std::string stored = e2e::read_file(prefs() / "Kestrova2.toml");
    EXPECT_EQ(stored.find("access-mode"), std::string::npos) << stored;
    EXPECT_NE(stored.find("approve-mode = 'password'"), std::string::npos) << stored;

    // Settings open on General; Change Password on the home page shows Security.
    openTab(0);
    ASSERT_NE(look(at::tabColumn), securitySelected);
    click(at::homeTab);
    screenshot("settings_wheel_3_home.png");
    click(at::changePassword);
    screenshot("settings_wheel_4_security_again.png");
    EXPECT_EQ(look(at::tabColumn), securitySelected) << "Settings stayed on General";
}

}  // namespace
