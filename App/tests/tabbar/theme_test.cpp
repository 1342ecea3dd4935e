#include <gtest/gtest.h>
#include <QLabel>

#include "common/theme.h"
#include "fake_frame_core.h"
#include "main/start_up.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

std::vector<unsigned> argbOf(const auto& colors) {
    std::vector<unsigned> out;
    for (const QColor& c : colors) out.push_back(c.rgba());
    return out;
}

TEST(Theme, ColourSetsMatchTheTablesInOrder) {
    EXPECT_EQ(argbOf(MyTheme::color(ThemeMode::light).colors()),
              (std::vector<unsigned>{0xFFCCCCCC, 0xFFBBBBBB, 0x42000000, 0xFFE5E5E5, 0xFF424242, 0xFF000000, 0xFFFDEEEB,
                                     0xFF4CAF50, 0x99000000, 0xFFFFFFFF, 0x61000000}));
    EXPECT_EQ(argbOf(MyTheme::color(ThemeMode::dark).colors()),
              (std::vector<unsigned>{0xFF555555, 0xFFE5E5E5, 0x3DFFFFFF, 0xFF3F3F3F, 0xFF9E9E9E, 0xFF9E9E9E, 0xFF470F2D,
                                     0xFF69F0AE, 0x99FFFFFF, 0xFF000000, 0x62FFFFFF}));
    EXPECT_EQ(argbOf(MyTheme::tabbar(ThemeMode::light).colors()),
              (std::vector<unsigned>{0xFF0071FF, 0xFFA2CBF1, 0xFF000000, 0xFF707070, 0xFF1A1A1A, 0xFF606060, 0xFFEEEEEE,
                                     0x8AFFFFFF, 0xFFFFFFFF, 0x8AFFFFFF}));
    EXPECT_EQ(argbOf(MyTheme::tabbar(ThemeMode::dark).colors()),
              (std::vector<unsigned>{0xFF0071FF, 0xFF1E4162, 0xFFFFFFFF, 0xFFC0C0C0, 0xFFC0C0C0, 0xFFFFFFFF, 0xFF404040,
                                     0x42000000, 0xFF000000, 0x42000000}));
    EXPECT_EQ(MyTheme::lightData().scaffoldBackground.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(MyTheme::darkData().scaffoldBackground.rgba(), 0xFF18191Eu);
    EXPECT_EQ(MyTheme::darkData().card.rgba(), 0xFF24252Bu);
    EXPECT_EQ(MyTheme::lightData().tooltipDelayMs, 1500);
}

TEST(Theme, InterpolationAtTheEndsGivesEachSetColourByColour) {
    auto light = MyTheme::color(ThemeMode::light), dark = MyTheme::color(ThemeMode::dark);
    EXPECT_EQ(argbOf(light.lerp(dark, 0).colors()), argbOf(light.colors()));
    EXPECT_EQ(argbOf(light.lerp(dark, 1).colors()), argbOf(dark.colors()));
    auto tl = MyTheme::tabbar(ThemeMode::light), td = MyTheme::tabbar(ThemeMode::dark);
    EXPECT_EQ(argbOf(tl.lerp(td, 0).colors()), argbOf(tl.colors()));
    EXPECT_EQ(argbOf(tl.lerp(td, 1).colors()), argbOf(td.colors()));
    // Halfway, the 4th tab-bar colour lies between #707070 and #C0C0C0.
    EXPECT_EQ(tl.lerp(td, 0.5).unSelectedTextColor.red(), 0x98);
}

TEST(Theme, OptionMappingAndStoredSystemChoice) {
    struct Case {
        const char* stored;
        ThemeMode mode;
    };
    for (auto c : {Case{"light", ThemeMode::light}, Case{"dark", ThemeMode::dark}, Case{"", ThemeMode::system},
                   Case{"system", ThemeMode::system}, Case{"Dark", ThemeMode::system}, Case{"blue", ThemeMode::system}})
        EXPECT_EQ(MyTheme::themeModeFromOption(c.stored), c.mode) << c.stored;
    EXPECT_EQ(MyTheme::storedThemeOption(ThemeMode::system, /*customClient=*/true), "system");
    EXPECT_EQ(MyTheme::storedThemeOption(ThemeMode::system, false), "");
    EXPECT_EQ(MyTheme::storedThemeOption(ThemeMode::dark, false), "dark");
}

TEST(Theme, StoredChoiceFollowsOrOverridesThePlatform) {
    for (const char* stored : {"", "system", "other"}) {
        testing::TestEngine engine;
        engine.process->appearance.set_dark(true);
        engine.process->presetAnswers["main_get_local_option theme"] = stored;
        auto done = ui_engine::spawn(appMain(*engine.context, {}));
        engine.run();
        EXPECT_EQ(MyTheme::currentThemeMode(*engine.context), ThemeMode::dark) << stored;
    }
}

TEST(Theme, TheHomePageTakesTheDarkPalette) {
    testing::TestEngine e;
    e.process->presetAnswers["main_get_local_option theme"] = "dark";
    auto done = ui_engine::spawn(appMain(*e.context, {}));
    e.run();
    auto* label = e.context->rootWidget->findChild<QLabel*>("status");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), MyTheme::darkTheme().color(QPalette::WindowText));
    EXPECT_EQ(label->palette().color(QPalette::Window).rgba(), 0xFF18191Eu);
}

TEST(Theme, MainWindowFollowsThePlatformOnlyWhileTheChoiceIsSystem) {
    for (const char* stored : {"", "light"}) {
        testing::TestEngine e;
        e.process->presetAnswers["main_get_local_option theme"] = stored;
        auto done = ui_engine::spawn(appMain(*e.context, {}));
        e.run();
        ASSERT_TRUE(e.context->rootWidget);
        EXPECT_EQ(MyTheme::modeOf(e.context->rootWidget), ThemeMode::light);
        e.process->appearance.set_dark(true);
        e.run();
        const bool follows = std::string(stored).empty();
        EXPECT_EQ(MyTheme::modeOf(e.context->rootWidget), follows ? ThemeMode::dark : ThemeMode::light) << stored;
        auto& log = e.core().log;
        EXPECT_EQ(std::count(log.begin(), log.end(), "main_change_theme dark"), follows ? 1 : 0) << stored;
    }
}

}  // namespace
}  // namespace app
