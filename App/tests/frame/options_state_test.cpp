#include "common/option_helpers.h"
#include "common/state_global.h"

#include <gtest/gtest.h>

#include "common/common.h"
#include "common/platform_ffi.h"
#include "fake_frame_core.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using testing::TestEngine;

struct Bound : TestEngine {
    Bound() {
        auto done = ui_engine::spawn(context->platformFFI().init("main"));
        run();
    }
};

TEST(OptionHelpers, ReadingBySwitchFamily) {
    struct Case {
        const char* key;
        const char* value;
        bool on;
    };
    for (const auto& c : std::vector<Case>{
             {"enable-file-transfer", "", true},   {"enable-file-transfer", "Y", true},
             {"enable-file-transfer", "n", true},  {"enable-file-transfer", "N", false},
             {"enable-udp-punch", "", true},       {"allow-auto-update", "", false},
             {"allow-auto-update", "y", false},    {"allow-auto-update", "Y", true},
             {"stop-service", "Y", true},          {"stop-service", "", false},
             {"direct-server", "", false},         {"force-always-relay", "Y", true},
             {"touch-mode", "", true},             {"touch-mode", "N", false},
         }) {
        EXPECT_EQ(option2bool(c.key, c.value), c.on) << c.key << "=" << c.value;
    }
}

TEST(OptionHelpers, WritingBySwitchFamilyInBothBuilds) {
    struct Case {
        const char* key;
        bool on;
        const char* ordinary;
        const char* custom;
    };
    for (const auto& c : std::vector<Case>{
             {"enable-file-transfer", true, "", "Y"},  {"enable-file-transfer", false, "N", "N"},
             {"allow-auto-update", false, "", "N"},    {"allow-auto-update", true, "Y", "Y"},
             {"stop-service", false, "", "N"},         {"direct-server", true, "Y", "Y"},
             {"enable-webrtc", true, "Y", "Y"},        {"enable-webrtc", false, "N", "N"},
             {"enable-udp-punch", true, "Y", "Y"},     {"enable-ipv6-punch", false, "N", "N"},
             {"touch-mode", true, "Y", "Y"},           {"touch-mode", false, "N", "N"},
         }) {
        EXPECT_EQ(bool2option(c.key, c.on, false), c.ordinary) << c.key << " " << c.on;
        EXPECT_EQ(bool2option(c.key, c.on, true), c.custom) << c.key << " " << c.on;
    }
}

TEST(OptionHelpers, CustomClientIsAskedOncePerEngineAndDrivesDefaults) {
    Bound e;
    e.core().answers["is_custom_client"] = "true";
    auto& o = e.context->options();
    EXPECT_EQ(o.defaultOptionYes(), "Y");
    EXPECT_EQ(o.defaultOptionNo(), "N");
    EXPECT_EQ(o.defaultOptionTheme(), "system");
    EXPECT_EQ(o.defaultOptionLang(), "default");
    EXPECT_EQ(o.defaultOptionWhitelist(), ",");
    EXPECT_EQ(o.defaultOptionApproveMode(), "password-click");
    EXPECT_EQ(o.defaultOptionAccessMode(), "custom");
    EXPECT_EQ(o.bool2option("enable-file-transfer", true), "Y");
    EXPECT_EQ(std::count(e.core().log.begin(), e.core().log.end(), "is_custom_client"), 1);

    Bound ordinary;
    EXPECT_EQ(ordinary.context->options().defaultOptionWhitelist(), "");
    EXPECT_EQ(ordinary.context->options().defaultOptionAccessMode(), "");
}

TEST(OptionHelpers, StoresAndListsGoThroughTheCore) {
    Bound e;
    auto& core = e.core();
    auto& o = e.context->options();
    auto set = ui_engine::spawn(o.mainSetBoolOption("allow-auto-update", false));
    auto setLocal = ui_engine::spawn(o.mainSetLocalBoolOption("enable-udp-punch", true));
    EXPECT_EQ(core.log[core.log.size() - 2], "main_set_option allow-auto-update=");
    EXPECT_EQ(core.log.back(), "main_set_local_option enable-udp-punch=Y");

    core.answers["main_get_option_sync whitelist"] = ",";
    core.answers["main_get_option_sync id-whitelist"] = ",,";
    EXPECT_FALSE(*o.whitelistNotEmpty());
    EXPECT_TRUE(*o.idWhitelistNotEmpty());
    core.answers["main_get_buildin_option disable-change-id"] = "y";
    core.answers["main_get_buildin_option disable-unlock-pin"] = "Y";
    EXPECT_FALSE(*o.isChangeIdDisabled());
    EXPECT_TRUE(*o.isUnlockPinDisabled());
    EXPECT_FALSE(*o.isChangePermanentPasswordDisabled());
    core.answers["main_get_peer_option_sync 123 allow-wayland-keyboard"] = "Y";
    EXPECT_TRUE(*o.mainGetPeerBoolOptionSync("123", "allow-wayland-keyboard"));

    core.errors["main_get_option_sync stop-service"] = "core gone";
    auto failed = o.mainGetBoolOptionSync("stop-service");
    ASSERT_FALSE(failed.has_value());  // the error reaches the caller
    EXPECT_EQ(failed.error(), "core gone");

    core.answers["main_get_local_option access_token"] = "tok";
    EXPECT_EQ(o.getHttpHeaders().at("Authorization"), "Bearer tok");
}

TEST(OptionHelpers, PrinterNamesLeaveOutOurOwnPrinter) {
    Bound e;
    auto& core = e.core();
    core.answers["main_get_app_name_sync"] = "Kestrova";
    auto& o = e.context->options();
    for (auto empty : {"", "[]", R"(["Kestrova Printer"])"}) {
        core.answers["main_get_printer_names"] = empty;
        EXPECT_TRUE(o.getPrinterNames().empty()) << empty;
    }
    core.answers["main_get_printer_names"] = R"(["Office", "Kestrova Printer", "Lab"])";
    EXPECT_EQ(o.getPrinterNames(), (std::vector<std::string>{"Office", "Lab"}));
    core.answers["main_get_printer_names"] = "{oops";
    EXPECT_TRUE(o.getPrinterNames().empty());
    EXPECT_TRUE(e.logHas("failed to parse printer names, err: the answer is not a JSON list"));
}

TEST(OptionHelpers, HttpBodiesDecodeAsUtf8WithReplacement) {
    EXPECT_EQ(decode_http_response(QByteArray("caf\xC3\xA9")), "caf\xC3\xA9");
    EXPECT_EQ(decode_http_response(QByteArray("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
    // A leading byte-order mark goes, one further in stays; NULs and 4-byte sequences stay.
    EXPECT_EQ(decode_http_response(QByteArray("\xEF\xBB\xBF{}", 5)), "{}");
    EXPECT_EQ(decode_http_response(QByteArray("a\xEF\xBB\xBF" "b\0\xF4\x8F\xBF\xBF", 10)), std::string("a\xEF\xBB\xBF" "b\0\xF4\x8F\xBF\xBF", 10));
}

TEST(StateGlobal, FullScreenMaximizedAndEdges) {
    Bound e;
    auto& s = e.context->stateGlobal();
    auto& wm = static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager());
    e.process->windows.attach(0, &wm);
    EXPECT_EQ(s.tabBarHeight(), 28.0);
    s.setFullscreen(false);  // same value: nothing happens
    e.run();
    EXPECT_TRUE(wm.calls.empty());
    s.setFullscreen(true);
    e.run();
    EXPECT_TRUE(wm.is_full_screen());
    EXPECT_FALSE(s.showTabBar.get());
    EXPECT_EQ(s.tabBarHeight(), 0.0);
    EXPECT_EQ(s.resizeEdgeSize.get(), 0.0);
    EXPECT_EQ(s.windowBorderWidth.get(), 0.0);
    EXPECT_TRUE(e.logHas("fullscreen: true, resizeEdgeSize: 0.0"));
    s.setMaximized(true);  // ignored in full screen
    EXPECT_FALSE(s.isMaximized.get());
    s.setFullscreen(false, /*procWnd=*/false);
    EXPECT_EQ(s.resizeEdgeSize.get(), 5.0);
    s.setMaximized(true);
    EXPECT_EQ(s.resizeEdgeSize.get(), 0.0);
    s.setFullscreen(true);
    s.setFullscreen(false);
    EXPECT_EQ(s.resizeEdgeSize.get(), 0.0);  // recomputed from the stored maximized state
}

TEST(StateGlobal, InputSourceCacheAndResolutions) {
    Bound e;
    auto& s = e.context->stateGlobal();
    auto& core = e.core();
    auto count = [&] { return std::count(core.log.begin(), core.log.end(), "main_get_input_source"); };
    core.answers["main_get_input_source"] = "Input source 1";
    EXPECT_EQ(s.getInputSource(), "Input source 1");
    EXPECT_EQ(s.getInputSource(), "Input source 1");
    EXPECT_EQ(count(), 1);
    core.answers["main_get_input_source"] = "Input source 2";
    auto set = ui_engine::spawn(s.setInputSource("sid", "Input source 2"));
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(common::isInputSourceUi(*e.context));

    s.setLastResolutionGroupValue("p", 1, "custom");
    EXPECT_EQ(s.getLastResolutionGroupValue("p", 1), "custom");
    EXPECT_EQ(s.getLastResolutionGroupValue("p", 2), std::nullopt);
    s.resetLastResolutionGroupValues("p");
    EXPECT_EQ(s.getLastResolutionGroupValue("p", 1), std::nullopt);
}

TEST(StateGlobal, EmptyInputSourceCacheAsksEvenWithoutForce) {
    Bound e;
    EXPECT_EQ(e.context->stateGlobal().getInputSource(false), "");
    EXPECT_EQ(e.context->stateGlobal().getInputSource(false), "");
    EXPECT_EQ(std::count(e.core().log.begin(), e.core().log.end(), "main_get_input_source"), 2);
}

TEST(Wakelock, HeldWhileAPageNeedsItAndTheOptionAllows) {
    Bound e;
    auto& w = e.context->wakelock();
    auto& lock = e.process->wakeLock;
    e.core().answers["main_get_local_option keep-awake-during-outgoing-sessions"] = "N";
    w.enable("page-1");
    EXPECT_TRUE(w.enabledKeys().empty());
    w.disable("page-1");
    EXPECT_EQ(lock.disables, 0);

    e.core().answers["main_get_local_option keep-awake-during-outgoing-sessions"] = "";
    w.enable("page-1");
    w.enable("page-2");
    EXPECT_EQ(lock.enables, 1);
    w.disable("page-1");
    EXPECT_TRUE(lock.held());
    w.disable("page-2");
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.disables, 1);
}

TEST(Common, SmallHelpers) {
    Bound e;
    EXPECT_EQ(common::nonBreaking("a b  c"), "a\xC2\xA0" "b\xC2\xA0\xC2\xA0" "c");
    EXPECT_LT(common::versionCmp(*e.context, "1.2.0", "1.2.2"), 0);
    EXPECT_EQ(common::versionCmp(*e.context, "1.3.8", "1.3.8"), 0);
}

TEST(Common, HostChannelMethods) {
    Bound e;
    auto& host = e.process->host;
    auto none = ui_engine::spawn(common::bumpMouse(*e.context, 3, -4));
    ASSERT_TRUE(none->has_value());
    EXPECT_FALSE(**none);  // an absent answer counts as false
    host.answers["bumpMouse"] = true;
    auto moved = ui_engine::spawn(common::bumpMouse(*e.context, 1, 1));
    EXPECT_TRUE(**moved);
    EXPECT_EQ(host.calls[0].arguments, (nlohmann::json{{"dx", 3}, {"dy", -4}}));
    auto t = ui_engine::spawn(common::terminate(*e.context));
    EXPECT_EQ(host.count("terminate"), 1u);
}

TEST(Common, StartServiceAsksForRightsOnAnInstalledBuild) {
    Bound e;
    auto& core = e.core();
    core.answers["main_is_installed"] = "true";
    core.answers["main_check_super_user_permission"] = "false";
    auto refused = ui_engine::spawn(common::start_service(*e.context, true));
    EXPECT_EQ(std::count_if(core.log.begin(), core.log.end(), [](auto& l) { return l.starts_with("main_set_option"); }), 0);
    core.answers["main_check_super_user_permission"] = "true";
    auto granted = ui_engine::spawn(common::start_service(*e.context, true));
    EXPECT_EQ(core.log.back(), "main_set_option stop-service=");  // off is "not set" in an ordinary build
    auto stop = ui_engine::spawn(common::start_service(*e.context, false));
    EXPECT_EQ(core.log.back(), "main_set_option stop-service=Y");
}

}  // namespace
}  // namespace app
