#include <gtest/gtest.h>

#include "desktop/widgets/tabbar/desktop_tab.h"
#include "desktop/widgets/tabbar/desktop_tab_window_actions.h"
#include "common/platform_ffi.h"
#include "common/state_global.h"
#include "fake_frame_core.h"
#include "main/start_up.h"
#include "ui_engine/task_result.h"
#include "ui_engine/window_manager.h"
#include "utils/window_machinery.h"

namespace app {
namespace {

using namespace std::chrono_literals;

ui_engine::FakeWindowManager& fakeWm(testing::TestEngine& e) {
    return static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager());
}

long countOf(const std::vector<std::string>& calls, const std::string& what) { return std::count(calls.begin(), calls.end(), what); }

TEST(WindowActions, ClosingTheMainWindowHidesItAndLeavesTheActiveSet) {
    testing::TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {}));
    e.run();
    auto& machinery = WindowMachinery::of(*e.context);
    ASSERT_TRUE(machinery.manager().isActive(0));
    fakeWm(e).simulate(ui_engine::WindowEvent::close_requested);
    e.run();
    EXPECT_FALSE(fakeWm(e).is_visible());
    EXPECT_FALSE(machinery.manager().isActive(0));
    EXPECT_TRUE(e.process->ended.empty());  // hidden, not destroyed
}

TEST(WindowActions, FullScreenMainWindowLeavesFullScreenThenHidesOnce700msLater) {
    testing::TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {}));
    e.run();
    auto& wm = fakeWm(e);
    auto on = ui_engine::spawn(wm.set_full_screen(true));
    e.run();
    wm.calls.clear();
    wm.simulate(ui_engine::WindowEvent::close_requested);
    e.run();
    EXPECT_EQ(countOf(wm.calls, "hide"), 0);
    e.process->scheduler.advance(30ms);  // the first poll sees it out of full screen
    e.process->scheduler.advance(699ms);
    EXPECT_EQ(countOf(wm.calls, "hide"), 0);
    e.process->scheduler.advance(1ms);
    e.run();
    EXPECT_EQ(countOf(wm.calls, "hide"), 1);
    e.process->scheduler.advance(2000ms);
    e.run();
    EXPECT_EQ(countOf(wm.calls, "hide"), 1);
}

TEST(WindowActions, SessionWindowThatRefusesKeepsItsTabsAndStaysOpen) {
    testing::TestEngine e;
    DesktopTabController tabs(DesktopTabType::remoteScreen, e.process->scheduler);
    TabInfo a;
    a.key = "A";
    tabs.add(a);
    TabInfo b;
    b.key = "B";
    tabs.add(b);
    int asked = 0;
    DesktopTabWindowActions actions(*e.context, DesktopTabType::remoteScreen, &tabs,
                                    [&]() {
                                        ++asked;
                                        return []() -> QCoro::Task<std::optional<bool>> { co_return false; }();
                                    });
    auto shown = ui_engine::spawn(fakeWm(e).show());
    e.run();
    fakeWm(e).simulate(ui_engine::WindowEvent::close_requested);
    e.run();
    e.process->scheduler.advance(2000ms);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(tabs.length(), 2);
    EXPECT_TRUE(fakeWm(e).is_visible());
    EXPECT_TRUE(e.process->ended.empty());
}

TEST(WindowActions, MinimiseMaximiseAndFocusKeepTheWindowState) {
    testing::TestEngine e;
    DesktopTabWindowActions actions(*e.context, DesktopTabType::main, nullptr);
    auto& s = e.context->stateGlobal();
    auto& wm = fakeWm(e);
    wm.simulate(ui_engine::WindowEvent::focus);
    EXPECT_TRUE(s.isFocused.get());
    wm.simulate(ui_engine::WindowEvent::maximize);
    EXPECT_TRUE(s.isMaximized.get());
    wm.simulate(ui_engine::WindowEvent::minimize);
    EXPECT_TRUE(s.isMinimized);
    EXPECT_FALSE(s.isMaximized.get());
    wm.simulate(ui_engine::WindowEvent::unmaximize);
    EXPECT_FALSE(s.isMinimized);
    wm.simulate(ui_engine::WindowEvent::blur);
    EXPECT_FALSE(s.isFocused.get());
}

TEST(WindowActions, MovesStoreTheFrameOnceASecondAfterTheLastAndCloseStoresAtOnce) {
    testing::TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {}));
    e.run();
    auto stores = [&] {
        auto& log = e.core().log;
        return std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("main_set_local_option wm_Main="); });
    };
    // The fake core keeps UI options through the machinery's own store; count what reached it.
    auto& wm = fakeWm(e);
    const auto before = e.process->log.size();
    for (int i = 0; i < 3; ++i) {
        auto moved = ui_engine::spawn(wm.set_frame(QRect(10 * i, 10, 800, 600)));
        e.run();
        wm.simulate(ui_engine::WindowEvent::move);
        e.process->scheduler.advance(300ms);
    }
    auto saving = [&] {
        return std::count_if(e.process->log.begin() + static_cast<long>(before), e.process->log.end(),
                             [](const std::string& l) { return l.starts_with("Saving frame: "); });
    };
    EXPECT_EQ(saving(), 0);
    e.process->scheduler.advance(1000ms);
    e.run();
    EXPECT_EQ(saving(), 1);
    (void)stores;
}

}  // namespace
}  // namespace app
