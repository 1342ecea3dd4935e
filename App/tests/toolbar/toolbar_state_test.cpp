#include <gtest/gtest.h>

#include "desktop/widgets/toolbar/toolbar_state.h"
#include "session_fakes.h"
#include "ui_engine/task_result.h"

namespace app::testing {
namespace {

struct PinCase {
    const char* stored;
    bool pinned;
    bool logged;
};

TEST(ToolbarState, PinIsReadFromTheMachineWideOption) {
    const PinCase cases[] = {
        {"", false, false},
        {R"({"pin":true})", true, false},
        {R"({"pin":false})", false, false},
        {R"({})", false, false},
        {R"([true])", false, true},
        {R"({"pin":"yes"})", false, true},
        {"{not json", false, true},
    };
    for (const auto& c : cases) {
        SessionHarness h;
        h.core.answers["get_local_ui_option remoteMenubarState"] = c.stored;
        std::vector<std::string> log;
        ToolbarState state(h.core, [&log](const std::string& l) { log.push_back(l); });
        EXPECT_EQ(state.pin(), c.pinned) << c.stored;
        ASSERT_EQ(log.size(), c.logged ? 1u : 0u) << c.stored;
        if (c.logged) {
            EXPECT_EQ(log[0].rfind("Failed to decode toolbar state ", 0), 0u);
        }
    }
}

TEST(ToolbarState, PinningIsSeenByTheNextTab) {
    SessionHarness h;
    ToolbarState first(h.core);
    ASSERT_FALSE(first.pin());
    ui_engine::spawn(first.switchPin());
    EXPECT_TRUE(h.core.called("set_local_ui_option remoteMenubarState {\"pin\":true}"));
    ToolbarState second(h.core);
    EXPECT_TRUE(second.pin());
}

TEST(ToolbarState, InitReadsCollapseAndHideOnce) {
    SessionHarness h;
    h.core.answers["session_get_toggle_option collapse_toolbar"] = "true";
    h.core.answers["session_get_toggle_option hide-toolbar"] = "false";
    ToolbarState state(h.core);
    auto done = ui_engine::spawn(state.init("s1", h.scheduler));
    h.settle();
    EXPECT_TRUE(*done);
    EXPECT_TRUE(state.initialized.get());
    EXPECT_TRUE(state.collapse.get());
    EXPECT_FALSE(state.hide.get());
    EXPECT_EQ(h.core.toggleReads, 2);

    // A second init, after the first or while it runs, reads nothing.
    h.core.answers["session_get_toggle_option collapse_toolbar"] = "false";
    ui_engine::spawn(state.init("s1", h.scheduler));
    h.settle();
    EXPECT_EQ(h.core.toggleReads, 2) << "read again after init";
    EXPECT_TRUE(state.collapse.get());

    SessionHarness held;
    held.core.silentToggles = true;
    ToolbarState running(held.core);
    ui_engine::spawn(running.init("s1", held.scheduler));
    ui_engine::spawn(running.init("s1", held.scheduler));
    EXPECT_EQ(held.core.toggleReads, 2) << "both options once, not twice";
    held.core.silentToggles = false;
    held.core.releaseHeld();
    held.settle();
    EXPECT_TRUE(running.initialized.get());
}

TEST(ToolbarState, FailedOrSilentCoreStillInitialises) {
    SessionHarness failing;
    failing.core.errors["session_get_toggle_option"] = "broken";
    ToolbarState a(failing.core);
    ui_engine::spawn(a.init("s1", failing.scheduler));
    failing.settle();
    EXPECT_TRUE(a.initialized.get());
    EXPECT_FALSE(a.collapse.get());

    // A core that hangs: the toolbar shows after the time limit, and the
    // answer that comes at last is dropped.
    SessionHarness h;
    ToolbarState b(h.core);
    h.core.silentToggles = true;
    h.core.answers["session_get_toggle_option collapse_toolbar"] = "true";
    h.core.answers["session_get_toggle_option hide-toolbar"] = "true";
    ui_engine::spawn(b.init("s1", h.scheduler));
    h.scheduler.advance(std::chrono::milliseconds(4999));
    EXPECT_FALSE(b.initialized.get());
    h.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(b.initialized.get());
    h.core.silentToggles = false;
    h.core.releaseHeld();
    h.scheduler.run_ready();
    EXPECT_FALSE(b.collapse.get()) << "a late answer was taken";
    EXPECT_FALSE(b.hide.get());
}

TEST(ToolbarState, SwitchesFlipShownStateAndStoredOption) {
    SessionHarness h;
    ToolbarState state(h.core);
    state.switchCollapse("s1");
    state.switchHide("s1");
    EXPECT_TRUE(state.collapse.get());
    EXPECT_TRUE(state.hide.get());
    EXPECT_TRUE(h.core.called("session_toggle_option collapse_toolbar"));
    EXPECT_TRUE(h.core.called("session_toggle_option hide-toolbar"));
}

}  // namespace
}  // namespace app::testing
