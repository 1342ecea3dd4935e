/*
 * Checks the toolbar's layout rules and scaling arithmetic on plain values, without a session or a
 * window. The frame and resolution tests begin with input that gives a result and then change it
 * step by step to show which rule alters or refuses it. Functions that can refuse return an empty
 * optional, so "nothing to do" is told apart from a real frame or size. The custom scale controls
 * run on a ManualScheduler, where time moves only when a test advances it.
 */
#include <gtest/gtest.h>

#include "common/custom_scale.h"
#include "desktop/widgets/toolbar/remote_toolbar.h"
#include "desktop/widgets/toolbar/resolutions.h"
#include "desktop/widgets/toolbar/screen_adjustor.h"
#include "ui_engine/scheduler.h"

namespace app {
namespace {

using common::mapPercentToPos;
using common::mapPosToPercent;
using common::snapNormalizedPos;

TEST(ToolbarItems, ShowRules) {
    using I = ToolbarItem;
    // These items follow the head in the same order in each case; only the keyboard may be left
    // out.
    const std::vector<I> tail{I::controlActions, I::displaySettings, I::keyboard, I::chat, I::voiceCall, I::recording, I::close};
    // The facts are filled in by position, so the order of the fields in ToolbarItemFacts matters.
    // The monitors item needs the first fact and a count above one; the main monitor switch needs
    // the third fact as well. The row with a count of 3 but a false first fact gets neither.
    struct Case {
        ToolbarItemFacts facts;
        std::vector<I> head;
        bool keyboard;
    } cases[] = {
        {{true, 1, true, true}, {I::pin, I::mobileActions}, true},
        {{true, 2, false, true}, {I::pin, I::mobileActions, I::monitors}, true},
        {{true, 2, true, true}, {I::pin, I::mainMonitorSwitch, I::mobileActions, I::monitors}, true},
        {{false, 3, true, true}, {I::pin, I::mobileActions}, true},
        {{true, 1, false, false}, {I::pin, I::mobileActions}, false},
    };
    for (const auto& c : cases) {
        auto want = c.head;
        for (I i : tail) {
            if (i != I::keyboard || c.keyboard) want.push_back(i);
        }
        EXPECT_EQ(toolbarItems(c.facts), want);
    }
}

TEST(CustomScale, MappingVectors) {
    EXPECT_EQ(mapPosToPercent(0), 5);
    EXPECT_EQ(mapPosToPercent(1), 1000);
    EXPECT_EQ(mapPosToPercent(0.5), 325);
    // Close to one third the position snaps to it. Without that, 0.006 above would give about 108
    // percent and 0.006 below about 98. A distance of 0.01 is already too far to snap.
    EXPECT_EQ(mapPosToPercent(snapNormalizedPos(1.0 / 3 + 0.006)), 100);
    EXPECT_EQ(mapPosToPercent(snapNormalizedPos(1.0 / 3 - 0.006)), 100);
    EXPECT_NE(mapPosToPercent(snapNormalizedPos(1.0 / 3 + 0.01)), 100);
    EXPECT_DOUBLE_EQ(mapPercentToPos(100), 1.0 / 3);
    EXPECT_DOUBLE_EQ(mapPercentToPos(5), 0);
    EXPECT_DOUBLE_EQ(mapPercentToPos(1000), 1);
    // Text that is not a number falls back to 100, while a number below the range is raised to the
    // lower limit of 5.
    EXPECT_EQ(common::parseCustomScalePercent("abc"), 100);
    EXPECT_EQ(common::parseCustomScalePercent("3"), 5);
}

TEST(CustomScale, AppliesOnlyTheLastChangeAfter300ms) {
    ui_engine::ManualScheduler scheduler;
    std::vector<int> applied, shown;
    // The first callback applies a percent after the delay, the second shows it. The lists tell
    // them apart: both 251 and 325 are shown, but only 325 is applied. Taking the stored 250 shows
    // nothing.
    common::CustomScaleControls controls(scheduler, [&](int p) { applied.push_back(p); }, [&](int p) { shown.push_back(p); });
    controls.setStoredPercent(250);
    controls.nudgeScale(1);
    controls.onSliderChanged(0.5);
    // The changes were made at the same moment of the manual clock, so the 300 ms since the last
    // one end exactly with the next step.
    scheduler.advance(std::chrono::milliseconds(299));
    EXPECT_TRUE(applied.empty());
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(applied, std::vector<int>{325});
    EXPECT_EQ(shown, (std::vector<int>{251, 325}));
    // Back to 100 %: the stored value was taken, so this change is applied too.
    controls.onSliderChanged(1.0 / 3);
    scheduler.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(applied.back(), 100);
}

// One below 5 is clamped back to 5. The value is still shown, but as it equals the stored percent
// there is nothing to apply.
TEST(CustomScale, NudgeAtTheLimitAppliesNothing) {
    ui_engine::ManualScheduler scheduler;
    std::vector<int> applied, shown;
    common::CustomScaleControls controls(scheduler, [&](int p) { applied.push_back(p); }, [&](int p) { shown.push_back(p); });
    controls.setStoredPercent(5);
    controls.nudgeScale(-1);
    scheduler.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(shown, std::vector<int>{5});
    EXPECT_TRUE(applied.empty());
    // A change pending when the controls go is dropped with them.
    {
        // The inner scope destroys the controls while their timer is pending. The timer has to go
        // with them, or it would later run on a destroyed object.
        common::CustomScaleControls gone(scheduler, [&](int p) { applied.push_back(p); });
        gone.nudgeScale(1);
    }
    scheduler.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(applied.empty());
}

TEST(ScreenAdjustor, FrameForTheRemoteDisplay) {
    AdjustFrameInputs in;
    in.frame = QRectF(100, 100, 900, 600);
    in.view = QSizeF(800, 560);  // chrome 100 x 40
    in.menu = true;
    in.fullscreen = true;
    in.canvasMargins = QSizeF(2, 30);
    in.displayWidth = 1920;
    in.displayHeight = 1080;
    in.scale = 0.5;
    in.screen = QRectF(0, 25, 1440, 875);
    auto frame = adjustedWindowFrame(in);
    ASSERT_TRUE(frame);
    // The remote image at half scale is 960 x 540. Chrome of 100 x 40 and margins of 2 x 30 are
    // added, which gives 1062 x 610.
    EXPECT_EQ(frame->size(), QSizeF(1062, 610));
    // The window keeps its centre: it grows by 162 in width, so the left edge moves from 100 to
    // 19, and the top from 100 to 95.
    EXPECT_EQ(frame->topLeft(), QPointF(100 + (900 - 1062) / 2.0, 100 + (600 - 610) / 2.0));
    // Moved inside the screen.
    in.frame = QRectF(1000, 600, 900, 600);
    // Around the same centre the window would reach 1981 to the right and 1205 down. It is pushed
    // back to the screen's edges, 1440 and 25 + 875 = 900, without being made smaller.
    frame = adjustedWindowFrame(in);
    ASSERT_TRUE(frame);
    EXPECT_DOUBLE_EQ(frame->right(), 1440);
    EXPECT_DOUBLE_EQ(frame->bottom(), 900);

    // Each check changes one field of a fresh copy, so a refusal comes from that field alone.
    auto none = [&](auto change) {
        AdjustFrameInputs c = in;
        change(c);
        return !adjustedWindowFrame(c);
    };
    // At full scale the width would be 1920 + 102 = 2022, against a screen 1440 wide. In the next
    // check the height is 400 * 0.5 + 70 = 270.
    EXPECT_TRUE(none([](AdjustFrameInputs& c) { c.scale = 1; }));                      // wider than the screen
    EXPECT_TRUE(none([](AdjustFrameInputs& c) { c.displayHeight = 400; }));             // below 300
    EXPECT_TRUE(none([](AdjustFrameInputs& c) { c.view = QSizeF(1000, 560); }));       // negative chrome
    EXPECT_TRUE(none([](AdjustFrameInputs& c) { c.screen.reset(); }));
}

TEST(ScreenAdjustor, WorkAreaAnswerLimitsTheScreen) {
    const QRectF visible(0, 25, 1440, 875);
    EXPECT_EQ(effectiveScreenFrame(visible, false, std::nullopt), visible);
    // The smaller value counts in each direction: 1400 replaces 1440, but 875 stays since 900 is
    // larger. The origin does not move.
    EXPECT_EQ(effectiveScreenFrame(visible, true, std::vector<double>{1400, 900}), QRectF(0, 25, 1400, 875));
    // When an answer is needed but is incomplete or missing, there is no frame at all; the visible
    // frame is not used in its place.
    EXPECT_EQ(effectiveScreenFrame(visible, true, std::vector<double>{1400}), std::nullopt);
    EXPECT_EQ(effectiveScreenFrame(visible, true, std::nullopt), std::nullopt);
}

// A peer running at its original 1920 x 1080 with three resolutions to choose from. Each call
// returns a new object, so tests can change theirs freely.
ResolutionFacts facts1080() {
    ResolutionFacts f;
    f.supported = {{1920, 1080}, {1600, 900}, {1280, 720}};
    // The optional has to hold a display before the next lines write through it.
    f.display = Display{};
    f.display->originalWidth = 1920;
    f.display->originalHeight = 1080;
    f.isOriginalResolutionSet = true;
    f.isOriginalResolution = true;
    f.rect = Rect::fromLTWH(0, 0, 1920, 1080);
    return f;
}

TEST(Resolutions, MenuEntries) {
    auto f = facts1080();
    auto m = buildResolutionMenu(f);
    ASSERT_TRUE(m.shown);
    // The selected entry comes from the size currently shown. As that is the original size, no
    // entry to go back to it is offered.
    EXPECT_EQ(m.groupValue, "1920x1080");
    EXPECT_FALSE(m.original);
    EXPECT_FALSE(m.fitLocal);
    EXPECT_FALSE(m.custom);

    // Hidden without keyboard, with one resolution, or with all displays shown.
    for (auto change : {+[](ResolutionFacts& r) { r.keyboard = false; }, +[](ResolutionFacts& r) { r.supported.resize(1); },
                        +[](ResolutionFacts& r) { r.currentDisplay = -1; }}) {
        // Fresh facts for each change, so the three reasons for hiding are tested apart. The plus
        // signs above turn the lambdas into plain function pointers, since an initializer list
        // needs a single type.
        auto c = facts1080();
        change(c);
        EXPECT_FALSE(buildResolutionMenu(c).shown);
    }

    // Running below the original: the original entry; a local 2560x1440 not offered: no fit entry.
    f.isOriginalResolution = false;
    f.rect = Rect::fromLTWH(0, 0, 1280, 720);
    f.local = Resolution{2560, 1440};
    m = buildResolutionMenu(f);
    EXPECT_EQ(m.original, (Resolution{1920, 1080}));
    EXPECT_FALSE(m.fitLocal);
    // On a virtual display the local size is asked for directly.
    f.isVirtualDisplay = true;
    m = buildResolutionMenu(f);
    EXPECT_TRUE(m.custom);
    // The local size is returned although the list of supported ones ends at 1920 x 1080.
    EXPECT_EQ(bestFitResolution(f), (Resolution{2560, 1440}));
    // Scale 2 at 3840x2160 checks 1920x1080.
    auto scaled = facts1080();
    scaled.rect = Rect::fromLTWH(0, 0, 3840, 2160);
    scaled.displayScale = 2;
    // The size is divided by the display scale before it is compared: 3840 / 2 by 2160 / 2.
    EXPECT_EQ(buildResolutionMenu(scaled).groupValue, "1920x1080");
    scaled.lastGroupValue = "custom";
    // A remembered choice of "custom" wins over the entry that matches the current size.
    EXPECT_EQ(buildResolutionMenu(scaled).groupValue, "custom");
}

TEST(Resolutions, Choices) {
    auto f = facts1080();
    EXPECT_EQ(resolutionForChoice("1280x720", "", "", f), (Resolution{1280, 720}));
    EXPECT_EQ(resolutionForChoice("1920x1080", "", "", f), std::nullopt);  // already shown
    // The two texts are the custom width and height. Both are needed, so a width alone gives no
    // resolution.
    EXPECT_EQ(resolutionForChoice("custom", "1500", "", f), std::nullopt);
    EXPECT_EQ(resolutionForChoice("custom", "1500", "800", f), (Resolution{1500, 800}));
    // A choice must be exactly two numbers around one x.
    EXPECT_EQ(resolutionForChoice("12x34x5", "", "", f), std::nullopt);
    // The field keeps digits only and at most four of them, dropping the rest without an error.
    EXPECT_EQ(filterResolutionField("12345"), "1234");
    EXPECT_EQ(filterResolutionField("1a2b"), "12");
    EXPECT_EQ(parseMainDisplay(R"({"w":2560,"h":1440})"), (Resolution{2560, 1440}));
    std::string error;
    // The error text is optional for the caller and is filled when the JSON cannot be parsed.
    EXPECT_EQ(parseMainDisplay("{bad", &error), std::nullopt);
    EXPECT_FALSE(error.empty());
    // Valid JSON is not enough: without the height there is no resolution either.
    EXPECT_EQ(parseMainDisplay(R"({"w":1})"), std::nullopt);
}

}  // namespace
}  // namespace app
