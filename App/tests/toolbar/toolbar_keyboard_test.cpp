/*
 * Runs the toolbar's menu builders and actions against a fake core and checks three things: the
 * entries they offer, the core calls they make and the lines they log. Most tests share
 * KeyboardFixture, where core.answers decides what the builders read, and the callbacks in env
 * write to core.calls, log or prompts. Actions and coroutines finish only when h.settle() runs the
 * scheduler, so a test settles before it looks at the outcome. A menu is a snapshot of the peer
 * and its options, so tests build it again after changing either.
 */
#include <gtest/gtest.h>

#include "common/custom_scale.h"
#include "common/option_helpers.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "fake_toolbar_core.h"
#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/shared_state.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

// Keeps the order of the list, so comparing the result with an expected vector checks the order of
// the entries as well as their names. It works for entry types whose child has toStdString().
template <typename T>
std::vector<std::string> labelsOf(const std::vector<T>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.child.toStdString());
    return out;
}

// A started remote-desktop session with the toolbar's fake core.
struct KeyboardFixture : public ::testing::Test {
    // The order of these members matters: core is built from the harness's scheduler, and env
    // takes core, the scheduler and the registry. Members are built in the order they are declared
    // and destroyed in reverse, so the harness outlives both.
    SessionHarness h;
    FakeToolbarCore core{h.scheduler};
    std::vector<std::string> log;
    ToolbarEnv env{core, h.scheduler, h.registry};
    std::vector<std::shared_ptr<WaylandKeyboardConsent>> prompts;
    // Read through the captured fixture each time env.clipboardText is called. This is the text
    // that later shows up in session_input_string calls.
    std::string clipboard = "hello";
    KeyboardFixture() {
        // The translation returns its key, so tests can look entries up by the untranslated label.
        env.translate = [](const std::string& k) { return k; };
        env.log = [this](const std::string& l) { log.push_back(l); };
        env.clipboardText = [this]() -> std::optional<std::string> { return clipboard; };
        // No dialog is shown. The consent object is kept, and a test answers it later by setting
        // its fields and calling ok(), as a user's click would.
        env.waylandConsentDialog = [this](const std::shared_ptr<FFI>&, std::shared_ptr<WaylandKeyboardConsent> c) {
            prompts.push_back(std::move(c));
        };
        // Recorded in the same list as the core's own calls, so core.called() finds it too.
        env.trackpadSpeed = [this](const std::shared_ptr<FFI>&) { core.calls.push_back("trackpad dialog"); };
        // The close callback is stored and not run, so for the code under test the password dialog
        // stays open.
        env.osPassword = [this](const std::shared_ptr<FFI>&, bool login, std::function<void()> afterClose) {
            core.calls.push_back(std::string("os password dialog ") + (login ? "login" : "edit"));
            closeOsPassword = std::move(afterClose);
        };
        // The session has to be started before the first peer info is pushed. A test then begins
        // with a Windows peer that has two displays, with display 0 current, until it calls peer()
        // with something else.
        h.start();
        peer("Windows", "1.4.8", 2);
    }
    // The suppression is looked up by session id alone and lives outside the fixture. If it were
    // left set, a later test with the same session id would get no consent prompt.
    ~KeyboardFixture() override { toolbar::clearWaylandKeyboardPromptSuppressedForConnection(h.ffi->sessionId()); }
    // Sends the peer info the way a real session gets it, as an event, and settles so that the
    // models are up to date on return. The displays are all 1920 x 1080.
    void peer(const std::string& platform, const std::string& version, int displays = 1, int current = 0, bool wayland = false) {
        std::vector<std::pair<int, int>> list(displays, {1920, 1080});
        auto info = SessionHarness::peerInfo(list, current, platform);
        info["version"] = version;
        // The additions are JSON text inside the JSON event, so they are dumped to a string here
        // and not nested as an object.
        if (wayland) info["platform_additions"] = nlohmann::json{{"is_wayland", true}}.dump();
        h.core.pushEvent(info);
        h.settle();
    }
    PeerInfo& pi() { return *h.ffi->ffiModel->pi; }
    // The builder is a coroutine. spawn() gives a handle to a result that is filled in only once
    // the task has run, so settle() must come first; the two stars then go through the handle and
    // the optional result.
    toolbar::KeyboardMenu keyboardMenu() {
        auto out = ui_engine::spawn(toolbar::toolbarKeyboardMenu(env, "123456789", h.ffi));
        h.settle();
        return **out;
    }
    // Builds the controls anew on each call and returns a pointer into the controls member, or
    // null if no entry has that label. The next call replaces the vector, so a pointer from an
    // earlier call must not be used after it.
    const TTextMenu* control(const std::string& label) {
        controls = toolbar::toolbarControls(env, "123456789", h.ffi);
        for (const auto& e : controls) {
            if (e.child.toStdString() == label) return &e;
        }
        return nullptr;
    }
    std::vector<TTextMenu> controls;
    std::function<void()> closeOsPassword;
};

// The current display counts from 0 and the label from 1. With three displays, current 1 reads "2"
// and goes on to 2, while current 2 reads "3" and wraps to 0. Current -1 reads "*" and starts the
// cycle at 0. With one display or none there is no next, and with none the label is "*" even
// though current is 0.
TEST(ToolbarMonitorCycle, LabelTooltipAndNext) {
    struct Case {
        int total, current;
        const char* label;
        std::optional<int> next;
    } cases[] = {{1, 0, "1", std::nullopt}, {0, 0, "*", std::nullopt}, {3, -1, "*", 0}, {3, 1, "2", 2}, {3, 2, "3", 0}};
    for (const auto& c : cases) {
        const toolbar::MonitorCycle cycle{c.total, c.current};
        EXPECT_EQ(cycle.label(), c.label) << c.total << "/" << c.current;
        EXPECT_EQ(cycle.next(), c.next) << c.total << "/" << c.current;
    }
    EXPECT_EQ((toolbar::MonitorCycle{3, 1}.tooltip([](const std::string& k) { return k; })), "Switch display (2/3)");
}

TEST_F(KeyboardFixture, MonitorMapScalesTheLayoutTo32High) {
    // Two 1920 x 1080 displays side by side; the second at display scale 2.
    std::vector<Display> displays(2);
    displays[0] = Display{0, 0, 1920, 1080};
    displays[1] = Display{1920, 0, 1920, 1080};
    // Scale 2 halves the size of this display's box, to 960 x 540, but not its position, which
    // stays at 1920.
    displays[1].scale = 2;
    pi().displays.assign(displays);
    pi().currentDisplay = 1;
    const auto map = toolbar::monitorMap(pi());
    ASSERT_TRUE(map);
    // The 1080 high layout is fitted to 32 and then shrunk by 0.75, so s is 24 / 1080. The first
    // box is then about 42.67 wide and the second 21.33, which with a margin of 4 on either side
    // makes a map 72 wide. The font size follows the box's own height: 0.65 * 540 * s is 7.8.
    const double s = 32.0 / 1080 * 0.75;
    ASSERT_EQ(map->boxes.size(), 2u);
    EXPECT_DOUBLE_EQ(map->height, 32);
    EXPECT_DOUBLE_EQ(map->boxes[0].x, 4);
    EXPECT_DOUBLE_EQ(map->boxes[0].width, 1920 * s);
    EXPECT_DOUBLE_EQ(map->boxes[1].x, 1920 * s + 4);
    EXPECT_DOUBLE_EQ(map->boxes[1].width, 960 * s);
    EXPECT_TRUE(map->boxes[1].current);
    EXPECT_FALSE(map->boxes[0].current);
    EXPECT_DOUBLE_EQ(map->boxes[1].fontSize, 0.65 * 540 * s);
    EXPECT_DOUBLE_EQ(map->width, (1920 + 960) * s + 8);
    // Without displays there is no map at all, rather than an empty one.
    pi().displays.assign({});
    EXPECT_FALSE(toolbar::monitorMap(pi()));
}

TEST_F(KeyboardFixture, MonitorButtonsAndChoosingADisplay) {
    // The extra index -1 is offered only once the peer supports several UI sessions, and it comes
    // after the real displays.
    EXPECT_EQ(toolbar::monitorButtonIndexes(pi()), (std::vector<int>{0, 1}));
    pi().isSupportMultiUiSession = true;
    EXPECT_EQ(toolbar::monitorButtonIndexes(pi()), (std::vector<int>{0, 1, -1}));

    // The shown display: nothing.
    toolbar::chooseMonitor(env, h.ffi, 0, true);
    h.settle();
    // Only the start of the call is given, so a switch to another display would be noticed as
    // well.
    EXPECT_FALSE(h.core.called("session_switch_display"));
    // Displays in windows of their own: this tab stays where it is.
    core.answers["displays_as_individual_windows"] = "Y";
    toolbar::chooseMonitor(env, h.ffi, 1, true);
    h.settle();
    EXPECT_FALSE(h.core.called("session_switch_display"));
    // Otherwise this tab switches; the cycle goes on from the current display.
    core.answers["displays_as_individual_windows"] = "N";
    toolbar::monitorCycleNext(env, h.ffi);
    h.settle();
    // Two displays with 0 current, so the cycle goes to 1. The comma ends the number, which keeps
    // a switch to 10 or 12 from passing as 1.
    EXPECT_TRUE(h.core.called("session_switch_display 1,"));
}

// A failed step of the custom-scale apply is logged and ends it: no later
// step runs and the row is not told the percent was applied.
TEST_F(KeyboardFixture, AFailedCustomScaleApplyChangesNothingElse) {
    // One row for each step that can fail, and a last row where none does. The expected calls end
    // with the failing one, so a step that still ran after it would make the list too long. A null
    // line means that nothing is logged and the apply reports success.
    struct Case {
        const char* failing;
        std::vector<std::string> calls;
        const char* line;
    } cases[] = {
        {"session_set_ui_option", {"session_set_ui_option custom_scale_percent 150"}, "[CustomScale] Apply failed: refused"},
        {"session_get_view_style", {"session_set_ui_option custom_scale_percent 150", "session_get_view_style"},
         "[CustomScale] Apply failed: reading the view style: refused"},
        {"session_set_view_style", {"session_set_ui_option custom_scale_percent 150", "session_get_view_style", "session_set_view_style custom"},
         "[CustomScale] Apply failed: setting the view style: refused"},
        {"", {"session_set_ui_option custom_scale_percent 150", "session_get_view_style", "session_set_view_style custom"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // The cases share one core and one log, so what the previous case left behind is cleared
        // first. Otherwise its calls and its refusal would count in this one.
        core.calls.clear();
        core.failing.clear();
        core.answers["session_get_view_style"] = "adaptive";
        log.clear();
        // The empty name marks the row without a failure; nothing is refused there.
        if (*c.failing) core.failing[c.failing] = "refused";
        auto done = ui_engine::spawn(toolbar::applyCustomScale(env, h.ffi->sessionId(), h.ffi, 150));
        h.settle();
        ASSERT_TRUE(done->has_value());
        // The result is true exactly when no failure line is expected.
        EXPECT_EQ(**done, c.line == nullptr);
        EXPECT_EQ(core.calls, c.calls);
        if (c.line) EXPECT_EQ(log, (std::vector<std::string>{c.line}));
        else EXPECT_TRUE(log.empty());
    }
}

TEST_F(KeyboardFixture, MinimizedMonitorSwitchNeedsBothOptionsAndTwoDisplays) {
    // The fixture's peer already has two displays. The options are then turned on one after the
    // other, which shows that the main toolbar's option alone is not enough.
    EXPECT_FALSE(toolbar::showMinimizedMonitorSwitch(env, *h.ffi));
    core.answers["main_get_local_option allow-monitor-switch-main-toolbar"] = "Y";
    EXPECT_FALSE(toolbar::showMinimizedMonitorSwitch(env, *h.ffi));
    core.answers["main_get_local_option allow-monitor-switch-min-toolbar"] = "Y";
    EXPECT_TRUE(toolbar::showMinimizedMonitorSwitch(env, *h.ffi));
    // Privacy mode that cannot follow a display switch hides it.
    shared_state::privacyMode(h.registry, "123456789")->set("privacy_mode_impl_virtual_display");
    // Both options are still on here, so it is the privacy mode that turns the answer to false.
    EXPECT_FALSE(toolbar::showMinimizedMonitorSwitch(env, *h.ffi));
}

// Input source 1 offers what the peer supports, cut down to the map mode on Wayland. Input source
// 2 offers a single mode: map if supported, else legacy, else translate, as the third to fifth
// rows show. With no supported mode the list is empty.
TEST(ToolbarKeyboardModes, CandidatesByInputSourceSupportAndWayland) {
    struct Case {
        const char* source;
        std::vector<std::string> supported;
        bool wayland;
        std::vector<std::string> offered;
    } cases[] = {
        {"Input source 1", {"legacy", "map", "translate"}, false, {"legacy", "map", "translate"}},
        {"Input source 1", {"legacy", "map", "translate"}, true, {"map"}},
        {"Input source 2", {"legacy", "map", "translate"}, false, {"map"}},
        {"Input source 2", {"legacy", "translate"}, false, {"legacy"}},
        {"Input source 2", {"translate"}, false, {"translate"}},
        {"Input source 1", {}, false, {}},
    };
    for (const auto& c : cases) {
        auto supported = [&c](const std::string& m) {
            return std::find(c.supported.begin(), c.supported.end(), m) != c.supported.end();
        };
        std::vector<std::string> offered;
        for (const auto& [value, label] : toolbar::keyboardModeCandidates(c.source, supported, c.wayland)) offered.push_back(value);
        EXPECT_EQ(offered, c.offered) << c.source << " wayland=" << c.wayland;
    }
}

TEST_F(KeyboardFixture, KeyboardMenuEntriesByPeer) {
    // The core answers with JSON text holding a list of pairs; each of the two pairs becomes one
    // input source entry.
    core.answers["main_supported_input_source"] = R"([["Input source 1","Input source 1"],["Input source 2","Input source 2"]])";
    env.inputSource = [] { return std::string("Input source 1"); };
    auto menu = keyboardMenu();
    EXPECT_EQ(labelsOf(menu.modes), (std::vector<std::string>{"Legacy mode", "Map mode", "Translate mode beta"}));
    EXPECT_EQ(menu.modes.front().groupValue, "legacy");  // no stored mode
    EXPECT_EQ(menu.inputSources.size(), 2u);
    // An entry whose onChanged is empty cannot be changed, so testing the callback tells whether
    // the switch works for this peer.
    EXPECT_TRUE(menu.viewMode.onChanged);
    ASSERT_TRUE(menu.showMyCursor);
    ASSERT_TRUE(menu.trackpadSpeed);
    EXPECT_TRUE(menu.androidKeys.empty());
    const auto toggles = labelsOf(menu.toggles);
    EXPECT_NE(std::find(toggles.begin(), toggles.end(), "Reverse mouse wheel"), toggles.end());
    menu.trackpadSpeed->onPressed();
    EXPECT_TRUE(core.called("trackpad dialog"));

    // An old Android peer: no view mode switch and no cursor entry; a 1.2.7 one gets its keys.
    peer("Android", "1.1.9");
    // Text that is not JSON must not stop the menu: the input sources stay empty, a line is logged
    // and the other entries are still built.
    core.answers["main_supported_input_source"] = "not json";
    menu = keyboardMenu();
    EXPECT_FALSE(menu.viewMode.onChanged);
    EXPECT_FALSE(menu.showMyCursor);
    EXPECT_TRUE(menu.inputSources.empty());
    // Only the start of the line is compared, since what follows is the decoder's own message.
    EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Failed to decode not json, ", 0) == 0; }),
              log.end());
    peer("Android", "1.2.7");
    menu = keyboardMenu();
    // The order counts here too, as labelsOf keeps it.
    EXPECT_EQ(labelsOf(menu.androidKeys), (std::vector<std::string>{"Back", "Home", "Apps", "Volume up", "Volume down", "Power"}));

    // A Wayland Linux peer offers only the map mode.
    peer("Linux", "1.4.8", 1, 0, true);
    menu = keyboardMenu();
    EXPECT_EQ(labelsOf(menu.modes), (std::vector<std::string>{"Map mode"}));
}

TEST_F(KeyboardFixture, ShowMyCursorAlsoTurnsViewOnlyOn) {
    // With view-only still off, turning the cursor on sends two toggles, one for the cursor and
    // one for view-only, and both flags in the model follow.
    auto menu = keyboardMenu();
    ASSERT_TRUE(menu.showMyCursor);
    menu.showMyCursor->onChanged(true);
    h.settle();
    EXPECT_TRUE(core.called("session_toggle_option show-my-cursor"));
    EXPECT_TRUE(core.called("session_toggle_option view-only"));
    EXPECT_TRUE(h.ffi->ffiModel->showMyCursor);
    EXPECT_TRUE(h.ffi->ffiModel->viewOnly);
    // Now view-only: turning it off again leaves view-only alone.
    core.calls.clear();
    // The menu is built again so that its callback starts from the new state, with both options
    // on.
    menu = keyboardMenu();
    menu.showMyCursor->onChanged(false);
    h.settle();
    // The core is told to toggle, not to set, so a second view-only call here would undo the
    // first.
    EXPECT_FALSE(core.called("session_toggle_option view-only"));
    EXPECT_TRUE(h.ffi->ffiModel->viewOnly);
}

TEST_F(KeyboardFixture, ReverseMouseWheelFallsBackToTheUserDefault) {
    // Builds the toggles again on each call, so each check sees the answers and model flags of
    // that moment. The entry is returned by copy because the list it comes from is gone after the
    // loop.
    auto reverse = [this]() -> std::optional<TToggleMenu> {
        for (const auto& e : toolbar::toolbarKeyboardToggles(env, h.ffi)) {
            if (e.child == "Reverse mouse wheel") return e;
        }
        return std::nullopt;
    };
    core.answers["user_default reverse_mouse_wheel"] = "Y";
    ASSERT_TRUE(reverse());
    EXPECT_TRUE(reverse()->value);
    // A value stored for the session wins over the user's default: the default is still "Y", but
    // the entry now reads off.
    core.answers["reverse_mouse_wheel"] = "N";
    EXPECT_FALSE(reverse()->value);
    reverse()->onChanged(true);
    h.settle();
    EXPECT_TRUE(core.called("session_set_reverse_mouse_wheel Y"));
    h.ffi->ffiModel->viewOnly = true;
    // In view-only mode the entry is still listed, but it has no callback.
    EXPECT_FALSE(reverse()->onChanged);
}

TEST_F(KeyboardFixture, DisplayEntriesForSeveralUiSessions) {
    // The display toggles come from a coroutine as well, so the task is settled before its list is
    // read.
    auto names = [this] {
        auto out = ui_engine::spawn(toolbar::toolbarDisplayToggle(env, "123456789", h.ffi));
        h.settle();
        return labelsOf(**out);
    };
    auto has = [](const std::vector<std::string>& list, const char* name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    // Two local screens and the monitors option are not enough for the individual windows entry.
    // It appears only after the peer is marked as supporting several UI sessions.
    env.screenCount = [] { return 2; };
    core.answers["user_default show_monitors_toolbar"] = "Y";
    EXPECT_FALSE(has(names(), "Show displays as individual windows"));
    pi().isSupportMultiUiSession = true;
    auto list = names();
    EXPECT_TRUE(has(list, "Show displays as individual windows"));
    EXPECT_TRUE(has(list, "Use all my displays for the remote session"));
    core.answers["user_default show_monitors_toolbar"] = "N";
    // The support for several UI sessions stays on. With one local screen and the monitors option
    // off, both entries go nevertheless.
    env.screenCount = [] { return 1; };
    list = names();
    EXPECT_FALSE(has(list, "Show displays as individual windows"));
    EXPECT_FALSE(has(list, "Use all my displays for the remote session"));
}

TEST_F(KeyboardFixture, ScrollStyleGroupByViewStyleAndOverflow) {
    // The rebuild callback writes to core.calls, so the number of rebuilds can be counted like
    // core calls.
    auto group = [this] {
        auto out = ui_engine::spawn(toolbar::toolbarScrollStyle(env, h.ffi, [this] { core.calls.push_back("rebuild"); }));
        h.settle();
        return **out;
    };
    core.answers["edge_thickness"] = "100";
    core.answers["session_get_view_style"] = "adaptive";
    // The thickness is already answered, so it is the adaptive view style that hides the group;
    // with the original style it shows.
    EXPECT_FALSE(group().visible);
    core.answers["session_get_view_style"] = "original";
    h.ffi->canvasModel->imageOverflow.set(false);
    auto g = group();
    ASSERT_TRUE(g.visible);
    EXPECT_EQ(labelsOf(g.styles), (std::vector<std::string>{"ScrollAuto", "Scrollbar", "ScrollEdge"}));
    // The image fits: nothing to scroll; the flag follows the canvas while the group lives.
    ASSERT_TRUE(g.overflow);
    EXPECT_FALSE(g.overflow->get());
    h.ffi->canvasModel->imageOverflow.set(true);
    EXPECT_TRUE(g.overflow->get());
    h.ffi->canvasModel->imageOverflow.set(false);
    EXPECT_FALSE(g.edgeThickness);
    // One flag for each style, in the order of styles. While the image fits, choosing ScrollAuto
    // or Scrollbar closes the menu and ScrollEdge keeps it open; once the image overflows, none of
    // them closes it.
    EXPECT_EQ(g.closesMenu, (std::vector<bool>{true, true, false}));

    h.ffi->canvasModel->imageOverflow.set(true);
    core.answers["session_get_scroll_style"] = "scrolledge";
    g = group();
    EXPECT_EQ(g.closesMenu, (std::vector<bool>{false, false, false}));
    // The thickness is offered only while the edge style is the stored one; it was missing above,
    // before that style was set.
    ASSERT_TRUE(g.edgeThickness);
    EXPECT_EQ(*g.edgeThickness, 100);
    // The slider's value is rounded, not cut off: 42.6 is sent as 43. Each of the two changes made
    // here asks for one rebuild, hence the count of 2; building the group asks for none.
    g.onThickness(42.6);
    g.styles[1].onChanged(std::string("scrollbar"));
    h.settle();
    EXPECT_TRUE(core.called("session_set_edge_scroll_edge_thickness 43"));
    EXPECT_TRUE(core.called("session_set_scroll_style scrollbar"));
    EXPECT_EQ(core.count("rebuild"), 2);
    // No thickness from the core: the group shows nothing.
    core.answers.erase("edge_thickness");
    EXPECT_FALSE(group().visible);
}

TEST_F(KeyboardFixture, WaylandConsentGuardsClipboardTyping) {
    peer("Linux", "1.4.8", 1, 0, true);
    const std::string sid = h.ffi->sessionId();
    ASSERT_TRUE(control("Send clipboard keystrokes"));
    // Nothing has been agreed to yet, so there is no choice to reset and the entry is missing.
    EXPECT_FALSE(control("wayland-keyboard-input-reset-choice-tip"));
    control("Send clipboard keystrokes")->onPressed();
    h.settle();
    // The press only opens the prompt. The text is held back and keyboard input stays off until
    // the consent is given.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_FALSE(core.called("session_input_string hello"));
    EXPECT_FALSE(h.ffi->inputModel->keyboardInputEnabled);

    // OK without remember: typed, this session asks no more.
    auto ok = ui_engine::spawn(prompts[0]->ok());
    h.settle();
    EXPECT_TRUE(prompts[0]->closed());
    EXPECT_TRUE(core.called("session_input_string hello"));
    EXPECT_TRUE(h.ffi->inputModel->keyboardInputEnabled);
    // Without remember the consent holds for this connection only, and nothing is written to the
    // peer's options.
    EXPECT_FALSE(core.called("main_set_peer_option allow-wayland-keyboard Y"));
    control("Send clipboard keystrokes")->onPressed();
    h.settle();
    // The second press types at once: there is still one prompt, but two input calls.
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(core.count("session_input_string"), 2);

    // The reset entry: the session asks again.
    ASSERT_TRUE(control("wayland-keyboard-input-reset-choice-tip"));
    control("wayland-keyboard-input-reset-choice-tip")->onPressed();
    h.settle();
    // Reset stores whatever bool2option gives for false under this key, so the check asks the same
    // helper and does not spell the value out.
    EXPECT_TRUE(core.called("main_set_peer_option allow-wayland-keyboard " + bool2option("allow-wayland-keyboard", false, false)));
    EXPECT_FALSE(toolbar::isWaylandKeyboardPromptSuppressedForConnection(sid));
    control("Send clipboard keystrokes")->onPressed();
    h.settle();
    ASSERT_EQ(prompts.size(), 2u);

    // Remember whose storing fails: suppressed for the session, "Failed" shown, the reason logged.
    core.failingPeerOptions.insert("allow-wayland-keyboard");
    // Must be set before ok() runs, as this is what makes it try to store the consent.
    prompts[1]->remember = true;
    auto second = ui_engine::spawn(prompts[1]->ok());
    h.settle();
    EXPECT_TRUE(prompts[1]->closed());
    EXPECT_TRUE(toolbar::isWaylandKeyboardPromptSuppressedForConnection(sid));
    // The two messages go to different places: the toast to the session's log in the harness, the
    // reason to the log filled by env.
    EXPECT_TRUE(h.logged("[toast] Failed"));
    EXPECT_NE(std::find(log.begin(), log.end(), "Failed to persist Wayland keyboard input consent: refused"), log.end());

    // Remembered in the peer's options: no prompt in any session.
    toolbar::clearWaylandKeyboardPromptSuppressedForConnection(sid);
    core.answers["peer_option 123456789 allow-wayland-keyboard"] = "Y";
    // The suppression was cleared just before, so the stored "Y" alone is what keeps the prompt
    // away.
    control("Send clipboard keystrokes")->onPressed();
    h.settle();
    EXPECT_EQ(prompts.size(), 2u);
}

TEST_F(KeyboardFixture, WaylandConsentKeepsTheDialogOpenWhenTypingFails) {
    // Counts how often the consent starts its action, which tells a repeated attempt from an
    // ignored one.
    int runs = 0;
    WaylandKeyboardConsent consent(env, h.ffi, h.ffi->sessionId(), "123456789",
                                   [&runs]() {
                                       ++runs;
                                       // The inner lambda is a coroutine and must not capture
                                       // anything: the lambda object is gone once the call
                                       // returns, while the task still runs. That is why the
                                       // counting is done in the outer lambda, which is an
                                       // ordinary function.
                                       return []() -> QCoro::Task<std::optional<std::string>> {
                                           co_return std::string("peer gone");
                                       }();
                                   });
    auto first = ui_engine::spawn(consent.ok());
    h.settle();
    EXPECT_FALSE(consent.closed());
    // The failed attempt is over and the dialog is open and not busy, so the user can try again or
    // cancel.
    EXPECT_FALSE(consent.busy());
    EXPECT_NE(std::find(log.begin(), log.end(), "Failed to enable Wayland keyboard input consent: peer gone"), log.end());
    consent.cancel();
    auto late = ui_engine::spawn(consent.ok());
    h.settle();
    EXPECT_EQ(runs, 1);  // closed: OK does nothing more
}

TEST_F(KeyboardFixture, OsPasswordEditIconOpensTheEditorOnly) {
    // The pointer stays good for the whole test because control() is not called again.
    const TTextMenu* entry = control("OS Password");
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->trailingIcon);
    // A click on the icon also lands on the entry around it. The icon's handler therefore runs
    // first and makes the entry ignore that one press.
    toolbar::handleOsPasswordEditIcon(env, h.ffi);
    EXPECT_TRUE(core.called("os password dialog edit"));
    // The same press reaches the entry: it does nothing more.
    entry->onPressed();
    h.settle();
    // Reading the stored password is how a normal press begins, so its absence shows that the
    // press was dropped early.
    EXPECT_FALSE(core.called("session_get_option os-password"));
    // Later, a stored password is typed.
    core.answers["session_get_option os-password"] = "secret";
    entry->onPressed();
    h.settle();
    EXPECT_TRUE(core.called("session_input_os_password"));
    // The password goes to the core, but no log line may contain it.
    for (const auto& line : log) EXPECT_EQ(line.find("secret"), std::string::npos);
}

// Without a display function the text is the value on the straight line from min to max, with the
// unit added: at 0.5 it is 20 + 0.5 * 130, or "85px".
TEST(ToolbarRectValueThumb, TextOfAPosition) {
    common::RectValueThumbShape shape;
    shape.min = 20;
    shape.max = 150;
    shape.unit = "px";
    EXPECT_EQ(shape.text(0), "20px");
    EXPECT_EQ(shape.text(0.5), "85px");
    EXPECT_EQ(shape.text(1), "150px");
    // Once set, the display function replaces the range and the unit and gets the raw position,
    // here mapped to a custom scale percent.
    shape.valueDisplay = [](double p) { return std::to_string(common::mapPosToPercent(p)) + "%"; };
    EXPECT_EQ(shape.text(0.5), "325%");
}

}  // namespace
}  // namespace app::testing
