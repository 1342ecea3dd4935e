#include <gtest/gtest.h>

#include <functional>

#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "fake_toolbar_core.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/quality_monitor.h"
#include "models/shared_state.h"
#include "models/shortcut_model.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

std::vector<std::string> labels(const auto& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.child.toStdString());
    return out;
}

template <typename T>
T run(SessionHarness& h, QCoro::Task<T> task) {
    auto out = ui_engine::spawn(std::move(task));
    h.settle();
    return **out;
}

// A started remote-desktop session over the harness, with the toolbar's fake core.
struct MenusFixture : public ::testing::Test {
    SessionHarness h;
    FakeToolbarCore core{h.scheduler};
    std::vector<std::string> log;
    ToolbarEnv env{core, h.scheduler, h.registry};
    MenusFixture() {
        env.translate = [](const std::string& k) { return k; };
        env.log = [this](const std::string& l) { log.push_back(l); };
        env.connect = [this](const std::string& kind, const std::string& peer, std::optional<std::string>, const std::string&) {
            core.calls.push_back("connect " + kind + " " + peer);
        };
        env.confirmRestart = [this](const std::shared_ptr<FFI>&) { core.calls.push_back("confirm restart"); };
        h.start();
        peer("Windows", "1.4.8");
    }
    void peer(const std::string& platform, const std::string& version, int displays = 1, int current = 0) {
        std::vector<std::pair<int, int>> list(displays, {1920, 1080});
        auto info = SessionHarness::peerInfo(list, current, platform);
        info["version"] = version;
        h.core.pushEvent(info);
        h.settle();
    }
    PeerInfo& pi() { return *h.ffi->ffiModel->pi; }
    void privacy(const std::string& key) { shared_state::privacyMode(h.registry, "123456789")->set(key); }
    bool bound(const std::string& id) { return h.ffi->shortcutModel->hasHandler(id); }
};

TEST_F(MenusFixture, ControlActionsFollowPlatformAndViewOnly) {
    struct Case {
        const char* platform;
        bool sas;
        bool viewOnly;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"Linux", false, false, {"Insert Ctrl + Alt + Del", "Insert Lock", "Restart remote device", "Refresh"}, {"Block user input"}},
        {"Windows", false, false, {"Insert Lock", "Block user input", "Switch Sides"}, {"Insert Ctrl + Alt + Del"}},
        {"Windows", true, true, {"Refresh"}, {"Insert Ctrl + Alt + Del", "Insert Lock"}},
        {"Android", false, false, {"Insert Lock"}, {"Send clipboard keystrokes", "Switch Sides", "Restart remote device"}},
    };
    for (const auto& c : cases) {
        pi().platform = c.platform;
        pi().sasEnabled = c.sas;
        h.ffi->ffiModel->viewOnly = c.viewOnly;
        const auto names = labels(toolbar::toolbarControls(env, "123456789", h.ffi));
        for (const auto& p : c.present) EXPECT_NE(std::find(names.begin(), names.end(), p), names.end()) << c.platform << " " << p;
        for (const auto& a : c.absent) EXPECT_EQ(std::find(names.begin(), names.end(), a), names.end()) << c.platform << " " << a;
    }
}

TEST_F(MenusFixture, ControlShortcutsActOnTheStateTheMenuWouldShow) {
    pi().platform = "Linux";
    toolbar::registerToolbarShortcuts(env, "123456789", h.ffi);
    h.settle();
    h.ffi->shortcutModel->onTriggered("insert_lock");
    h.ffi->shortcutModel->onTriggered("send_ctrl_alt_del");
    h.settle();
    EXPECT_TRUE(core.called("session_lock_screen"));
    EXPECT_TRUE(core.called("session_ctrl_alt_del"));
    // Once the session is view-only the refresher drops the bindings of hidden entries.
    h.ffi->ffiModel->viewOnly = true;
    h.ffi->shortcutModel->onTriggered("insert_lock");
    h.settle();
    EXPECT_EQ(core.count("session_lock_screen"), 1);
    EXPECT_TRUE(h.logged("shortcut_triggered: no handler for insert_lock"));
}

TEST_F(MenusFixture, ControlsOpenOtherConnectionsAndTakeScreenshots) {
    core.answers["session_get_common_sync is_screenshot_supported"] = "true";
    auto list = toolbar::toolbarControls(env, "123456789", h.ffi);
    auto find = [&list](const std::string& label) {
        return std::find_if(list.begin(), list.end(), [&](const TTextMenu& e) { return e.child.toStdString() == label; });
    };
    ASSERT_NE(find("Transfer file"), list.end());
    find("Transfer file")->onPressed();
    EXPECT_TRUE(core.called("connect file 123456789"));
    find("Take screenshot")->onPressed();
    h.settle();
    EXPECT_TRUE(core.called("session_take_screenshot 0"));
    // Pending for 30 s: the entry is inert and says so.
    auto pending = toolbar::toolbarControls(env, "123456789", h.ffi);
    auto it = std::find_if(pending.begin(), pending.end(), [](const TTextMenu& e) { return e.child.startsWith("Taking screenshot"); });
    ASSERT_NE(it, pending.end());
    EXPECT_FALSE(it->onPressed);
    h.scheduler.advance(std::chrono::seconds(30));
    EXPECT_FALSE(h.ffi->ffiModel->screenshotTimer);
}

TEST_F(MenusFixture, CodecEntriesFromAlternativeCodecs) {
    struct Case {
        const char* json;
        std::vector<std::string> entries;
        bool logged;
    } cases[] = {
        {R"({"vp8":false,"av1":false,"h264":false,"h265":false})", {}, false},
        {R"({"h265":true})", {"Auto", "VP9", "H265"}, false},
        {R"({"vp8":true,"av1":true,"h264":true,"h265":false})", {"Auto", "VP8", "VP9", "AV1", "H264"}, false},
        {R"({"vp8":"yes"})", {}, true},
        {"not json", {}, true},
    };
    for (const auto& c : cases) {
        log.clear();
        core.answers["session_alternative_codecs"] = c.json;
        const auto list = run(h, toolbar::toolbarCodec(env, h.ffi));
        EXPECT_EQ(labels(list), c.entries) << c.json;
        EXPECT_EQ(!log.empty() && log[0].rfind("Show Codec Preference err=", 0) == 0, c.logged) << c.json;
        EXPECT_EQ(bound("codec_vp9"), !c.entries.empty()) << c.json;
    }
    core.answers["session_alternative_codecs"] = R"({"h265":true})";
    core.answers["session_get_option codec-preference"] = "auto";
    h.ffi->qualityMonitorModel->data.codecFormat = "VP9";
    const auto list = run(h, toolbar::toolbarCodec(env, h.ffi));
    EXPECT_EQ(list.front().child.toStdString(), "Auto (VP9)");
    list.back().onChanged(std::string("h265"));
    h.settle();
    EXPECT_TRUE(core.called("session_peer_option codec-preference h265"));
    EXPECT_TRUE(core.called("session_change_prefer_codec"));
}

TEST_F(MenusFixture, ViewStyleShortcutSetsTheStyle) {
    core.answers["session_get_view_style"] = "adaptive";
    const auto list = run(h, toolbar::toolbarViewStyle(env, h.ffi));
    EXPECT_EQ(labels(list), (std::vector<std::string>{"Scale original", "Scale adaptive", "Scale custom"}));
    EXPECT_EQ(list[1].groupValue, "adaptive");
    h.ffi->shortcutModel->onTriggered("view_mode_original");
    h.settle();
    EXPECT_TRUE(core.called("session_set_view_style original"));
}

// A group whose core read fails shows nothing, logs the error and leaves its
// shortcuts bound from the last build.
TEST_F(MenusFixture, AFailedReadBuildsNoGroup) {
    core.answers["session_alternative_codecs"] = R"({"h265":true})";
    struct Case {
        const char* read;
        std::function<std::size_t()> build;
        const char* shortcut;
    } cases[] = {
        {"session_get_view_style", [this] { return run(h, toolbar::toolbarViewStyle(env, h.ffi)).size(); },
         "view_mode_original"},
        {"session_get_image_quality", [this] { return run(h, toolbar::toolbarImageQuality(env, "123456789", h.ffi)).size(); },
         "image_quality_best"},
        {"session_get_option codec-preference", [this] { return run(h, toolbar::toolbarCodec(env, h.ffi)).size(); },
         "codec_auto"},
        {"session_get_view_style", [this] { return run(h, toolbar::toolbarCursor(env, "123456789", h.ffi)).size(); },
         "toggle_show_remote_cursor"},
    };
    for (const auto& c : cases) {
        core.failing.clear();
        ASSERT_GT(c.build(), 0u) << c.read;
        ASSERT_TRUE(bound(c.shortcut)) << c.read;
        core.failing[c.read] = "no session";
        log.clear();
        EXPECT_EQ(c.build(), 0u) << c.read;
        EXPECT_EQ(log, std::vector<std::string>{"no session"}) << c.read;
        EXPECT_TRUE(bound(c.shortcut)) << c.read;
    }
}

TEST_F(MenusFixture, DisplayTogglesFollowVersionAndViewOnly) {
    (*h.ffi->ffiModel->permissions)["audio"] = true;
    h.ffi->ffiModel->viewOnly = true;
    auto list = run(h, toolbar::toolbarDisplayToggle(env, "123456789", h.ffi));
    EXPECT_EQ(labels(list), (std::vector<std::string>{"Show quality monitor", "Mute", "Disable clipboard", "Lock after session end"}));
    EXPECT_TRUE(list[2].value);
    EXPECT_FALSE(list[2].onChanged);
    EXPECT_FALSE(bound("toggle_disable_clipboard"));
    EXPECT_TRUE(bound("toggle_mute"));
    h.ffi->shortcutModel->onTriggered("toggle_mute");
    h.settle();
    EXPECT_TRUE(core.called("session_toggle_option disable-audio"));
}

TEST_F(MenusFixture, PrivacyModeEntries) {
    // No list: one entry on the toggle option.
    pi().platformAdditions.erase("supported_privacy_mode_impl");
    auto single = toolbar::toolbarPrivacyMode(env, h.ffi);
    ASSERT_EQ(single.size(), 1u);
    single[0].onChanged(true);
    h.settle();
    EXPECT_TRUE(core.called("session_toggle_option privacy-mode"));

    // Without the permission and off: nothing.
    (*h.ffi->ffiModel->permissions)["privacy_mode"] = false;
    EXPECT_TRUE(toolbar::toolbarPrivacyMode(env, h.ffi).empty());

    // Without the permission, on under one of three: only that one, and it turns off.
    pi().platformAdditions["supported_privacy_mode_impl"] =
        nlohmann::json::parse(R"([["privacy_mode_impl_mag","Mag"],["privacy_mode_impl_virtual_display","VD"],["x","X"]])");
    privacy("privacy_mode_impl_mag");
    auto kept = toolbar::toolbarPrivacyMode(env, h.ffi);
    ASSERT_EQ(labels(kept), std::vector<std::string>{"Mag"});
    EXPECT_TRUE(kept[0].value);
    kept[0].onChanged(false);
    h.settle();
    EXPECT_TRUE(core.called("session_toggle_privacy_mode privacy_mode_impl_mag off"));

    // View-only: every entry disabled.
    (*h.ffi->ffiModel->permissions)["privacy_mode"] = true;
    h.ffi->ffiModel->viewOnly = true;
    for (const auto& e : toolbar::toolbarPrivacyMode(env, h.ffi)) EXPECT_FALSE(e.onChanged);

    // An empty list: nothing.
    h.ffi->ffiModel->viewOnly = false;
    privacy("");
    pi().platformAdditions["supported_privacy_mode_impl"] = nlohmann::json::array();
    EXPECT_TRUE(toolbar::toolbarPrivacyMode(env, h.ffi).empty());
}

TEST_F(MenusFixture, PrivacyModeOnAnotherDisplayNeedsAVersionThatAllowsIt) {
    struct Case {
        const char* platform;
        const char* version;
        bool sent;
    } cases[] = {{"Windows", "1.4.7", false}, {"Windows", "1.4.8", true}, {"Mac OS", "1.0.0", true}, {"Linux", "1.4.8", false}};
    for (const auto& c : cases) {
        core.calls.clear();
        peer(c.platform, c.version, 2, 1);
        pi().platformAdditions["supported_privacy_mode_impl"] = nlohmann::json::parse(R"([["privacy_mode_impl_mag","Mag"]])");
        const auto before = h.dialogs ? h.dialogs->shown().size() : 0;
        auto list = toolbar::toolbarPrivacyMode(env, h.ffi);
        ASSERT_EQ(list.size(), 1u);
        list[0].onChanged(true);
        h.settle();
        EXPECT_EQ(core.called("session_toggle_privacy_mode privacy_mode_impl_mag on"), c.sent) << c.platform << c.version;
        const bool refused = h.dialogs && h.dialogs->shown().size() > before &&
                             h.dialogs->shown().back().find("Please switch to Display 1 first") != std::string::npos;
        EXPECT_EQ(refused, !c.sent) << c.platform << c.version;
    }
}

TEST_F(MenusFixture, PrivacyToggleTimeStartsAnHourAgo) {
    const auto start = h.scheduler.now();
    EXPECT_EQ(toolbar::togglePrivacyModeTime(env), start - std::chrono::seconds(3600));
    h.scheduler.advance(std::chrono::seconds(5));
    toolbar::setTogglePrivacyModeTime(env);
    EXPECT_EQ(toolbar::togglePrivacyModeTime(env), start + std::chrono::seconds(5));
}

TEST_F(MenusFixture, VirtualDisplayEntries) {
    pi().platformAdditions["is_installed"] = true;
    pi().platformAdditions["idd_impl"] = "kestrova_idd";
    pi().platformAdditions["kestrova_virtual_displays"] = nlohmann::json::array({1, 3});
    auto own = toolbar::getVirtualDisplayMenuChildren(env, h.ffi);
    ASSERT_EQ(own.kind, toolbar::VirtualDisplayMenu::Kind::own);
    std::vector<bool> checked;
    for (const auto& e : own.displays) checked.push_back(e.value);
    EXPECT_EQ(checked, (std::vector<bool>{true, false, true, false}));
    own.displays[1].onChanged(true);
    own.plugOutAll();
    h.settle();
    EXPECT_TRUE(core.called("session_toggle_virtual_display 2 on"));
    EXPECT_TRUE(core.called("session_toggle_virtual_display -1 off"));
    privacy("privacy_mode_impl_mag");
    // Privacy mode disables the entries through the flag the menu follows while open
    // (the menu test shows them turning on again), not by leaving their actions out.
    auto locked = toolbar::getVirtualDisplayMenuChildren(env, h.ffi);
    EXPECT_FALSE(locked.privacyOff);
    EXPECT_TRUE(toolbar::getVirtualDisplayMenuChildren(env, h.ffi).plugOutAll);
    privacy("");
    EXPECT_TRUE(toolbar::getVirtualDisplayMenuChildren(env, h.ffi).privacyOff);

    pi().platformAdditions["idd_impl"] = "amyuni_idd";
    for (auto [count, minus, plus] : {std::tuple{4, true, false}, std::tuple{0, false, true}}) {
        pi().platformAdditions["amyuni_virtual_displays"] = count;
        auto other = toolbar::getVirtualDisplayMenuChildren(env, h.ffi);
        EXPECT_EQ(other.kind, toolbar::VirtualDisplayMenu::Kind::other);
        EXPECT_EQ(static_cast<bool>(other.onMinus), minus);
        EXPECT_EQ(static_cast<bool>(other.onPlus), plus);
        EXPECT_EQ(static_cast<bool>(other.plugOutAll), count != 0);
    }
    pi().platformAdditions["is_installed"] = false;
    EXPECT_EQ(toolbar::getVirtualDisplayMenuChildren(env, h.ffi).kind, toolbar::VirtualDisplayMenu::Kind::none);
}

TEST_F(MenusFixture, NoteSignsInFirstWhenSignedOut) {
    struct Case {
        const char* token;
        std::optional<bool> login;  // none: no login dialog is expected
        std::vector<std::string> steps;
    } cases[] = {
        {"tok", std::nullopt, {"note"}},
        {"", true, {"login", "refresh_current_user", "note"}},
        {"", false, {"login"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        std::vector<std::string> steps;
        core.answers["main_get_local_option access_token"] = c.token;
        env.auditNote = [&steps](const std::shared_ptr<FFI>&) { steps.push_back("note"); };
        env.loginDialog = [&steps, c]() {
            steps.push_back("login");
            return [](bool signedIn) -> QCoro::Task<bool> { co_return signedIn; }(c.login.value_or(false));
        };
        env.refreshCurrentUser = [&steps] { steps.push_back("refresh_current_user"); };
        auto list = toolbar::toolbarControls(env, "123456789", h.ffi);
        auto note = std::find_if(list.begin(), list.end(), [](const TTextMenu& e) { return e.child == "Note"; });
        ASSERT_NE(note, list.end());
        note->onPressed();
        h.settle();
        EXPECT_EQ(steps, c.steps);
    }
}

TEST_F(MenusFixture, RefreshAsksForEveryShownDisplay) {
    peer("Windows", "1.4.8", 3, 1);
    struct Case {
        int current;
        std::vector<std::string> refreshed;
    } cases[] = {
        {1, {"session_refresh 1"}},
        {-1, {"session_refresh 0", "session_refresh 1", "session_refresh 2"}},  // all displays in one view
    };
    for (const auto& c : cases) {
        pi().currentDisplay = c.current;
        h.core.calls.clear();
        auto list = toolbar::toolbarControls(env, "123456789", h.ffi);
        auto refresh = std::find_if(list.begin(), list.end(), [](const TTextMenu& e) { return e.child == "Refresh"; });
        ASSERT_NE(refresh, list.end());
        refresh->onPressed();
        h.settle();
        std::vector<std::string> refreshed;
        for (const auto& call : h.core.calls)
            if (call.rfind("session_refresh", 0) == 0) refreshed.push_back(call);
        EXPECT_EQ(refreshed, c.refreshed) << c.current;
    }
}

TEST_F(MenusFixture, RelativeMouseModeIsOfferedOnlyToAPeerThatSupportsIt) {
    struct Case {
        const char* platform;
        const char* version;
        bool offered;
    } cases[] = {
        {"Windows", "1.4.8", true}, {"Mac OS", "1.4.5", true}, {"Linux", "1.4.8", false},
        {"Windows", "1.4.4", false}, {"Windows", "", false},
    };
    for (const auto& c : cases) {
        pi().platform = c.platform;
        pi().version = c.version;
        const auto names = labels(toolbar::toolbarKeyboardToggles(env, h.ffi));
        EXPECT_EQ(std::find(names.begin(), names.end(), "Relative mouse mode") != names.end(), c.offered)
            << c.platform << " " << c.version;
    }
}

TEST_F(MenusFixture, FileCopyAndPasteNeedsAFileClipboardHereAndAtThePeer) {
    struct Case {
        const char* local;
        bool peerHas;
        bool offered;
    } cases[] = {{"true", true, true}, {"false", true, false}, {"true", false, false}};
    for (const auto& c : cases) {
        core.answers["main_has_file_clipboard"] = c.local;
        if (c.peerHas) {
            pi().platformAdditions["has_file_clipboard"] = true;
        } else {
            pi().platformAdditions.erase("has_file_clipboard");
        }
        const auto names = labels(run(h, toolbar::toolbarDisplayToggle(env, "123456789", h.ffi)));
        EXPECT_EQ(std::find(names.begin(), names.end(), "Enable file copy and paste") != names.end(), c.offered)
            << c.local << " " << c.peerHas;
        EXPECT_EQ(bound("toggle_enable_file_copy_paste"), c.offered);
    }
}

TEST_F(MenusFixture, CloseAsksForTheEndOfSessionNoteFirst) {
    struct Case {
        bool cancelled;
        std::size_t closes;
    } cases[] = {{true, 0}, {false, 1}};
    for (const auto& c : cases) {
        h.window.closed.clear();
        int asked = 0;
        env.connEndNoteCloseCanceled = [&asked, c](std::shared_ptr<FFI>) {
            ++asked;
            return [](bool cancelled) -> QCoro::Task<bool> { co_return cancelled; }(c.cancelled);
        };
        auto done = ui_engine::spawn(toolbar::closeSession(env, h.ffi));
        h.settle();
        ASSERT_TRUE(*done);
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(h.window.closed.size(), c.closes) << c.cancelled;
        if (c.closes) {
            EXPECT_EQ(h.window.closed.front(), std::optional<std::string>("123456789"));
        }
    }
}

}  // namespace
}  // namespace app::testing
