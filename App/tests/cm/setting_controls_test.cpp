#include "common/widgets/setting_controls.h"

#include <QApplication>
#include <gtest/gtest.h>

#include "fake_cm.h"
#include "fake_frame_core.h"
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

void ensureApp() { (void)qtApp(); }

// The control shows what its builder makes of the answer, and its setter
// stores the default device as "" and builds again.
TEST(AudioInput, ControlShowsTheBuildersViewOnceDevicesAreKnown) {
    ensureApp();
    struct Case {
        bool loopback;
        std::vector<std::string> devices;
        bool voiceCall;
        std::vector<std::string> shown;  // empty: nothing is shown
        std::string current;
        std::string choose;
        std::string stored;  // the call that the choice makes
    } cases[] = {
        {false, {}, false, {}, "", "", ""},
        {true, {"Mic"}, false, {"System Sound", "Mic"}, "System Sound", "Mic", "main_set_option audio-input=Mic"},
        {true, {"Mic"}, true, {"System Sound", "Mic"}, "System Sound", "System Sound", "set_voice_device "},
        {false, {"Mic", "Headset"}, true, {"Mic", "Headset"}, "", "Headset", "set_voice_device Headset"},
    };
    auto tr = [](const std::string& k) { return k; };
    for (const auto& c : cases) {
        CmFixture f;
        f.core.loopback = c.loopback;
        f.core.soundInputs = c.devices;
        f.core.scheduler = &f.scheduler;
        f.core.soundDelay = 50ms;
        int builds = 0;
        std::vector<std::string> shown;
        std::string current;
        AudioInput::Setter set;
        AudioInput control(f.core, tr, [&](const std::vector<std::string>& d, const std::string& cur, AudioInput::Setter s,
                                           QWidget* parent) -> QWidget* {
            ++builds;
            shown = d;
            current = cur;
            set = std::move(s);
            return new QWidget(parent);
        }, /*isCm=*/false, c.voiceCall);
        EXPECT_EQ(control.content(), nullptr);  // nothing before the answer
        f.scheduler.advance(50ms);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(control.content() != nullptr, !c.shown.empty());
        if (c.shown.empty()) continue;
        EXPECT_EQ(current, c.current);
        set(c.choose);
        EXPECT_EQ(f.core.calls, (std::vector<std::string>{c.stored}));
        f.scheduler.advance(50ms);
        EXPECT_EQ(builds, 2);  // built again after the write, with the stored choice
        EXPECT_EQ(current, c.choose == "System Sound" || c.choose.empty() ? c.current : c.choose);
    }
}

TEST(AudioInput, AnswerAfterTheControlWentTouchesNothing) {
    ensureApp();
    CmFixture f;
    f.core.soundInputs = {"Mic"};
    f.core.scheduler = &f.scheduler;
    f.core.soundDelay = 50ms;
    int builds = 0;
    auto* control = new AudioInput(f.core, [](const std::string& k) { return k; },
                                   [&](auto&, auto&, auto, QWidget* parent) -> QWidget* {
                                       ++builds;
                                       return new QWidget(parent);
                                   },
                                   true, true);
    delete control;
    f.scheduler.advance(100ms);
    EXPECT_EQ(builds, 0);
}

TEST(SettingsCountDownButton, CannotBePressedTwiceWithinSixSeconds) {
    ensureApp();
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
