#include "common/widgets/setting_controls.h"

#include <QApplication>
#include <gtest/gtest.h>

#include "fake_cm.h"
#include "ui_engine/task_result.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;

TEST(AudioInput, DefaultDeviceIsStoredAsEmpty) {
    CmFixture f;
    auto tr = [](const std::string& k) { return k; };
    auto info = ui_engine::spawn(AudioInput::getDevicesInfo(f.core, tr, false, false));
    ASSERT_TRUE(info->has_value());
    EXPECT_TRUE((*info)->devices.empty());  // no loopback, no devices: nothing to show
    EXPECT_EQ((*info)->current, "");
    ui_engine::spawn(AudioInput::setDevice(f.core, tr, "Mic", true, true));
    ui_engine::spawn(AudioInput::setDevice(f.core, tr, "Mic 2", false, false));
    EXPECT_EQ(f.core.calls, (std::vector<std::string>{"set_voice_device Mic", "main_set_option audio-input=Mic 2"}));
}

TEST(SettingsCountDownButton, CannotBePressedTwiceWithinSixSeconds) {
    static int argc = 1;
    static char name[] = "app_cm_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    ui_engine::ManualScheduler s;
    int pressed = 0;
    SettingsCountDownButton b(s, "Test", [&] { ++pressed; });
    struct Step {
        std::chrono::milliseconds advance;
        const char* label;
        bool enabled;
    } steps[] = {{0ms, "5 s", false}, {1000ms, "4 s", false}, {4000ms, "0 s", false}, {1000ms, "Test", true}};
    b.click();
    for (const auto& st : steps) {
        s.advance(st.advance);
        EXPECT_EQ(b.text().toStdString(), st.label);
        EXPECT_EQ(b.isEnabled(), st.enabled) << st.label;
        if (!st.enabled) b.click();  // refused while counting
    }
    EXPECT_EQ(pressed, 1);
    b.click();
    EXPECT_EQ(pressed, 2);  // usable again six seconds after the first press
}

}  // namespace
}  // namespace app::testing
