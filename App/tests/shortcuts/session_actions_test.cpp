// The session operations behind the shortcut ids, against the session fakes.

#include <gtest/gtest.h>

#include "common/desktop_tab_controller.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "models/chat_model.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/shared_state.h"
#include "models/shortcut_model.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

using json = nlohmann::json;
constexpr const char* kPeer = "123456789";

TabInfo tab(const std::string& key) {
    TabInfo t;
    t.key = key;
    t.label = key;
    return t;
}

struct Rig {
    SessionHarness h;
    DesktopTabController tabs{DesktopTabType::remoteScreen, h.scheduler};
    std::shared_ptr<ToolbarState> toolbar = std::make_shared<ToolbarState>(h.core);
    bool closeCancelled = false;

    explicit Rig(int displays = 3, int current = 0, const std::string& platform = "Mac OS") {
        h.start();
        std::vector<std::pair<int, int>> list(static_cast<std::size_t>(displays), {1280, 720});
        h.core.pushEvent(SessionHarness::peerInfo(list, current, platform));
        h.settle();
        shortcut_model::SessionShortcutHooks hooks;
        hooks.tabCloseCancelled = [this](std::shared_ptr<FFI>) {
            return [](bool cancelled) -> QCoro::Task<bool> { co_return cancelled; }(closeCancelled);
        };
        shortcut_model::registerSessionShortcutActions(h.ffi, &tabs, toolbar, hooks);
        h.core.calls.clear();
    }
    PeerInfo& pi() { return *h.ffi->ffiModel->pi; }
    void privacy(const std::string& impl) { shared_state::privacyMode(h.registry, kPeer)->set(impl); }
    void fire(const std::string& id) {
        h.ffi->shortcutModel->onTriggered(id);
        h.settle();
    }
    std::vector<std::string> calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : h.core.calls) {
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        }
        return out;
    }
};

TEST(SessionShortcuts, DisplaysWrapAndStayPutWhenSwitchingIsNotAllowed) {
    struct Case {
        const char* what;
        int displays;
        int current;
        const char* action;
        const char* privacyImpl;
        const char* platform;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"next on the last", 3, 2, "switch_display_next", "", "Mac OS", {"session_switch_display 0,"}},
        {"previous on the first", 3, 0, "switch_display_prev", "", "Mac OS", {"session_switch_display 2,"}},
        {"next from all displays", 3, -1, "switch_display_next", "", "Mac OS", {"session_switch_display 0,"}},
        {"previous from all displays", 3, -1, "switch_display_prev", "", "Mac OS", {"session_switch_display 2,"}},
        {"one display", 1, 0, "switch_display_next", "", "Mac OS", {}},
        {"privacy mode that forbids switching", 3, 0, "switch_display_next", "privacy_mode_impl_virtual_display", "Windows", {}},
        {"privacy mode on a macOS peer", 3, 0, "switch_display_next", "privacy_mode_impl_virtual_display", "Mac OS",
         {"session_switch_display 1,"}},
        {"all displays", 2, 0, "switch_display_all", "", "Mac OS", {"session_switch_display 0,1,"}},
        {"all displays while all are shown", 2, -1, "switch_display_all", "", "Mac OS", {}},
    };
    for (const auto& c : cases) {
        Rig r(c.displays, std::max(c.current, 0), c.platform);
        r.pi().currentDisplay = c.current;
        r.pi().isSupportMultiUiSession = true;
        r.privacy(c.privacyImpl);
        r.fire(c.action);
        EXPECT_EQ(r.calls("session_switch_display"), c.expected) << c.what;
    }
    // A peer that keeps its displays in their own windows gets the display there.
    Rig r(3, 0);
    r.pi().isSupportMultiUiSession = true;
    r.h.core.answers["session_get_displays_as_individual_windows"] = "Y";
    r.fire("switch_display_next");
    EXPECT_TRUE(r.calls("session_switch_display").empty());
}

TEST(SessionShortcuts, TabsWrapAndCloseUnlessTheNoteCancels) {
    Rig r;
    for (const char* key : {"a", "b", kPeer}) r.tabs.add(tab(key));
    r.tabs.jumpTo(2);
    r.fire("switch_tab_next");
    EXPECT_EQ(r.tabs.state().selected, 0);
    r.fire("switch_tab_prev");
    EXPECT_EQ(r.tabs.state().selected, 1);
    r.closeCancelled = true;
    r.fire("close_tab");
    EXPECT_EQ(r.tabs.indexOfKey(kPeer), 2);
    r.closeCancelled = false;
    r.fire("close_tab");
    EXPECT_EQ(r.tabs.indexOfKey(kPeer), -1);
    // With one tab left nothing moves.
    Rig single;
    single.tabs.add(tab(kPeer));
    single.fire("switch_tab_next");
    EXPECT_EQ(single.tabs.state().selected, 0);
}

TEST(SessionShortcuts, TabAndToolbarActionsNeedTheirOwners) {
    SessionHarness h;
    h.start();
    shortcut_model::registerSessionShortcutActions(h.ffi, nullptr, nullptr);
    for (const char* id : {"switch_tab_next", "switch_tab_prev", "close_tab", "toggle_toolbar", "pin_toolbar"}) {
        EXPECT_FALSE(h.ffi->shortcutModel->hasHandler(id)) << id;
    }
    for (const char* id : {"toggle_fullscreen", "toggle_recording", "switch_display_next", "switch_display_prev", "switch_display_all",
                           "toggle_chat", "toggle_voice_call", "toggle_show_my_cursor", "keyboard_mode_map",
                           "keyboard_mode_translate", "keyboard_mode_legacy", "plug_out_all_virtual_displays", "privacy_mode_1",
                           "privacy_mode_2", "toggle_view_only", "toggle_reverse_mouse_wheel", "toggle_relative_mouse_mode"}) {
        EXPECT_TRUE(h.ffi->shortcutModel->hasHandler(id)) << id;
    }
    Rig r;
    r.fire("toggle_toolbar");
    r.fire("pin_toolbar");
    EXPECT_TRUE(r.toolbar->hide.get());
    EXPECT_TRUE(r.toolbar->pin());
    r.fire("toggle_fullscreen");
    EXPECT_TRUE(r.h.window.full);
    r.fire("toggle_recording");
    EXPECT_FALSE(r.calls("session_record_screen 1").empty());
}

TEST(SessionShortcuts, PrivacyModeChecksInOrder) {
    const json offered = json::parse(R"([["privacy_mode_impl_virtual_display","privacy_mode_impl_virtual_display_tip"]])");
    struct Case {
        const char* what;
        const char* action;
        json additions;
        int display;
        const char* active;
        std::map<std::string, bool> permissions;
        bool viewOnly;
        bool feature;
        std::vector<std::string> expected;
        bool asksForDisplay1;
    };
    const std::vector<Case> cases{
        {"on from display 1", "privacy_mode_2", offered, 0, "", {}, false, true,
         {"session_toggle_privacy_mode privacy_mode_impl_virtual_display 1"}, false},
        {"on from display 2", "privacy_mode_2", offered, 1, "", {}, false, true, {}, true},
        {"off again from display 2", "privacy_mode_2", offered, 1, "privacy_mode_impl_virtual_display", {}, false, true,
         {"session_toggle_privacy_mode privacy_mode_impl_virtual_display 0"}, false},
        {"permission refused", "privacy_mode_2", offered, 0, "", {{"privacy_mode", false}}, false, true, {}, false},
        {"no keyboard", "privacy_mode_2", offered, 0, "", {{"keyboard", false}}, false, true, {}, false},
        {"feature not reported", "privacy_mode_2", offered, 0, "", {}, false, false, {}, false},
        {"view only", "privacy_mode_2", offered, 0, "", {}, true, true, {}, false},
        {"no pair for the tip", "privacy_mode_1", offered, 0, "", {}, false, true, {}, false},
        {"peer without a list", "privacy_mode_1", nullptr, 0, "", {}, false, true, {"session_toggle_option privacy-mode"}, false},
        {"peer without a list, second id", "privacy_mode_2", nullptr, 0, "", {}, false, true, {}, false},
    };
    for (const auto& c : cases) {
        Rig r(2, 0, "Windows");
        r.pi().currentDisplay = c.display;
        r.pi().privacyModeFeature = c.feature;
        if (!c.additions.is_null()) r.pi().platformAdditions["supported_privacy_mode_impl"] = c.additions;
        for (const auto& [k, v] : c.permissions) (*r.h.ffi->ffiModel->permissions)[k] = v;
        r.h.ffi->ffiModel->viewOnly = c.viewOnly;
        r.privacy(c.active);
        r.fire(c.action);
        auto made = r.calls("session_toggle_privacy_mode");
        for (const auto& t : r.calls("session_toggle_option")) made.push_back(t);
        EXPECT_EQ(made, c.expected) << c.what;
        EXPECT_EQ(r.h.logged("Please switch to Display 1 first"), c.asksForDisplay1) << c.what;
    }
    // A list that is not a list fails the handler, and the model says so.
    Rig r(2, 0, "Windows");
    r.pi().platformAdditions["supported_privacy_mode_impl"] = "broken";
    r.fire("privacy_mode_2");
    EXPECT_TRUE(r.h.logged("shortcut_triggered: handler failed for privacy_mode_2"));
}

TEST(SessionShortcuts, KeyboardModesFollowTheRules) {
    struct Case {
        const char* what;
        const char* mode;
        bool wayland;
        bool inputSource2;
        const char* unsupported;
        bool viewOnly;
        bool set;
    };
    const std::vector<Case> cases{
        {"map", "map", false, false, "", false, true},
        {"translate", "translate", false, false, "", false, true},
        {"unsupported", "translate", false, false, "translate", false, false},
        {"translate on Wayland", "translate", true, false, "", false, false},
        {"map on Wayland", "map", true, false, "", false, true},
        {"translate with Input source 2", "translate", false, true, "", false, false},
        {"legacy with Input source 2 and map", "legacy", false, true, "", false, false},
        {"legacy with Input source 2 without map", "legacy", false, true, "map", false, true},
        {"view only", "map", false, false, "", true, false},
    };
    for (const auto& c : cases) {
        Rig r;
        if (c.wayland) r.pi().platformAdditions["is_wayland"] = true;
        r.h.window.inputSourceUi = c.inputSource2;
        r.h.core.answers["unsupported_keyboard_modes"] = c.unsupported;
        r.h.ffi->ffiModel->viewOnly = c.viewOnly;
        r.fire(std::string("keyboard_mode_") + c.mode);
        const auto set = r.calls("session_set_keyboard_mode");
        EXPECT_EQ(set, c.set ? std::vector<std::string>{std::string("session_set_keyboard_mode ") + c.mode} : std::vector<std::string>{})
            << c.what;
        // The input model reads the new mode back after it was set.
        EXPECT_EQ(r.h.core.called("session_get_keyboard_mode"), c.set) << c.what;
    }
}

TEST(SessionShortcuts, ViewOnlyAndMyCursorChainAndWhatViewOnlyStops) {
    Rig r;
    r.fire("toggle_show_my_cursor");
    EXPECT_EQ(r.calls("session_toggle_option"),
              (std::vector<std::string>{"session_toggle_option show-my-cursor", "session_toggle_option view-only"}));
    EXPECT_TRUE(r.h.ffi->ffiModel->showMyCursor);
    EXPECT_TRUE(r.h.ffi->ffiModel->viewOnly);
    // In view-only mode the wheel and keyboard modes do nothing ...
    r.h.core.calls.clear();
    r.fire("toggle_reverse_mouse_wheel");
    r.fire("keyboard_mode_map");
    EXPECT_TRUE(r.h.core.calls.empty());
    // ... and view-only mode can be left; my cursor is read back as the core now says.
    r.h.core.answers["session_get_toggle_option show-my-cursor"] = "false";
    r.fire("toggle_view_only");
    EXPECT_FALSE(r.h.ffi->ffiModel->viewOnly);
    EXPECT_FALSE(r.h.ffi->ffiModel->showMyCursor);
}

TEST(SessionShortcuts, ReverseWheelAndVirtualDisplays) {
    struct Wheel {
        std::optional<std::string> session;
        std::string userDefault;
        const char* expected;
    };
    for (const auto& w : std::vector<Wheel>{{std::nullopt, "Y", "session_set_reverse_mouse_wheel N"},
                                            {"", "", "session_set_reverse_mouse_wheel Y"},
                                            {"Y", "", "session_set_reverse_mouse_wheel N"},
                                            {"N", "Y", "session_set_reverse_mouse_wheel Y"}}) {
        Rig r;
        if (w.session) r.h.core.answers["session_get_reverse_mouse_wheel_sync"] = *w.session;
        r.h.core.answers["main_get_user_default_option reverse_mouse_wheel"] = w.userDefault;
        r.fire("toggle_reverse_mouse_wheel");
        EXPECT_EQ(r.calls("session_set_reverse_mouse_wheel"), std::vector<std::string>{w.expected});
    }

    struct Plug {
        const char* what;
        const char* idd;
        int amyuniCount;
        const char* privacy;
        bool removes;
    };
    for (const auto& p : std::vector<Plug>{{"own driver", "kestrova_idd", 0, "", true},
                                           {"Amyuni without displays", "amyuni_idd", 0, "", false},
                                           {"Amyuni with displays", "amyuni_idd", 2, "", true},
                                           {"privacy mode on", "kestrova_idd", 0, "privacy_mode_impl_virtual_display", false},
                                           {"no driver", "", 0, "", false}}) {
        Rig r(2, 0, "Windows");
        r.pi().platformAdditions["is_installed"] = true;
        r.pi().platformAdditions["idd_impl"] = p.idd;
        r.pi().platformAdditions["amyuni_virtual_displays"] = p.amyuniCount;
        r.privacy(p.privacy);
        r.fire("plug_out_all_virtual_displays");
        EXPECT_EQ(r.h.core.called("session_toggle_virtual_display -1 0"), p.removes) << p.what;
    }
}

}  // namespace
}  // namespace app::testing
